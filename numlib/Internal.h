// Shared by the numlib sources (and their tests), not by the program: the one
// way a library routine reports an error, and the code IERCD returns.
#pragma once

namespace twocountry::numlib {

// Severity levels of library errors, as ERSET numbers them.  An error of
// kLevelFatal always ends the run, whatever ERSET set for it.
constexpr int kLevelLowest = 1;
constexpr int kLevelFatal = 5;

// Reports an error of `level` (kLevelLowest..kLevelFatal) with `code` for
// IERCD: prints "routine: message" on standard error if the level's print
// action is on, and ends the run with kExitLibraryError if its stop action is
// on (a run that stops always says why).  `format` is printf-style; the text
// is cut at 255 characters.  No allocation.
void LibraryError(int level, int code, const char* routine, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Sets the code that IERCD returns until the next library call that sets one.
void SetErrorCode(int code);

// Standard normal quantile of p in (0, 1) (Wichura's AS 241, relative error
// about 1e-16); DRNNOA draws through it.  Its logarithm is our own, so the
// result depends on IEEE arithmetic only.
double NormalQuantile(double p);

// Natural logarithm of a positive finite x from IEEE basic operations only
// (the platform's log may differ in the last bit); error within 1 ulp or so.
double Log(double x);

}  // namespace twocountry::numlib
