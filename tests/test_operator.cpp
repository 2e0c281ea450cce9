// The operator at a real run of the program.  The guess is the committed one
// with one value made impossible, so that the time iteration meets a
// diagnostic at its first evaluation and pauses.  The tests then play the
// operator: in the background with signal 15, at a terminal (a
// pseudo-terminal driven here) with typed answers.  Every child runs under a
// time limit and is killed, and the test fails, when it overruns.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ExitedWith;
using testing::Lines;
using testing::ScratchDir;
using testing::Slurp;

constexpr auto kLimit = std::chrono::seconds(90);

// Record 1 of the guess is the centre point of country 1: capital, consumption.
// A negative consumption there is the solver's first trial at that point.
const std::string kNegativeConsumption = "1.0000000377617668, -0.028058333695307851";
// No capital there: the solver's first trial puts next period's capital at
// zero, and every static solve inside the expectations reports it and
// pauses.  The solver walks away from it; after thousands of pauses, all in
// the first step, the run converges and ends normally.
const std::string kNoCapital = "0.0, 0.028058333695307851";

// What the negative consumption makes the program say, in this order: the
// diagnostic of the Euler equations, then, once the operator lets it go on,
// the first evaluation of the marginal utilities at that consumption.
const std::string kFirstRecord = " error: consumption negative in EulerEq           1           1\n";
const std::string kNextRecord = " c is below lower bound in the function UlUc, c =   -2.80583336953079E-002\n";
const std::string kPause = " The run is paused; see the message above.\nPAUSE prompt> ";

std::string Hint(pid_t pid) {
  return "To continue from background, execute 'kill -15 " + std::to_string(pid) + "'\n";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Result files of an earlier run, which a run ended at a pause in the time
// iteration must leave exactly as they are.
const std::string kOlder = " 0.500000000000 ,\n";
const char* const kResultFiles[] = {"coeff2.csv", "out1.csv"};

// A working directory with the committed guess, its first record replaced.
void PrepareRun(const ScratchDir& dir, const std::string& firstRecord, bool olderResults) {
  std::vector<std::string> lines = Lines(Slurp(COMMITTED_GUESS_PATH));
  ASSERT_EQ(lines.size(), 82u);
  lines[0] = firstRecord;
  std::string guess;
  for (const std::string& line : lines) guess += line + "\n";
  testing::Put(dir / "initguess2.csv", guess);
  if (olderResults) {
    for (const char* name : kResultFiles) testing::Put(dir / name, kOlder);
  }
}

void ExpectOlderResultsUntouched(const ScratchDir& dir) {
  for (const char* name : kResultFiles) {
    EXPECT_EQ(Slurp(dir / name), kOlder) << name;
  }
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
}

// ---------------------------------------------------------------------------
// In the background: standard input neither a terminal nor a socket.
// ---------------------------------------------------------------------------

TEST(OperatorInBackground, SignalFifteenGoesOnFromThePause) {
  const struct {
    const char* what;
    const char* answer;  // what the input holds; it must never be read
  } inputs[] = {{"empty device", nullptr}, {"regular file holding an answer that would end the run", "stop\n"}};
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.what);
    ScratchDir dir("operator-background");
    PrepareRun(dir, kNegativeConsumption, true);
    if (HasFatalFailure()) return;
    int input;
    if (in.answer == nullptr) {
      input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else {
      testing::Put(dir / "answer", in.answer);
      input = open((dir / "answer").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ASSERT_GE(input, 0);
    Child child({TWOCOUNTRY_PATH}, input, kLimit, dir.path().string());
    close(input);
    ASSERT_TRUE(child.started());

    const std::string first = kFirstRecord + kPause + Hint(child.pid());
    ASSERT_TRUE(child.ReadUntil(first)) << child.output();
    EXPECT_TRUE(EndsWith(child.output(), first)) << "output beyond the hint before the signal:\n" << child.output();
    // Signal 15 is blocked before the hint is written: it may be sent at once.
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    // The computation goes on where it stopped and comes to the next
    // diagnostic, waiting again.
    ASSERT_TRUE(child.ReadUntil(first + kNextRecord + kPause + Hint(child.pid()))) << child.output();
  }
}

// A run in `dir` in the background, released by one signal 15 at every
// pause, sent only once its hint is seen: each pause gets exactly one, and a
// signal outside a pause would end the run (and fail).  The console comes
// back with the process id of the hints replaced by "PID".
struct ReleasedRun {
  int status = -1;
  int pauses = 0;
  std::string console;
};
void RunReleasedAtEveryPause(const ScratchDir& dir, ReleasedRun& run) {
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  Child child({TWOCOUNTRY_PATH}, input, kLimit, dir.path().string());
  close(input);
  ASSERT_TRUE(child.started());
  const std::string hint = Hint(child.pid());
  for (std::size_t from = 0; child.ReadUntil(hint, from); ++run.pauses) {
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  }
  ASSERT_TRUE(child.Finish(run.status));
  run.console = child.output();
  const std::string anonymous = "To continue from background, execute 'kill -15 PID'\n";
  for (std::size_t at = 0; (at = run.console.find(hint, at)) != std::string::npos; at += anonymous.size()) {
    run.console.replace(at, hint.size(), anonymous);
  }
}

TEST(OperatorInBackground, ARunReleasedAtEveryPauseEndsWithBothFiles) {
  ScratchDir dir("operator-released");
  PrepareRun(dir, kNoCapital, false);
  if (HasFatalFailure()) return;
  ReleasedRun run;
  RunReleasedAtEveryPause(dir, run);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ExitedWith(run.status, 0)) << "wait status " << run.status;
  EXPECT_GT(run.pauses, 0);
  RecordProperty("pauses", run.pauses);
  const std::string& console = run.console;
  EXPECT_NE(console.find(" Error - Capital Stock is negative in Fl, cap =         0.00000000000000\n" + kPause),
            std::string::npos);
  EXPECT_NE(console.find(" Convergence Achieved after Iteration"), std::string::npos);
  for (const char* name : kResultFiles) {
    EXPECT_NE(console.find(" Results were written to file -> " + std::string(name) + " <-\n"), std::string::npos);
  }
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
  const std::string coeff = Slurp(dir / "coeff2.csv");
  const std::string out = Slurp(dir / "out1.csv");
  EXPECT_EQ(Lines(coeff).size(), 162u);
  EXPECT_EQ(Lines(out).size(), 2015u);
  EXPECT_TRUE(EndsWith(coeff, " \n") && EndsWith(out, "\n"));
}

// On threads, a step in which a diagnostic would pause is done again serially
// from the same start: every pause comes in the serial order with the serial
// state, and the console and the coefficients are those of the serial run.
TEST(OperatorInBackground, PausesOnThreadsComeAsInTheSerialRun) {
  ReleasedRun runs[2];
  std::string coeff[2];
  const int threads[2] = {1, 4};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(threads[r]);
    ScratchDir dir("operator-threads");
    PrepareRun(dir, kNoCapital, false);
    if (HasFatalFailure()) return;
    testing::ChildThreads count(threads[r]);
    RunReleasedAtEveryPause(dir, runs[r]);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ExitedWith(runs[r].status, 0)) << "wait status " << runs[r].status;
    coeff[r] = Slurp(dir / "coeff2.csv");
  }
  EXPECT_GT(runs[0].pauses, 0);
  EXPECT_EQ(runs[1].pauses, runs[0].pauses);
  EXPECT_TRUE(testing::WithoutClosingSummary(runs[1].console) == testing::WithoutClosingSummary(runs[0].console))
      << "the consoles differ";
  EXPECT_EQ(coeff[1], coeff[0]);
}

