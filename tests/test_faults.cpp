// Files that fail the program, end to end: result files that cannot be
// written and an initial guess that cannot be read.  Every such run must end
// with one message naming the file, exit status 2 and no notice that the file
// was written, and result files of an earlier run are never left
// half-written: each keeps its old content or is completely new.
//
// Standard input is a socket whose other end is closed, so an unexpected
// pause ends the run at once (with status 0, which fails the test).
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Lines;
using testing::Occupied;
using testing::ScratchDir;
using testing::Slurp;

constexpr auto kLimit = std::chrono::seconds(90);

const std::string kOlder = " 0.500000000000 ,\n";  // a result file of an earlier run
const char* const kResultFiles[] = {"coeff2.csv", "out1.csv", "convergence.csv", "run.json"};

// The full devices are small memory file systems mounted by the test: the
// working directory on one, with room for the coefficient file but not for
// the results file, with room for both but not for the convergence file, or
// filled before the run.
enum class Device { kDisk, kRoomForCoefficients, kRoomForTwoFiles, kFull };

struct Fault {
  const char* name;
  const char* file;    // the path the message names ("." for the run's directory)
  const char* reason;  // what the message says after the quoted path
  void (*prepare)(const fs::path& dir);
  bool permissionBits;     // the fault needs permission bits that stop the program
  Device device = Device::kDisk;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

void ReplaceByDirectory(const fs::path& path) {
  fs::remove(path);
  fs::create_directory(path);
  testing::Put(path / "kept", "someone's file\n");
}

void ReadOnly(const fs::path& path) {
  using fs::perms;
  fs::permissions(path, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                            perms::others_read | perms::others_exec);
}

void Nothing(const fs::path&) {}

void GuessAt(const fs::path& dir, const char* target) {
  fs::remove(dir / "initguess2.csv");
  fs::create_symlink(target, dir / "initguess2.csv");
}

void WriteProtect(const fs::path& path) { fs::permissions(path, fs::perms::owner_read | fs::perms::group_read); }

const Fault kFaults[] = {
    // The directory refuses the temporary file, while the older files could be written.
    {"DirectoryNotWritable", ".", ": Permission denied", [](const fs::path& dir) { ReadOnly(dir); }, true},
    {"ResultsFileWriteProtected", "out1.csv", ": Permission denied",
     [](const fs::path& dir) { WriteProtect(dir / "out1.csv"); }, true},
    {"RunRecordWriteProtected", "run.json", ": Permission denied",
     [](const fs::path& dir) { WriteProtect(dir / "run.json"); }, true},
    {"DirectoryInPlaceOfTheCoefficientFile", "coeff2.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "coeff2.csv"); }, false},
    {"DirectoryInPlaceOfTheResultsFile", "out1.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "out1.csv"); }, false},
    {"DirectoryInPlaceOfTheRunRecord", "run.json", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "run.json"); }, false},
    {"FullDeviceUnderTheCoefficientFile", "coeff2.csv", ": No space left on device", Nothing, false, Device::kFull},
    {"FullDeviceUnderTheResultsFile", "out1.csv", ": No space left on device", Nothing, false,
     Device::kRoomForCoefficients},
    {"FullDeviceUnderTheConvergenceFile", "convergence.csv", ": No space left on device", Nothing, false,
     Device::kRoomForTwoFiles},
    // A file-size limit (ulimit -f 4) is a failed write, not the end of the process.
    {"FileSizeLimit", "coeff2.csv", ": File too large", Nothing, false, Device::kDisk, 4096},
    {"GuessIsADirectory", "initguess2.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "initguess2.csv"); }, false},
    {"GuessVanished", "initguess2.csv", ": No such file or directory",
     [](const fs::path& dir) { GuessAt(dir, "moved-away.csv"); }, false},
    {"GuessNotReadable", "initguess2.csv", ": Permission denied",
     [](const fs::path& dir) { fs::permissions(dir / "initguess2.csv", fs::perms::none); }, true},
    // Opens, but reading its start fails: address 0 of the process is not mapped.
    {"GuessReadFails", "initguess2.csv", ": Input/output error",
     [](const fs::path& dir) { GuessAt(dir, "/proc/self/mem"); }, false},
    // A line with no end: memory stays bounded and the message says what is wrong.
    {"GuessEndlessLine", "initguess2.csv", ", line 1: longer than 65536 bytes",
     [](const fs::path& dir) { GuessAt(dir, "/dev/zero"); }, false},
    // The whole file is read, for its hash: one that goes on and on after its
    // records (here a sparse file of zeros) is refused rather than read for ever.
    {"GuessGoesOnAfterItsRecords", "initguess2.csv", " holds more than 16 MiB, where a guess is 82 short lines",
     [](const fs::path& dir) { fs::resize_file(dir / "initguess2.csv", 17 << 20); }, false},
    // A FIFO that no one writes: refused at once instead of waiting for ever.
    {"GuessFifoWithoutWriter", "initguess2.csv", ": it is not a regular file and has nothing to read",
     [](const fs::path& dir) {
       fs::remove(dir / "initguess2.csv");
       ASSERT_EQ(mkfifo((dir / "initguess2.csv").c_str(), 0644), 0);
     },
     false},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// The end of a console, enough to see how the run ended.
std::string Tail(const std::string& console) {
  std::size_t at = console.size();
  for (int lines = 0; lines < 12 && at > 0; ++lines) at = console.rfind('\n', at - 1);
  return at == std::string::npos ? console : console.substr(at);
}

// A file-size limit for the children started while the object lives (they
// inherit it); this process writes nothing meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    const rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }

 private:
  rlimit previous_{};
};

// Everything in the directory given to `user`, so that only the permission
// bits the fault sets stop the program.
void GiveTo(const fs::path& dir, uid_t user) {
  const passwd* entry = getpwuid(user);
  const gid_t group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(-1);
  ASSERT_EQ(lchown(dir.c_str(), user, group), 0);
  for (const auto& e : fs::directory_iterator(dir)) ASSERT_EQ(lchown(e.path().c_str(), user, group), 0);
}

// The pages the default run's coefficient, results and convergence files
// take, from one run of the program.
std::uintmax_t PagesOfTheFirstThreeFiles() {
  static std::uintmax_t pages = 0;
  if (pages > 0) return pages;
  ScratchDir dir("fault-sizes");
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  testing::Finished run;
  EXPECT_TRUE(testing::RunWithoutOperator(TWOCOUNTRY_PATH, dir.path().string(), kLimit, run));
  const std::uintmax_t page = static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
  for (const char* name : {"coeff2.csv", "out1.csv", "convergence.csv"}) {
    pages += (fs::file_size(dir / name) + page - 1) / page;
  }
  return pages;
}

class FileFault : public ::testing::TestWithParam<Fault> {};

TEST_P(FileFault, EndsTheRunNamingTheFileAndLeavesNoHalfWrittenFile) {
  const Fault& fault = GetParam();
  ScratchDir dir(std::string("fault-") + fault.name);
  std::optional<testing::SmallDevice> device;
  const std::uintmax_t firstThree = fault.device == Device::kRoomForTwoFiles ? PagesOfTheFirstThreeFiles() : 0;
  if (fault.device != Device::kDisk) {
    // 512 KiB hold the guess, the older files and the coefficient file, not the results file.
    device.emplace(dir.path(), fault.device == Device::kRoomForTwoFiles ? 2048 : 512);
    if (!device->mounted()) GTEST_SKIP() << device->why();
  }
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  for (const char* name : kResultFiles) testing::Put(dir / name, kOlder);
  if (fault.device == Device::kFull || fault.device == Device::kRoomForTwoFiles) device->Fill();
  // Room for the first two files and all but the last page of the third.
  if (fault.device == Device::kRoomForTwoFiles) device->Free(firstThree - 1);

  // Root passes permission bits by; the program then runs as nobody.
  uid_t user = Child::kSameUser;
  if (fault.permissionBits && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody to run the program as";
    user = nobody->pw_uid;
    GiveTo(dir.path(), user);
  }
  fault.prepare(dir.path());
  testing::Finished run;
  {
    const FileSizeLimit limit(fault.fileSizeLimit);
    ASSERT_TRUE(testing::RunWithoutOperator(TWOCOUNTRY_PATH, dir.path().string(), kLimit, run, user));
  }
  const int status = run.status;
  if (user != Child::kSameUser && testing::ExitedWith(status, Child::kCannotSwitchUser)) {
    GTEST_SKIP() << "running as root without the right to switch users, so permission bits stop nothing";
  }
  const std::string& console = run.output;
  EXPECT_TRUE(testing::ExitedWith(status, 2)) << "wait status " << status << "\n..." << Tail(console);
  EXPECT_EQ(console.find("PAUSE"), std::string::npos) << Tail(console);

  // One message, naming the path that failed and what is wrong with it.
  const std::string path = std::string(fault.file) == "." ? dir.path().string() : fault.file;
  const std::string named = "\"" + path + "\"" + fault.reason;
  int messages = 0;
  for (const std::string& line : Lines(console)) {
    if (line.rfind("Error", 0) != 0) continue;
    ++messages;
    EXPECT_TRUE(line.rfind("Error: cannot ", 0) == 0 || line.rfind("Error: the initial-guess file ", 0) == 0)
        << line;
    EXPECT_NE(line.find(named), std::string::npos) << line;
  }
  EXPECT_EQ(messages, 1) << Tail(console);
  EXPECT_EQ(console.find("Results were written to file -> " + std::string(fault.file) + " <-"), std::string::npos)
      << Tail(console);

  // The older result files are one set with the new ones: all untouched, and
  // nothing left under a temporary name.
  for (const char* name : kResultFiles) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    if (fs::is_directory(fs::symlink_status(file))) {
      EXPECT_EQ(Slurp(file / "kept"), "someone's file\n") << "the directory in the way was changed";
    } else {
      EXPECT_EQ(Slurp(file), kOlder);
    }
  }
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });


