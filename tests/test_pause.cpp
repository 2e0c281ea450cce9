// The operator pause, through a real child process (tests/pause_probe.cpp)
// whose standard input the test controls.  Every child is killed, and the
// test fails, if it is not done within kChildLimit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

constexpr auto kChildLimit = std::chrono::seconds(20);

// The text of the pause up to the operator's answer.
const std::string kBefore = " before\n";
const std::string kPause = " The run is paused; see the message above.\nPAUSE prompt> ";
const std::string kAfter = " after\n";

// The probe in one of its modes, with `input` as its standard input.
class Probe : public testing::Child {
 public:
  Probe(const char* mode, int input) : Child({PAUSE_PROBE_PATH, mode}, input, kChildLimit) {}
};

using testing::ExitedWith;


// ---------------------------------------------------------------------------
// Standard input a socket: the answer is read.
// ---------------------------------------------------------------------------

struct Answer {
  const char* mode;
  std::string input;  // everything the operator sends, then the end of input
  bool goesOn;
  std::string left = "";  // what the pause must leave unread
};

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

void RunWithSocketInput(const Answer& a) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Probe probe(a.mode, ends[1]);
  ASSERT_TRUE(probe.started());
  ASSERT_EQ(send(ends[0], a.input.data(), a.input.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(a.input.size()));
  shutdown(ends[0], SHUT_WR);

  int status = 0;
  ASSERT_TRUE(probe.Finish(status));
  EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << status;
  std::string expected = kBefore + kPause;
  // The second pause first ends the line that the prompt left open.
  if (std::strcmp(a.mode, "twice") == 0) expected += "\n" + kPause;
  if (a.goesOn) expected += kAfter;
  EXPECT_EQ(probe.output(), expected);

  // Our copy of the child's end still holds what the pause did not take.
  std::string left;
  char buffer[256];
  ssize_t got;
  while ((got = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    left.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(left, a.left) << "input read beyond the answer";
  close(ends[0]);
  close(ends[1]);
}

TEST(PauseAnswer, SocketInputGoesOnOnlyForPartsOfContinue) {
  const Answer answers[] = {
      {"once", "\n", true},
      {"once", "c\n", true},
      {"once", "  cont  \n", true},
      {"once", "continue\n", true},
      {"once", "CoNtInUe\n", true},
      {"once", "CONTINUEX\n", false},
      {"once", "co ntinue\n", false},
      {"once", "stop\n", false},
      {"once", "q\n", false},
      {"once", "", false},  // end of input before any answer
      {"once", "c", true},  // a last line without its line feed still counts
      {"once", "stop", false},
      {"once", "c\nnext line\n", true, "next line\n"},
      {"once", "stop\nnext line\n", false, "next line\n"},
      {"once", std::string("cont\0stop\n", 10), true, "stop\n"},  // NUL ends the line
      {"once", Blanks(78) + "x\n", false},
      {"once", Blanks(79) + "x\nnext\n", true, "next\n"},  // only 79 characters count
      // The second pause reads the next line.
      {"twice", "c\nc\n", true},
      {"twice", "c\nstop\n", false},
      {"twice", Blanks(79) + "STOP\nc\n", true},
      {"twice", "c\n", false},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(std::string(a.mode) + " answer \"" + a.input + "\"");
    RunWithSocketInput(a);
    if (HasFatalFailure()) return;  // a hung child: the rest would hang too
  }
}

// Standard input a terminal: the answer is read too.
TEST(PauseAnswer, TerminalInputIsAsked) {
  const struct {
    const char* input;
    bool goesOn;
  } answers[] = {{"cont\n", true}, {"stop\n", false}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.input);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    Probe probe("once", terminal);
    close(terminal);
    ASSERT_TRUE(probe.started());
    const ssize_t size = static_cast<ssize_t>(std::strlen(a.input));
    EXPECT_EQ(write(master, a.input, static_cast<std::size_t>(size)), size);
    int status = 0;
    ASSERT_TRUE(probe.Finish(status));
    close(master);
    EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << status;
    EXPECT_EQ(probe.output(), kBefore + kPause + (a.goesOn ? kAfter : ""));
  }
}

// ---------------------------------------------------------------------------
// Standard input neither: wait for signal 15.
// ---------------------------------------------------------------------------

std::string Hint(pid_t pid) {
  return "To continue from background, execute 'kill -15 " + std::to_string(pid) + "'\n";
}

enum class Input { kNullDevice, kFile, kPipe };

TEST(PauseBackground, SignalFifteenReleasesThePause) {
  const struct {
    const char* what;
    const char* mode;
    Input input;
  } cases[] = {
      {"empty device", "once", Input::kNullDevice},
      {"file holding an answer", "once", Input::kFile},
      {"pipe", "once", Input::kPipe},
      {"signal 15 blocked before", "blocked", Input::kNullDevice},
      {"signal 15 ignored before", "ignored", Input::kNullDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int input = -1;
    int pipeFds[2] = {-1, -1};
    if (c.input == Input::kNullDevice) {
      input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (c.input == Input::kFile) {
      char path[] = "/tmp/pause_answer_XXXXXX";
      input = mkostemp(path, O_CLOEXEC);
      ASSERT_GE(input, 0);
      unlink(path);
      ASSERT_EQ(write(input, "c\n", 2), 2);
      lseek(input, 0, SEEK_SET);
    } else {
      ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
      ASSERT_EQ(write(pipeFds[1], "c\n", 2), 2);
      input = pipeFds[0];
    }
    ASSERT_GE(input, 0);
    Probe probe(c.mode, input);
    close(input);
    ASSERT_TRUE(probe.started());

    // Signal 15 is blocked from before the hint, so it may be sent at once.
    ASSERT_TRUE(probe.ReadUntil(Hint(probe.pid()))) << probe.output();
    EXPECT_EQ(kill(probe.pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(probe.Finish(status));
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << status;
    EXPECT_EQ(probe.output(), kBefore + kPause + Hint(probe.pid()) + kAfter);
  }
}

TEST(PauseBackground, LaterSignalFifteenEndsTheProgramAgain) {
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  Probe probe("pause-then-wait", input);
  close(input);
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.ReadUntil(Hint(probe.pid()))) << probe.output();
  EXPECT_EQ(kill(probe.pid(), SIGTERM), 0);
  ASSERT_TRUE(probe.ReadUntil(kAfter)) << probe.output();
  EXPECT_EQ(kill(probe.pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(probe.Finish(status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
}

// ---------------------------------------------------------------------------
// A pause handler replaces the operator.
// ---------------------------------------------------------------------------

TEST(PauseHandler, ReplacesTheOperator) {
  testing::CapturedConsole console;
  testing::CountedPauses pauses;
  Pause();
  Pause();
  EXPECT_EQ(pauses.Take(), 2);
  EXPECT_EQ(console.Take(), "");
}

}  // namespace
}  // namespace twocountry
