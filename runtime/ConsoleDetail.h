// What the parts of the console layer share among themselves.
#pragma once

#include <signal.h>

#include <cstddef>

namespace twocountry::console_detail {

// Whether the last character written on standard output ended a line; the
// pause needs it to start its banner on a line of its own.
extern bool lineOpen;

// Console records on standard output, counted by kind (RecordCounts.cpp).
void WriteStdout(const char* data, std::size_t size);
// Standard output without counting: the pause's own banner, prompt and hint.
void WriteStdoutUncounted(const char* data, std::size_t size);

void CountRecords(const char* data, std::size_t size);
void CountPause();

// The signals that end the run (hang-up, interrupt, quit, broken pipe,
// termination, CPU time limit): the run removes its temporary files, then
// ends as the signal would have ended it.  Only the main thread takes them.
void EndingSignals(sigset_t& set);

// While it lives, the calling thread holds the ending signals back, so that
// their handler never meets the result channel's files half-changed.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Removes the temporary files of the result channel; safe in a signal handler.
void RemoveTemporaries();

}  // namespace twocountry::console_detail