// A whole file of the results: 2015 lines, each of cells that end in a comma.
::testing::AssertionResult WholeResults(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  if (lines.size() != 2015 || text.back() != '\n') {
    return ::testing::AssertionFailure() << lines.size() << " lines";
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (!lines[n].empty() && lines[n].back() != ',') return ::testing::AssertionFailure() << "line " << n + 1;
  }
  return ::testing::AssertionSuccess();
}

// Whatever stands at the names the channel once used for its temporary files
// is none of its business, and a result file keeps what the user gave it: its
// mode, its group, and a link to where the results belong.
TEST(ResultFiles, KeepWhatTheUserMadeAndTouchNothingElse) {
  ScratchDir dir("keep");
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  fs::create_directory(dir / "elsewhere");
  testing::Put(dir / "elsewhere" / "victim.txt", "someone's file\n");
  ReplaceByDirectory(dir / "coeff2.csv.partial");
  fs::create_symlink("elsewhere/victim.txt", dir / "out1.csv.partial");
  // A shared results folder: the coefficient file readable and writable by a group.
  testing::Put(dir / "coeff2.csv", kOlder);
  gid_t group = getegid();
  if (geteuid() == 0) {
    if (const passwd* nobody = getpwnam("nobody")) group = nobody->pw_gid;
  }
  ASSERT_EQ(chown((dir / "coeff2.csv").c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(chmod((dir / "coeff2.csv").c_str(), 0660), 0);
  // The results file is a link to the file where the results belong.
  testing::Put(dir / "elsewhere" / "results.csv", kOlder);
  fs::create_symlink("elsewhere/results.csv", dir / "out1.csv");

  testing::Finished run;
  ASSERT_TRUE(testing::RunWithoutOperator(TWOCOUNTRY_PATH, dir.path().string(), kLimit, run));
  EXPECT_TRUE(testing::ExitedWith(run.status, 0)) << Tail(run.output);

  EXPECT_EQ(Slurp(dir / "elsewhere" / "victim.txt"), "someone's file\n");
  EXPECT_EQ(Slurp(dir / "coeff2.csv.partial" / "kept"), "someone's file\n");
  EXPECT_EQ(fs::read_symlink(dir / "out1.csv.partial"), "elsewhere/victim.txt");
  struct stat coefficients {};
  ASSERT_EQ(lstat((dir / "coeff2.csv").c_str(), &coefficients), 0);
  EXPECT_TRUE(S_ISREG(coefficients.st_mode));
  EXPECT_EQ(coefficients.st_mode & 07777, 0660u);
  EXPECT_EQ(coefficients.st_gid, group);
  EXPECT_EQ(Lines(Slurp(dir / "coeff2.csv")).size(), 162u);
  ASSERT_TRUE(fs::is_symlink(dir / "out1.csv")) << "the link was replaced";
  EXPECT_EQ(fs::read_symlink(dir / "out1.csv"), "elsewhere/results.csv");
  EXPECT_TRUE(WholeResults(Slurp(dir / "elsewhere" / "results.csv")));
  // The run also writes its convergence file, its record and its solution file.
  const std::vector<std::string> top = {"coeff2.csv", "coeff2.csv.partial", "convergence.csv",
                                        "elsewhere",  "initguess2.csv",     "out1.csv",
                                        "out1.csv.partial", "run.json",     "solution.json"};
  EXPECT_EQ(testing::Entries(dir.path()), top);
  const std::vector<std::string> below = {"results.csv", "victim.txt"};
  EXPECT_EQ(testing::Entries(dir / "elsewhere"), below);
}

// twocountry in `dir`, held (SIGSTOP) while it writes its results file: it is
// stopped as soon as it has created that file's temporary file (not the one
// it made and removed at its start to check the directory).  A hold that
// came too late (the stop reaches the run some time after the file was made,
// and a loaded machine may let it go on to its next file, or to the end) is
// tried again with a new run, the older out1.csv put back first: the run is
// held only with its two temporary files, the coefficient file's and the
// results file's.
void HoldWhileWritingTheResults(const fs::path& dir, std::optional<Child>& held) {
  for (int attempt = 1;; ++attempt) {
    ASSERT_LE(attempt, 5) << "the run could never be held while it wrote its results file";
    testing::Put(dir / "out1.csv", kOlder);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_DELETE), 0);
    const int noOperator = testing::ClosedSocket();
    held.emplace(std::vector<std::string>{TWOCOUNTRY_PATH}, noOperator, kLimit, dir.string());
    close(noOperator);
    ASSERT_TRUE(held->started());
    ASSERT_TRUE(held->ReadUntil("Make sure the output file -> out1.csv")) << Tail(held->output());
    std::string temporary;
    std::set<std::string> created;
    while (temporary.empty()) {
      pollfd ready{watch, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 30000), 1) << "no temporary file created";
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(watch, events, sizeof events);
      ASSERT_GT(got, 0);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.rfind("out1.csv.", 0) == 0) {
          if ((event->mask & IN_CREATE) != 0) {
            created.insert(name);
          } else {
            created.erase(name);
          }
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (!created.empty()) {
        kill(held->pid(), SIGSTOP);
        temporary = *created.begin();
      }
    }
    close(watch);
    if (Occupied(dir / temporary) && testing::Temporaries(dir).size() == 2) return;
    kill(held->pid(), SIGCONT);
    int ignored;
    ASSERT_TRUE(held->Finish(ignored));
  }
}

