// The operator pause.  Standard input is read with read(2) on descriptor 0 and
// never through stdio, so nothing past the answer's line is taken from it.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/Console.h"
#include "runtime/ConsoleDetail.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

PauseHandler pauseHandler = nullptr;
DiagnosticAction diagnosticAction = DiagnosticAction::kPause;

constexpr char kBanner[] = " The run is paused; see the message above.\n";
constexpr char kPrompt[] = "PAUSE prompt> ";
constexpr int kAnswerLength = 79;

void Write(const char* text) { console_detail::WriteStdoutUncounted(text, std::strlen(text)); }

void DoNothing(int) {}

bool InputIsInteractive() {
  if (isatty(STDIN_FILENO)) return true;
  struct stat status {};
  return fstat(STDIN_FILENO, &status) == 0 && S_ISSOCK(status.st_mode);
}

// No one at the keyboard: wait for signal 15 (or any other handled signal).
void WaitForSignal() {
  // SIGTERM is blocked before the hint is written and only let in by
  // sigsuspend, so a kill sent as soon as the hint is seen is never lost.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t previousMask;
  sigprocmask(SIG_BLOCK, &term, &previousMask);

  struct sigaction wake {};
  wake.sa_handler = DoNothing;
  sigemptyset(&wake.sa_mask);
  struct sigaction previousAction {};
  sigaction(SIGTERM, &wake, &previousAction);

  char hint[96];
  std::snprintf(hint, sizeof hint, "To continue from background, execute 'kill -%d %ld'\n", SIGTERM,
                static_cast<long>(getpid()));
  // A hint that cannot be shown ends the run in Write: no one could learn
  // whom to signal, so the run must not wait.
  Write(hint);

  sigset_t waitMask = previousMask;
  sigdelset(&waitMask, SIGTERM);
  sigsuspend(&waitMask);

  // Put back what was there, so that a later kill ends the program again.
  sigaction(SIGTERM, &previousAction, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

// One byte of standard input; false at its end (or when it cannot be read).
bool ReadByte(char& byte) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

OperatorEndHandler operatorEndHandler = nullptr;

[[noreturn]] void EndedByOperator() {
  if (operatorEndHandler != nullptr) operatorEndHandler();
  EndRun(0);
}

// Reads the operator's answer and ends the run unless it means "go on".
void AskOperator() {
  char answer[kAnswerLength];
  int length = 0;
  bool seenAny = false;
  char byte;
  while (ReadByte(byte)) {
    seenAny = true;
    if (byte == '\n' || byte == '\0') break;
    // The rest of an over-long line is read and dropped.
    if (length < kAnswerLength) answer[length++] = byte;
  }
  if (!seenAny) EndedByOperator();

  for (int i = 0; i < length; ++i) {
    if (answer[i] >= 'a' && answer[i] <= 'z') answer[i] = static_cast<char>(answer[i] - 'a' + 'A');
  }
  int last = length;
  while (last > 0 && answer[last - 1] == ' ') --last;
  int first = 0;
  while (first < last && answer[first] == ' ') ++first;

  constexpr char kContinue[] = "CONTINUE";
  const int size = last - first;
  const bool goOn = size <= static_cast<int>(sizeof kContinue - 1) &&
                    std::memcmp(answer + first, kContinue, static_cast<std::size_t>(size)) == 0;
  if (!goOn) EndedByOperator();
}

}  // namespace

void SetPauseHandler(PauseHandler handler) { pauseHandler = handler; }

void SetOperatorEndHandler(OperatorEndHandler handler) { operatorEndHandler = handler; }

void SetDiagnosticAction(DiagnosticAction action) { diagnosticAction = action; }

void Pause() {
  CountReport();
  // A task on a thread cannot stop for the operator: the work is repeated
  // serially, where this pause comes in its turn (and is counted there).
  if (InHeldTask()) {
    NeedSerialRun();
    return;
  }
  console_detail::CountPause();
  if (diagnosticAction == DiagnosticAction::kContinue) return;
  if (diagnosticAction == DiagnosticAction::kStop) {
    char message[400];
    const std::string_view record = LastRecord();
    std::snprintf(message, sizeof message, "Stopped at a diagnostic: %.*s", static_cast<int>(record.size()),
                  record.data());
    Fatal(message, kExitStopped);
  }
  if (pauseHandler != nullptr) {
    pauseHandler();
    return;
  }
  // Decided before the prompt is shown: an operator who answers (or hangs up)
  // as soon as it appears must not change what kind of input this is.
  const bool interactive = InputIsInteractive();
  if (console_detail::lineOpen) Write("\n");
  Write(kBanner);
  Write(kPrompt);
  if (interactive) {
    AskOperator();
  } else {
    WaitForSignal();
  }
}

}  // namespace twocountry
