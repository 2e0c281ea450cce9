/*
 * Gives the tests controlled surroundings: counted pauses, captured console text, a hand-written
 * integration rule to compare with, child programs under a deadline, scratch directories and a
 * small device that can be filled. A program run starts with a socket whose other end is closed as
 * standard input, goes through Child, which collects output into one string until the pipe ends,
 * and finishes with the wait status. Several helpers change process-wide state (working directory,
 * environment, pause handler, model globals), so the undoing in destructors or in the matching
 * restore function is part of their use.
 */
#include "tests/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "runtime/Console.h"

namespace twocountry::testing {

namespace {
// The handler is a plain function without arguments, so the count lives here and is shared by all
// CountedPauses objects.
int pauseCount = 0;
void CountPause() { ++pauseCount; }
}  // namespace

CountedPauses::CountedPauses() {
  pauseCount = 0;
  SetPauseHandler(CountPause);
}

// Removes the handler instead of putting back an earlier one, so these objects are not meant to be
// nested.
CountedPauses::~CountedPauses() { SetPauseHandler(nullptr); }

int CountedPauses::Take() {
  const int seen = pauseCount;
  pauseCount = 0;
  return seen;
}

CapturedConsole::CapturedConsole() {
  // Capturing redirects the descriptor below stdio; text still buffered from before would
  // otherwise land in the capture.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
}

CapturedConsole::~CapturedConsole() {
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
}

// Ends the running capture and begins another, so each call returns just the text since the last
// one and the destructor still finds a capture to end.
std::string CapturedConsole::Take() {
  std::fflush(stdout);
  std::string text = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  return text;
}

namespace {

constexpr double kStoredA = 2.2273312917043895, kStoredB = 0.11136656458521949, kStoredC = 0.22273312917043894;
constexpr double kStoredR = 1.5811388300841898, kStoredS = 1.118033988749895;

}  // namespace

// Builds 1 + 6 + 12 = 19 nodes in a fixed order: the centre, the axis nodes in +/- pairs, then the
// diagonals. LiteralMonomialSum picks its weights by these positions.
std::vector<LiteralRuleNode> LiteralMonomialRule() {
  double e[3][3], axis[3][3], diagonal[3][3][2][3];
  for (int i = 0; i < 3; ++i) {
    for (int m = 0; m < 3; ++m) e[i][m] = i == m ? 1.0 : 0.0;
  }
  for (int i = 0; i < 3; ++i) {
    for (int m = 0; m < 3; ++m) axis[i][m] = kStoredR * e[i][m];
  }
  // Entries of diagonal are filled for i < j alone. For i = 0, j = 1 they are (S, S, 0) and (S,
  // -S, 0), with S = kStoredS; the negative sign below adds their mirror images.
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      for (int m = 0; m < 3; ++m) {
        diagonal[i][j][0][m] = kStoredS * e[i][m] + kStoredS * e[j][m];
        diagonal[i][j][1][m] = kStoredS * e[i][m] - kStoredS * e[j][m];
      }
    }
  }
  const auto signed_node = [](double sign, const double (&x)[3], double weight) {
    return LiteralRuleNode{{sign * x[0], sign * x[1], sign * x[2]}, weight};
  };
  const double centre[3] = {0.0, 0.0, 0.0};
  std::vector<LiteralRuleNode> nodes = {signed_node(1.0, centre, kStoredA)};
  for (int j = 0; j < 3; ++j) {
    nodes.push_back(signed_node(1.0, axis[j], kStoredB));
    nodes.push_back(signed_node(-1.0, axis[j], kStoredB));
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      for (double sign : {1.0, -1.0}) {
        nodes.push_back(signed_node(sign, diagonal[i][j][0], kStoredC));
        nodes.push_back(signed_node(sign, diagonal[i][j][1], kStoredC));
      }
    }
  }
  return nodes;
}

// Sums by weight group instead of node by node, and adds each axis pair before weighting it, which
// fixes the rounding. For j = 2 the pair is values 5 and 6, so the diagonals begin at 7.
double LiteralMonomialSum(const std::function<double(const double*)>& f) {
  std::vector<double> values;
  for (const LiteralRuleNode& node : LiteralMonomialRule()) values.push_back(f(node.e));
  double sum = 0.0;
  sum += kStoredA * values[0];
  for (int j = 0; j < 3; ++j) sum += kStoredB * (values[1 + 2 * j] + values[2 + 2 * j]);
  for (std::size_t p = 7; p < values.size(); ++p) sum += kStoredC * values[p];
  return sum;
}

// Joins capital, consumption and labour in that order; 41 points and two countries give 3 * 82 =
// 246 values.
std::vector<double> GridValues() {
  std::vector<double> v;
  for (const Table<double>* values : {&ycap, &ycons, &ylab}) {
    v.insert(v.end(), values->data(), values->data() + grid.pointCount * countries);
  }
  return v;
}

