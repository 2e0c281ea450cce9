// A program that pauses, for the tests of the operator pause.  The argument
// picks what happens around the pause:
//   once             "before", one pause, "after", end of the run
//   twice            "before", two pauses in a row, "after", end of the run
//   blocked          as once, with signal 15 blocked beforehand
//   ignored          as once, with signal 15 ignored beforehand
//   pause-then-wait  as once, but waits for signals after "after" instead of ending
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/Console.h"

using namespace twocountry;

int main(int argc, char** argv) {
  StartRun();
  const char* mode = argc > 1 ? argv[1] : "once";
  if (std::strcmp(mode, "blocked") == 0) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
  } else if (std::strcmp(mode, "ignored") == 0) {
    signal(SIGTERM, SIG_IGN);
  }
  Say("before");
  Pause();
  if (std::strcmp(mode, "twice") == 0) Pause();
  Say("after");
  if (std::strcmp(mode, "pause-then-wait") == 0) {
    std::fflush(stdout);
    for (;;) pause();
  }
  EndRun(0);
}
