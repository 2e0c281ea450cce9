// Error actions of the library, the reporting of library errors and the code
// of the last routine.
#include <cstdarg>
#include <cstdio>

#include "numlib/Internal.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

// Actions per level, index 1..5 (index 0 unused): print from level 3 up, stop
// from level 4 up, until ERSET says otherwise.
bool printOn[numlib::kLevelFatal + 1] = {false, false, false, true, true, true};
bool stopOn[numlib::kLevelFatal + 1] = {false, false, false, false, true, true};

thread_local int lastCode = 0;  // per thread: each solve asks for its own

}  // namespace

namespace numlib {

void SetErrorCode(int code) { lastCode = code; }

void LibraryError(int level, int code, const char* routine, const char* format, ...) {
  if (level < kLevelLowest || level > kLevelFatal) level = kLevelFatal;
  lastCode = code;
  CountReport();
  // A task on a thread cannot report or end the run in its turn: the work is
  // repeated serially, where this error comes again.
  if (InHeldTask()) {
    NeedSerialRun();
    return;
  }
  // Fixed buffer: this runs from inside solves, where nothing may allocate.
  char text[256];
  int used = std::snprintf(text, sizeof text, "%s: ", routine);
  if (used < 0 || used >= static_cast<int>(sizeof text)) used = 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof text - used, format, args);
  va_end(args);

  if (stopOn[level] || level == kLevelFatal) Fatal(text, kExitLibraryError);
  if (printOn[level]) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

}  // namespace numlib

// severity: 1..5 one level, 0 all levels.  printAction, stopAction: 0 off,
// 1 on, -1 unchanged.  Anything else is a fatal library error.
void ERSET(int severity, int printAction, int stopAction) {
  const auto valid = [](int action) { return action >= -1 && action <= 1; };
  if (severity < 0 || severity > numlib::kLevelFatal || !valid(printAction) || !valid(stopAction)) {
    numlib::LibraryError(numlib::kLevelFatal, 1, "ERSET",
                         "invalid arguments (severity %d, print %d, stop %d)", severity,
                         printAction, stopAction);
    return;
  }
  const int first = severity == 0 ? numlib::kLevelLowest : severity;
  const int last = severity == 0 ? numlib::kLevelFatal : severity;
  for (int level = first; level <= last; ++level) {
    if (printAction != -1) printOn[level] = printAction == 1;
    if (stopAction != -1) stopOn[level] = stopAction == 1;
  }
}

// The code left by the last SolveNonlinear or the last library error; reading it
// changes nothing.
int IERCD() { return lastCode; }

}  // namespace twocountry