// The second vector is the reference and must be at least as long as the first. Entries where it
// is zero are skipped, having no relative measure.
double RelativeDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double largest = 0.0;
  for (std::size_t e = 0; e < a.size(); ++e) {
    if (b[e] != 0.0) largest = std::max(largest, std::fabs(a[e] - b[e]) / std::fabs(b[e]));
  }
  return largest;
}

std::string WithoutClosingSummary(const std::string& output) {
  const std::size_t accuracy = output.rfind("\n  accuracy: check 1,");
  if (accuracy == std::string::npos) return output;
  // The match begins at the newline that ends the preceding line, so searching from one before it
  // finds where that line starts, and that line is cut too. Of "a\nb\n" followed by the accuracy
  // line, "a\n" remains.
  const std::size_t start = output.rfind('\n', accuracy - 1);
  return output.substr(0, start == std::string::npos ? 0 : start + 1);
}

::testing::AssertionResult Close(double actual, double expected, double tol) {
  // The tolerance is relative above magnitude 1 and absolute below it: with tol 1e-6, expecting
  // 200 allows 2e-4, expecting 0.01 allows 1e-6. A NaN fails the comparison and is reported as a
  // failure.
  const double scale = std::fmax(1.0, std::fabs(expected));
  if (std::fabs(actual - expected) <= tol * scale) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "actual %.17g, expected %.17g, tolerance %.3g (x %.3g)",
                actual, expected, tol, scale);
  return ::testing::AssertionFailure() << text;
}

