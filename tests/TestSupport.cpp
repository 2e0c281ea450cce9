#include "tests/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "runtime/Console.h"

namespace twocountry::testing {

namespace {
int pauseCount = 0;
void CountPause() { ++pauseCount; }
}  // namespace

CountedPauses::CountedPauses() {
  pauseCount = 0;
  SetPauseHandler(CountPause);
}

CountedPauses::~CountedPauses() { SetPauseHandler(nullptr); }

int CountedPauses::Take() {
  const int seen = pauseCount;
  pauseCount = 0;
  return seen;
}

CapturedConsole::CapturedConsole() {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
}

CapturedConsole::~CapturedConsole() {
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
}

std::string CapturedConsole::Take() {
  std::fflush(stdout);
  std::string text = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  return text;
}

::testing::AssertionResult Close(double actual, double expected, double tol) {
  const double scale = std::fmax(1.0, std::fabs(expected));
  if (std::fabs(actual - expected) <= tol * scale) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "actual %.17g, expected %.17g, tolerance %.3g (x %.3g)",
                actual, expected, tol, scale);
  return ::testing::AssertionFailure() << text;
}

Child::Child(const std::vector<std::string>& argv, int input, std::chrono::seconds limit,
             const std::string& workdir)
    : deadline_(std::chrono::steady_clock::now() + limit) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Dies with the test, even when the test itself is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    dup2(input, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool Child::ReadUntil(const std::string& text) {
  while (output_.find(text) == std::string::npos) {
    if (!ReadSome()) return false;
  }
  return true;
}

::testing::AssertionResult Child::Finish(int& status) {
  while (ReadSome()) {
  }
  if (!atEnd_) return Kill("output did not end");
  while (std::chrono::steady_clock::now() < deadline_) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return ::testing::AssertionSuccess();
    }
    const timespec tick{0, 10'000'000};
    nanosleep(&tick, nullptr);
  }
  return Kill("did not exit");
}

bool Child::ReadSome() {
  if (atEnd_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                          std::chrono::steady_clock::now())
                        .count();
  if (left <= 0) return false;
  pollfd ready{out_, POLLIN, 0};
  const int polled = poll(&ready, 1, static_cast<int>(left));
  if (polled < 0 && errno == EINTR) return true;
  if (polled <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(out_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    atEnd_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

::testing::AssertionResult Child::Kill(const char* what) {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
  return ::testing::AssertionFailure() << "child " << what << " within the limit; output so far:\n" << output_;
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

}  // namespace twocountry::testing