// Two runs in one directory, one of them held (as by Ctrl-Z or a stalled
// disk) while it writes the results file: the other finishes meanwhile, and
// each leaves a whole file of its own; the held one, let go, replaces the
// other's whole file by its own whole file.  The held run is twocountry, the
// other twocountry-dhm, whose statistical block is not zero.
TEST(ResultFiles, TwoRunsInOneDirectoryEachWriteAWholeFile) {
  ScratchDir dir("two-runs");
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  const std::string kTestBlockZero =
      "    0.000000000000 ,    0.000000000000 ,    0.000000000000 ,";  // line 414 of twocountry
  const fs::path out = dir / "out1.csv";
  std::optional<Child> held;
  HoldWhileWritingTheResults(dir.path(), held);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Slurp(out), kOlder) << "the held run must not have touched the older file";

  testing::Finished other;
  ASSERT_TRUE(testing::RunWithoutOperator(TWOCOUNTRY_DHM_PATH, dir.path().string(), kLimit, other));
  EXPECT_TRUE(testing::ExitedWith(other.status, 0)) << Tail(other.output);
  const std::string whileHeld = Slurp(out);
  EXPECT_TRUE(WholeResults(whileHeld));
  EXPECT_NE(Lines(whileHeld).at(413), kTestBlockZero) << "the file of twocountry-dhm";

  kill(held->pid(), SIGCONT);
  int status;
  ASSERT_TRUE(held->Finish(status));
  EXPECT_TRUE(testing::ExitedWith(status, 0)) << Tail(held->output());
  const std::string last = Slurp(out);
  EXPECT_TRUE(WholeResults(last));
  EXPECT_EQ(Lines(last).at(413), kTestBlockZero) << "the file of the held twocountry run";
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
}