Child::Child(const std::vector<std::string>& argv, int input, std::chrono::seconds limit,
             const std::string& workdir, uid_t user, int console)
    : deadline_(std::chrono::steady_clock::now() + limit * TWOCOUNTRY_TEST_SLOWDOWN) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe out of other programs started meanwhile; a stray write end there
  // would hold back the end of output. The copies made by dup2 lack the flag and survive execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Looked up here: after fork only async-signal-safe calls are allowed.
  gid_t group = static_cast<gid_t>(user);
  if (user != kSameUser) {
    if (const passwd* entry = getpwuid(user)) group = entry->pw_gid;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Dies with the test, even when the test itself is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A blocked signal mask and ignored signals are inherited through execv, so both are reset to
    // let the program start with default handling.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) signal(number, SIG_DFL);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    // Groups go first: once the user id is given up, the process may no longer have the right to
    // change them.
    if (user != kSameUser &&
        (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) {
      _exit(kCannotSwitchUser);
    }
    dup2(input, STDIN_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    if (console == kPipedConsole) {
      dup2(pipeFds[1], STDOUT_FILENO);
    } else if (console == kClosedConsole) {
      close(STDOUT_FILENO);
    } else {
      dup2(console, STDOUT_FILENO);
    }
    execv(args[0], args.data());
    // Reached when execv fails. _exit leaves the buffers and exit handlers copied from the test
    // process untouched.
    _exit(127);
  }
  // While the parent held its own write end, reading would never meet the end of output.
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

Child::~Child() {
  // A reaped pid may already belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool Child::ReadUntil(const std::string& text) {
  std::size_t from = 0;
  return ReadUntil(text, from);
}

// On success `from` lies just past the match, so repeated calls find successive occurrences. False
// means the output ended, the deadline passed or polling failed first.
bool Child::ReadUntil(const std::string& text, std::size_t& from) {
  std::size_t at;
  while ((at = output_.find(text, from)) == std::string::npos) {
    // Only the tail that may still begin the text is searched again.
    if (output_.size() >= text.size()) from = std::max(from, output_.size() - text.size() + 1);
    if (!ReadSome()) return false;
  }
  from = at + text.size();
  return true;
}

::testing::AssertionResult Child::Finish(int& status) {
  while (ReadSome()) {
  }
  // ReadSome also returns false at the deadline; atEnd_ tells the two apart.
  if (!atEnd_) return Kill("output did not end");
  while (std::chrono::steady_clock::now() < deadline_) {
    // A program can close its output before it exits, so the wait polls every 10 ms and stays
    // under the same deadline.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return ::testing::AssertionSuccess();
    }
    const timespec tick{0, 10'000'000};
    nanosleep(&tick, nullptr);
  }
  return Kill("did not exit");
}

// True means "call again", even if a signal interrupted the call and nothing was added. The time
// left is worked out anew on each call, so interruptions do not extend the deadline.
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
  // Zero is the end of the pipe; a read error other than an interruption is treated the same way.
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

// The exit code has meaning after a normal exit only, so a child killed by a signal matches no
// code.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// With its peer closed, reading from the returned end meets end of file at once. The caller must
// close it; -1 means no socket could be made.
int ClosedSocket() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

::testing::AssertionResult RunWithoutOperator(const std::string& program, const std::string& workdir,
                                              std::chrono::seconds limit, Finished& run, uid_t user) {
  const int noOperator = ClosedSocket();
  if (noOperator < 0) return ::testing::AssertionFailure() << "no socket for standard input";
  Child child({program}, noOperator, limit, workdir, user);
  // The child has its own copy from the fork, so the parent's can go.
  close(noOperator);
  if (!child.started()) return ::testing::AssertionFailure() << program << " did not start";
  ::testing::AssertionResult finished = child.Finish(run.status);
  // Filled in even when Finish fails, so the caller can still look at partial output.
  run.output = child.output();
  return finished;
}

// Changes this process's own environment, which children started later inherit. The name is kept
// as a pointer and must outlive the object; the old value is copied before setenv can invalidate
// it.
ChildEnvironment::ChildEnvironment(const char* name, const std::string& value) : name_(name) {
  const char* now = std::getenv(name);
  had_ = now != nullptr;
  if (had_) before_ = now;
  setenv(name, value.c_str(), 1);
}

ChildEnvironment::~ChildEnvironment() {
  if (had_) {
    setenv(name_, before_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

// The pid separates test programs running at once. Within one process the same name means the same
// directory, which is emptied first.
ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("twocountry-" + name + "-" + std::to_string(getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

void ReadGuessFrom(const std::filesystem::path& guess) {
  const ScratchDir dir("guess");
  std::filesystem::copy_file(guess, dir / "initguess2.csv");
  const std::filesystem::path previous = std::filesystem::current_path();
  // PolicyInitial takes no path, so the guess is offered through the working directory. It is
  // switched back before the scratch directory is removed on return.
  std::filesystem::current_path(dir.path());
  PolicyInitial();
  std::filesystem::current_path(previous);
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // A test may have taken write permission away; removal needs it back.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The iterator enters a directory when incremented, so permissions added in the loop body come
  // in time for the descent.
  for (fs::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    // is_directory follows links; without the second test, a link could change the permissions of
    // a directory outside the scratch tree.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "", "b", and empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void Put(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Temporaries(const std::filesystem::path& directory) {
  std::vector<std::string> left;
  for (const std::string& name : Entries(directory)) {
    // 8 is the length of ".partial"; a name consisting of the suffix alone does not count.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0) left.push_back(name);
  }
  return left;
}

// A refused mount is no failure here: the reason is kept in why_ and mounted_ is not set.
SmallDevice::SmallDevice(const std::filesystem::path& at, int kibibytes) : at_(at) {
  const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0755";
  if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("no full device to test with: mounting a small tmpfs needs root and the right to mount (") +
           std::strerror(errno) + ")";
  }
}

SmallDevice::~SmallDevice() {
  // Detaching works even while a file on the device is still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

void SmallDevice::Fill() const {
  // O_EXCL makes a second call return without writing, as the filler already exists.
  const int fd = open((at_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  // The last bytes that fit in no whole block.
  while (write(fd, block, 1) > 0) {
  }
  close(fd);
}

// Gives back space by shortening the filler, which Fill must have made. With 4096-byte pages, two
// pages take off 8192 bytes; the comparison keeps the unsigned difference from wrapping.
void SmallDevice::Free(std::uintmax_t pages) const {
  const std::filesystem::path filler = at_ / kFiller;
  const std::uintmax_t page = static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
  const std::uintmax_t size = std::filesystem::file_size(filler);
  std::filesystem::resize_file(filler, size > pages * page ? size - pages * page : 0);
}

// Links are not followed, so a dangling one counts as occupied; so does a path whose status cannot
// be read for a reason other than absence.
bool Occupied(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      std::chrono::seconds limit) {
  const int noOperator = ClosedSocket();
  Child child(argv, noOperator, limit, dir.string());
  close(noOperator);
  ProgramRun run;
  EXPECT_TRUE(child.started());
  EXPECT_TRUE(child.Finish(run.status));
  run.output = child.output();
  return run;
}

// Gives n countries the first built-in country's parameters, then reruns ParamUpdate and Grid on
// the changed globals. The change outlasts the test until RestoreBuiltInCountries is called.
void MakeIdenticalCountries(int n) {
  countries = n;
  for (int c = 1; c <= n; ++c) {
    kGamma(c) = kBuiltIn.gamma[0];
    kChi(c) = kBuiltIn.chi[0];
    kMuh(c) = kBuiltIn.muh[0];
    kXmuh(c) = kBuiltIn.xmuh[0];
  }
  ParamUpdate();
  Grid();
}

void RestoreBuiltInCountries() {
  countries = 2;
  kGamma = Pair(kBuiltIn.gamma);
  kChi = Pair(kBuiltIn.chi);
  kMuh = Pair(kBuiltIn.muh);
  kXmuh = Pair(kBuiltIn.xmuh);
  // Precise mode is switched off as well, before parameters and grid are rebuilt.
  SetPreciseMode(false);
  ParamUpdate();
  Grid();
}

}  // namespace twocountry::testing