// ---------------------------------------------------------------------------
// At a terminal: the answer typed at the prompt decides.
// ---------------------------------------------------------------------------

// A pseudo-terminal: the test types on `master`, the program reads `terminal`.
struct Terminal {
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  bool Type(const std::string& keys) const {
    return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  int master = -1;
  int terminal = -1;
};

TEST(OperatorAtATerminal, EachAnswerGoesOnOrEndsTheRun) {
  enum class Then { kGoesOn, kEnds };
  const struct {
    const char* what;
    std::string keys;  // typed at the first prompt
    bool hangUp;       // then the terminal goes away
    Then then;
  } answers[] = {
      {"empty line", "\n", false, Then::kGoesOn},
      {"c", "c\n", false, Then::kGoesOn},
      {"leading part with blanks around", "  Cont  \n", false, Then::kGoesOn},
      {"the whole word, mixed case", "CoNtInUe\n", false, Then::kGoesOn},
      {"the word and a further letter", "continuex\n", false, Then::kEnds},
      {"another word", "stop\n", false, Then::kEnds},
      {"end of input (^D)", "\x04", false, Then::kEnds},
      {"terminal closed", "", true, Then::kEnds},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.what);
    ScratchDir dir("operator-terminal");
    PrepareRun(dir, kNegativeConsumption, true);
    if (HasFatalFailure()) return;
    Terminal tty;
    ASSERT_GE(tty.terminal, 0);
    Child child({TWOCOUNTRY_PATH}, tty.terminal, kLimit, dir.path().string());
    close(tty.terminal);
    tty.terminal = -1;
    ASSERT_TRUE(child.started());

    const std::string first = kFirstRecord + kPause;
    ASSERT_TRUE(child.ReadUntil(first)) << child.output();
    ASSERT_TRUE(tty.Type(a.keys));
    if (a.hangUp) {
      close(tty.master);
      tty.master = -1;
    } else if (a.then == Then::kGoesOn) {
      // The computation goes on to the next diagnostic; then "stop" ends it.
      ASSERT_TRUE(child.ReadUntil(first + kNextRecord + kPause)) << child.output();
      ASSERT_TRUE(tty.Type("stop\n"));
    } else {
      // Not read when the answer ends the run.  Were the answer wrongly taken
      // for going on, the next pause would read it and end the run at once,
      // and the output below would show it, without waiting for the limit.
      ASSERT_TRUE(tty.Type("stop\n"));
    }
    int status = 0;
    ASSERT_TRUE(child.Finish(status));
    EXPECT_TRUE(ExitedWith(status, 0)) << "wait status " << status;
    const std::string expectedEnd = a.then == Then::kGoesOn ? first + kNextRecord + kPause : first;
    EXPECT_TRUE(EndsWith(child.output(), expectedEnd)) << child.output();
    EXPECT_EQ(child.output().find("To continue from background"), std::string::npos);
    // The pause came before any result file was opened: what an earlier run
    // left is untouched, and nothing half-written is left beside it.
    ExpectOlderResultsUntouched(dir);
  }
}

}  // namespace
}  // namespace twocountry