// ---------------------------------------------------------------------------
// Signals.  A run ended by a signal outside a pause (here while it writes its
// results file, the coefficient file complete under its temporary name)
// removes the temporary files it made, then ends as the signal ends a
// program: no result file replaced, nothing left behind.  (Signal 15 at a
// pause lets the run go on: test_operator.)
TEST(Signals, EndTheRunAndLeaveNothingBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir("signal");
    fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
    for (const char* name : kResultFiles) testing::Put(dir / name, kOlder);
    const std::vector<std::string> before = testing::Entries(dir.path());
    std::optional<Child> held;
    HoldWhileWritingTheResults(dir.path(), held);
    if (HasFatalFailure()) return;
    EXPECT_EQ(testing::Temporaries(dir.path()).size(), 2u) << "the coefficient file and the results file";
    ASSERT_EQ(kill(held->pid(), signal), 0);
    ASSERT_EQ(kill(held->pid(), SIGCONT), 0);
    int status;
    ASSERT_TRUE(held->Finish(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    for (const char* name : kResultFiles) EXPECT_EQ(Slurp(dir / name), kOlder) << name;
    EXPECT_EQ(testing::Entries(dir.path()), before) << "left behind";
  }
}

// ---------------------------------------------------------------------------
// The console.  Its records are the run's report: a run that cannot write them
// ends with a message on standard error and status 6, before any result file
// is touched; a closed pipe ends it by SIGPIPE, as it ends any program in a
// pipeline.
// ---------------------------------------------------------------------------

struct ConsoleRun {
  int status = -1;
  std::string errors;  // standard error
};

// The program in a fresh directory with its older result files, with
// standard output on `console`, standard input `input`.
ConsoleRun RunWithConsole(const std::string& program, const ScratchDir& dir, int console, int input) {
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  for (const char* name : {"coeff2.csv", "out1.csv"}) testing::Put(dir / name, kOlder);
  Child child({program}, input, kLimit, dir.path().string(), Child::kSameUser, console);
  ConsoleRun run;
  EXPECT_TRUE(child.started());
  if (child.started()) {
    EXPECT_TRUE(child.Finish(run.status));
  }
  run.errors = child.output();
  return run;
}

void ExpectOlderFilesUntouched(const ScratchDir& dir) {
  for (const char* name : {"coeff2.csv", "out1.csv"}) EXPECT_EQ(Slurp(dir / name), kOlder) << name;
  const std::vector<std::string> names = {"coeff2.csv", "initguess2.csv", "out1.csv"};
  EXPECT_EQ(testing::Entries(dir.path()), names);
}

TEST(Console, FullStandardOutputEndsTheRun) {
  ScratchDir dir("console-full");
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const int noOperator = testing::ClosedSocket();
  const ConsoleRun run = RunWithConsole(TWOCOUNTRY_PATH, dir, full, noOperator);
  close(full);
  close(noOperator);
  EXPECT_TRUE(testing::ExitedWith(run.status, kExitConsoleError))
      << "wait status " << run.status << "\n" << run.errors;
  EXPECT_EQ(run.errors, "Error: cannot write the console records to standard output: No space left on device\n");
  ExpectOlderFilesUntouched(dir);
}

// In the background a pause waits for a signal whose target its hint names;
// a hint that cannot be shown ends the run instead of a wait no one can end.
// The console is a file that takes the record before the pause, the banner
// and the prompt, and no more.
TEST(Console, PauseWhoseHintCannotBeShownDoesNotWait) {
  ScratchDir dir("console-pause");
  const std::string shown = " before\n The run is paused; see the message above.\nPAUSE prompt> ";
  const int console = open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const int background = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(console, 0);
  ASSERT_GE(background, 0);
  int status = -1;
  std::string errors;
  {
    const FileSizeLimit limit(shown.size());
    Child probe({PAUSE_PROBE_PATH}, background, std::chrono::seconds(30), dir.path().string(), Child::kSameUser,
                console);
    close(console);
    close(background);
    ASSERT_TRUE(probe.Finish(status)) << "the pause waited";
    errors = probe.output();
  }
  EXPECT_TRUE(testing::ExitedWith(status, kExitConsoleError)) << "wait status " << status << "\n" << errors;
  EXPECT_EQ(errors, "Error: cannot write the console records to standard output: File too large\n");
  EXPECT_EQ(Slurp(dir / "console.txt"), shown);
}

TEST(Console, ClosedPipeEndsTheRunBySigpipe) {
  ScratchDir dir("console-pipe");
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);  // as `twocountry | head -1` once head has gone
  const int noOperator = testing::ClosedSocket();
  const ConsoleRun run = RunWithConsole(TWOCOUNTRY_PATH, dir, ends[1], noOperator);
  close(ends[1]);
  close(noOperator);
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGPIPE) << "wait status " << run.status;
  ExpectOlderFilesUntouched(dir);
}

// A closed standard output is opened on /dev/null at start: the result files
// opened later cannot take its descriptor and the console's records.
TEST(Console, ClosedStandardOutputKeepsTheResultFilesClean) {
  ScratchDir dir("console-closed");
  const int noOperator = testing::ClosedSocket();
  const ConsoleRun run = RunWithConsole(TWOCOUNTRY_PATH, dir, Child::kClosedConsole, noOperator);
  close(noOperator);
  EXPECT_TRUE(testing::ExitedWith(run.status, 0)) << "wait status " << run.status << "\n" << run.errors;
  EXPECT_EQ(testing::WithoutClosingSummary(run.errors), "") << "nothing but the closing summary";
  EXPECT_EQ(run.errors.find("twocountry: converged after "), 0u) << "the summary goes to standard error";
  EXPECT_EQ(Lines(Slurp(dir / "coeff2.csv")).size(), 162u);
  EXPECT_TRUE(WholeResults(Slurp(dir / "out1.csv")));
}

}  // namespace
}  // namespace twocountry
