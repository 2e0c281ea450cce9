// Files that fail the program, end to end: result files that cannot be
// written and an initial guess that cannot be read.  Every such run must end
// with one message naming the file, exit status 2 and no notice that the file
// was written, and result files of an earlier run are never left
// half-written: each keeps its old content or is completely new.
//
// Standard input is a socket whose other end is closed, so an unexpected
// pause ends the run at once (with status 0, which fails the test).
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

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

// The full devices are small memory file systems mounted by the test: the
// working directory on one, with room for the coefficient file but not for
// the results file, or filled before the run.
enum class Device { kDisk, kRoomForCoefficients, kFull };

struct Fault {
  const char* name;
  const char* file;    // the path the message names ("." for the run's directory)
  const char* reason;  // what the message says after the quoted path
  void (*prepare)(const fs::path& dir);
  bool permissionBits;     // the fault needs permission bits that stop the program
  bool coefficientsDone;   // the coefficient file is complete before the fault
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

const Fault kFaults[] = {
    // The directory refuses the temporary file, while the older files could be written.
    {"DirectoryNotWritable", ".", ": Permission denied", [](const fs::path& dir) { ReadOnly(dir); }, true, false},
    {"ResultsFileWriteProtected", "out1.csv", ": Permission denied",
     [](const fs::path& dir) { fs::permissions(dir / "out1.csv", fs::perms::owner_read | fs::perms::group_read); },
     true, true},
    {"DirectoryInPlaceOfTheCoefficientFile", "coeff2.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "coeff2.csv"); }, false, false},
    {"DirectoryInPlaceOfTheResultsFile", "out1.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "out1.csv"); }, false, true},
    {"FullDeviceUnderTheCoefficientFile", "coeff2.csv", ": No space left on device", Nothing, false, false,
     Device::kFull},
    {"FullDeviceUnderTheResultsFile", "out1.csv", ": No space left on device", Nothing, false, true,
     Device::kRoomForCoefficients},
    // A file-size limit (ulimit -f 4) is a failed write, not the end of the process.
    {"FileSizeLimit", "coeff2.csv", ": File too large", Nothing, false, false, Device::kDisk, 4096},
    {"GuessIsADirectory", "initguess2.csv", ": Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "initguess2.csv"); }, false, false},
    {"GuessVanished", "initguess2.csv", ": No such file or directory",
     [](const fs::path& dir) { GuessAt(dir, "moved-away.csv"); }, false, false},
    {"GuessNotReadable", "initguess2.csv", ": Permission denied",
     [](const fs::path& dir) { fs::permissions(dir / "initguess2.csv", fs::perms::none); }, true, false},
    // Opens, but reading its start fails: address 0 of the process is not mapped.
    {"GuessReadFails", "initguess2.csv", ": Input/output error",
     [](const fs::path& dir) { GuessAt(dir, "/proc/self/mem"); }, false, false},
    // A line with no end: memory stays bounded and the message says what is wrong.
    {"GuessEndlessLine", "initguess2.csv", ", line 1: longer than 65536 bytes",
     [](const fs::path& dir) { GuessAt(dir, "/dev/zero"); }, false, false},
    // A FIFO that no one writes: refused at once instead of waiting for ever.
    {"GuessFifoWithoutWriter", "initguess2.csv", ": it is not a regular file and has nothing to read",
     [](const fs::path& dir) {
       fs::remove(dir / "initguess2.csv");
       ASSERT_EQ(mkfifo((dir / "initguess2.csv").c_str(), 0644), 0);
     },
     false, false},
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

class FileFault : public ::testing::TestWithParam<Fault> {};

TEST_P(FileFault, EndsTheRunNamingTheFileAndLeavesNoHalfWrittenFile) {
  const Fault& fault = GetParam();
  ScratchDir dir(std::string("fault-") + fault.name);
  std::optional<testing::SmallDevice> device;
  if (fault.device != Device::kDisk) {
    // 512 KiB hold the guess, the older files and the coefficient file, not the results file.
    device.emplace(dir.path(), 512);
    if (!device->mounted()) GTEST_SKIP() << device->why();
  }
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  for (const char* name : {"coeff2.csv", "out1.csv"}) testing::Put(dir / name, kOlder);
  if (fault.device == Device::kFull) device->Fill();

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

  // Older result files: untouched, or completely replaced; nothing left under
  // a temporary name.
  const struct {
    const char* name;
    bool replaced;
    std::size_t lines;
  } results[] = {{"coeff2.csv", fault.coefficientsDone, 162}, {"out1.csv", false, 2015}};
  for (const auto& r : results) {
    SCOPED_TRACE(r.name);
    const fs::path file = dir / r.name;
    if (fs::is_directory(fs::symlink_status(file))) {
      EXPECT_EQ(Slurp(file / "kept"), "someone's file\n") << "the directory in the way was changed";
    } else if (r.replaced) {
      const std::string text = Slurp(file);
      EXPECT_EQ(Lines(text).size(), r.lines);
      EXPECT_TRUE(!text.empty() && text.back() == '\n');
    } else {
      EXPECT_EQ(Slurp(file), kOlder);
    }
  }
  for (const std::string& name : testing::Entries(dir.path())) {
    EXPECT_EQ(name.find(".partial"), std::string::npos) << name << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace twocountry
