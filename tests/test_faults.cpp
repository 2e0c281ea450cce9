// Files that fail the program, end to end: result files that cannot be
// written and an initial guess that cannot be read.  Every such run must end
// with one message naming the file, exit status 2 and no notice that the file
// was written, and result files of an earlier run are never left
// half-written: each keeps its old content or is completely new.
//
// Standard input is a socket whose other end is closed, so an unexpected
// pause ends the run at once (with status 0, which fails the test).
#include <pwd.h>
#include <unistd.h>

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

struct Fault {
  const char* name;
  const char* file;    // the file the message names
  const char* reason;  // what the message says is wrong with it
  void (*prepare)(const fs::path& dir);
  bool permissionBits;     // the fault needs permission bits that stop the program
  bool coefficientsDone;   // the coefficient file is complete before the fault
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

const Fault kFaults[] = {
    {"DirectoryNotWritable", "coeff2.csv", "Permission denied", [](const fs::path& dir) { ReadOnly(dir); }, true,
     false},
    {"DirectoryInPlaceOfTheCoefficientFile", "coeff2.csv", "Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "coeff2.csv"); }, false, false},
    {"DirectoryInPlaceOfTheResultsFile", "out1.csv", "Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "out1.csv"); }, false, true},
    // The file is written under its temporary name first; that name leading
    // to the full device makes every write of the file fail.
    {"FullDeviceUnderTheCoefficientFile", "coeff2.csv", "No space left on device",
     [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "coeff2.csv.partial"); }, false, false},
    {"FullDeviceUnderTheResultsFile", "out1.csv", "No space left on device",
     [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "out1.csv.partial"); }, false, true},
    {"GuessIsADirectory", "initguess2.csv", "Is a directory",
     [](const fs::path& dir) { ReplaceByDirectory(dir / "initguess2.csv"); }, false, false},
    {"GuessVanished", "initguess2.csv", "No such file or directory",
     [](const fs::path& dir) {
       fs::remove(dir / "initguess2.csv");
       fs::create_symlink("moved-away.csv", dir / "initguess2.csv");
     },
     false, false},
    {"GuessNotReadable", "initguess2.csv", "Permission denied",
     [](const fs::path& dir) { fs::permissions(dir / "initguess2.csv", fs::perms::none); }, true, false},
    // Opens, but reading its start fails: address 0 of the process is not mapped.
    {"GuessReadFails", "initguess2.csv", "Input/output error",
     [](const fs::path& dir) {
       fs::remove(dir / "initguess2.csv");
       fs::create_symlink("/proc/self/mem", dir / "initguess2.csv");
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

class FileFault : public ::testing::TestWithParam<Fault> {};

TEST_P(FileFault, EndsTheRunNamingTheFileAndLeavesNoHalfWrittenFile) {
  const Fault& fault = GetParam();
  ScratchDir dir(std::string("fault-") + fault.name);
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  for (const char* name : {"coeff2.csv", "out1.csv"}) testing::Put(dir / name, kOlder);
  fault.prepare(dir.path());

  // Root passes permission bits by; the program then runs as nobody.
  uid_t user = Child::kSameUser;
  if (fault.permissionBits && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody to run the program as";
    user = nobody->pw_uid;
  }
  testing::Finished run;
  ASSERT_TRUE(testing::RunWithoutOperator(TWOCOUNTRY_PATH, dir.path().string(), kLimit, run, user));
  const int status = run.status;
  if (user != Child::kSameUser && testing::ExitedWith(status, Child::kCannotSwitchUser)) {
    GTEST_SKIP() << "running as root without the right to switch users, so permission bits stop nothing";
  }
  const std::string& console = run.output;
  EXPECT_TRUE(testing::ExitedWith(status, 2)) << "wait status " << status << "\n..." << Tail(console);
  EXPECT_EQ(console.find("PAUSE"), std::string::npos) << Tail(console);

  // One message, naming the file and what is wrong with it.
  const std::string named = std::string("\"") + fault.file + "\": " + fault.reason;
  int messages = 0;
  for (const std::string& line : Lines(console)) {
    if (line.rfind("Error", 0) != 0) continue;
    ++messages;
    EXPECT_EQ(line.rfind("Error: cannot ", 0), 0u) << line;
    EXPECT_NE(line.find(named), std::string::npos) << line;
  }
  EXPECT_EQ(messages, 1) << Tail(console);
  EXPECT_EQ(console.find("Results were written to file -> " + std::string(fault.file) + " <-"), std::string::npos)
      << Tail(console);

  // Older result files: untouched, or completely replaced; nothing left under
  // the temporary name.
  const struct {
    const char* name;
    bool replaced;
    std::size_t lines;
  } results[] = {{"coeff2.csv", fault.coefficientsDone, 162}, {"out1.csv", false, 2015}};
  for (const auto& r : results) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(Occupied(dir / (std::string(r.name) + ".partial")));
    const fs::path path = dir / r.name;
    if (fs::is_directory(fs::symlink_status(path))) {
      EXPECT_EQ(Slurp(path / "kept"), "someone's file\n") << "the directory in the way was changed";
    } else if (r.replaced) {
      const std::string text = Slurp(path);
      EXPECT_EQ(Lines(text).size(), r.lines);
      EXPECT_TRUE(!text.empty() && text.back() == '\n');
    } else {
      EXPECT_EQ(Slurp(path), kOlder);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace twocountry
