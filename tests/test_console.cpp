// Console records, the end of the run, the CPU clock and the result channel.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

struct RealCase {
  double value;
  const char* text;  // without the leading blanks of the field
};

TEST(FormatReal, FieldsOfTable) {
  const RealCase cases[] = {
      {1.5, "1.50000000000000"},
      {-1.5, "-1.50000000000000"},
      {0.25, "0.250000000000000"},
      {0.0, "0.00000000000000"},
      {-0.0, "0.00000000000000"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {-123.456, "-123.456000000000"},
      {0.99, "0.990000000000000"},
      {123456789012345.0, "123456789012345."},
      {99999999999999.99, "100000000000000."},
      {999999999999999.4, "999999999999999."},
      // Boundaries of the fixed-point range are taken after rounding.
      {0.1, "0.100000000000000"},
      {-0.1, "-0.100000000000000"},
      {0.09999999999999999, "0.100000000000000"},
      {0.0999999999999, "9.99999999999000E-002"},
      {9.999999999999999e14, "1.00000000000000E+015"},
      {1e15, "1.00000000000000E+015"},
      {1e-7, "1.00000000000000E-007"},
      {-2.5e300, "-2.50000000000000E+300"},
      {1.25e-5, "1.25000000000000E-005"},
      {DBL_MAX, "1.79769313486232E+308"},
      {-DBL_MIN, "-2.22507385850720E-308"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.text);
    char field[kRealField + 1];
    std::memset(field, '#', sizeof field);
    FormatReal(c.value, field);
    std::string expected(kRealField - std::strlen(c.text), ' ');
    expected += c.text;
    EXPECT_EQ(std::string(field), expected);
  }
}

TEST(FormatInteger, FieldsOfTable) {
  const struct {
    int value;
    const char* field;
  } cases[] = {
      {0, "           0"},
      {7, "           7"},
      {-42, "         -42"},
      {INT_MAX, "  2147483647"},
      {INT_MIN, " -2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    char field[kIntegerField + 1];
    std::memset(field, '#', sizeof field);
    FormatInteger(c.value, field);
    EXPECT_EQ(std::string(field), c.field);
  }
}

TEST(Say, ItemsFollowEachOtherAfterOneBlank) {
  testing::CapturedConsole console;
  Array<int, 3> indices;
  indices(1) = 1;
  indices(2) = -20;
  indices(3) = 300;
  Say("labor = ", 2.5, 7, indices);
  Say("");
  Say("a", "b");
  EXPECT_EQ(console.Take(),
            " labor = "
            "        2.50000000000000"
            "           7"
            "           1         -20         300\n"
            " \n"
            " ab\n");
}

TEST(Say, OverlongRecordIsCutAndStillEndsItsLine) {
  testing::CapturedConsole console;
  const std::string text(3000, 'x');
  Say(text, 1.0, text);
  const std::string line = console.Take();
  ASSERT_EQ(line.size(), 1024u);
  EXPECT_EQ(line.front(), ' ');
  EXPECT_EQ(line.find_first_not_of('x', 1), 1023u);
  EXPECT_EQ(line.back(), '\n');
}

TEST(CpuSeconds, ReadsTheProcessClockInSeconds) {
  // Same clock as std::clock: a wrong clock or unit shows up as a large gap.
  const double before = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  const double seconds = CpuSeconds();
  const double after = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  EXPECT_GE(seconds, before - 0.01);
  EXPECT_LE(seconds, after + 0.01);
}

TEST(EndRunDeathTest, FatalWritesMessageAndExitsWithStatus) {
  EXPECT_EXIT(Fatal("Error: something broke", kExitLibraryError),
              ::testing::ExitedWithCode(kExitLibraryError), "^Error: something broke\n$");
}

// ---------------------------------------------------------------------------
// Result channel, in a fresh directory per test.
// ---------------------------------------------------------------------------

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Only a regular file is read: a failed channel could leave a link to a device.
std::string Contents(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "(missing)";
  if (!S_ISREG(status.st_mode)) return "(not a regular file)";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ResultChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "result_channel_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    DropResultFiles();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) const { return dir_ + name; }
  // A small device mounted at "full" into `device`; false, with the reason
  // in `skipped`, where this machine cannot mount one.
  bool MountFullDevice(std::optional<testing::SmallDevice>& device, std::string& skipped) const {
    EXPECT_EQ(mkdir(Path("full").c_str(), 0755), 0);
    device.emplace(Path("full"), 64);
    if (device->mounted()) return true;
    skipped = device->why();
    device.reset();
    rmdir(Path("full").c_str());
    return false;
  }
  // Files the channel left under a temporary name.
  std::vector<std::string> Temporaries() const { return testing::Temporaries(dir_); }

  std::string dir_;
};

using ResultChannelDeathTest = ResultChannel;

// A file is complete under its temporary name, and takes its name only with
// the whole set.
TEST_F(ResultChannel, FilesTakeTheirNamesOnlyTogether) {
  const std::string out = Path("out1.csv");
  const std::string coeff = Path("coeff2.csv");
  Put(coeff, "older\n");
  OpenResultFile(out);
  WriteResultLine("1 ,2 ,");
  WriteResultLine("");
  CompleteResultFile();
  CompleteResultFile();  // nothing open: no effect
  OpenResultFile(coeff);
  WriteResultLine("c");
  CompleteResultFile();
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(Contents(coeff), "older\n");
  const std::vector<std::string> complete = Temporaries();
  ASSERT_EQ(complete.size(), 2u);
  for (const std::string& name : complete) {
    EXPECT_EQ(Contents(dir_ + name), name.rfind("out1.csv.", 0) == 0 ? "1 ,2 ,\n\n" : "c\n") << name;
  }
  EXPECT_EQ(CompletedResultFiles().back(), coeff);
  CommitResultFiles();
  EXPECT_EQ(Contents(out), "1 ,2 ,\n\n");
  EXPECT_EQ(Contents(coeff), "c\n");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(ResultChannelDeathTest, CompleteFileTakesNoMoreLines) {
  const std::string out = Path("out1.csv");
  EXPECT_EXIT(
      {
        OpenResultFile(out);
        WriteResultLine("last");
        CompleteResultFile();
        WriteResultLine("late");
      },
      ::testing::ExitedWithCode(kExitFileError), "no result file open to take it");
  EXPECT_FALSE(Exists(out)) << "a failed run names no file";
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(ResultChannel, OpeningTheNextFileCompletesThePrevious) {
  const std::string coeff = Path("coeff2.csv");
  const std::string out = Path("out1.csv");
  OpenResultFile(coeff);
  WriteResultLine("c");
  OpenResultFile(out);
  // Each file has a temporary file of its own: a name in the directory of
  // the file, with a random part, that no one else holds.
  std::vector<std::string> open = Temporaries();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].rfind("coeff2.csv.", 0), 0u) << open[0];
  EXPECT_EQ(open[1].rfind("out1.csv.", 0), 0u) << open[1];
  EXPECT_EQ(Contents(dir_ + open[0]), "c\n");
  WriteResultLine("o");
  CommitResultFiles();
  EXPECT_EQ(Contents(out), "o\n");
  EXPECT_EQ(Contents(coeff), "c\n");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(ResultChannel, LongerOlderFileHoldsExactlyTheNewLines) {
  const std::string out = Path("coeff2.csv");
  Put(out, std::string(5000, 'o') + "\nold\nold\n");
  Put(out + ".partial", "left over from a run that died\n");
  OpenResultFile(out);
  WriteResultLine("new");
  CompleteResultFile();
  EXPECT_EQ(Contents(out).substr(0, 5), "ooooo") << "older file touched before the set is complete";
  CommitResultFiles();
  EXPECT_EQ(Contents(out), "new\n");
}

TEST_F(ResultChannelDeathTest, EndRunCompletesTheOpenFile) {
  const std::string out = Path("out1.csv");
  EXPECT_EXIT(
      {
        OpenResultFile(out);
        WriteResultLine("last");
        EndRun(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents(out), "last\n");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// How a file is made to fail, and what the message must say.
struct Failure {
  const char* what;
  const char* name;     // inside the test directory
  const char* message;  // after the quoted file name (a pattern)
  void (*prepare)(const std::string& finalPath);
  void (*act)();
  bool fullDevice;  // the file's directory is a full device
};

void NoPreparation(const std::string&) {}
void DirectoryInPlace(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }
void Older(const std::string& path) { Put(path, "older\n"); }
void WriteALine() { WriteResultLine("line"); }
void WriteAndComplete() {
  WriteResultLine("line");
  CompleteResultFile();
}
void WriteMoreThanABuffer() {
  const std::string line(1000, 'x');
  for (int i = 0; i < 1000; ++i) WriteResultLine(line);
}

TEST_F(ResultChannelDeathTest, FailureEndsTheRunNamingThePathAndLeavesNoPartialFile) {
  const Failure failures[] = {
      // The directory is the problem: the message names it.
      {"missing directory", "nowhere/out1.csv",
       ": no new file can be made in the directory \"[^\"]*/nowhere\": No such file or directory", NoPreparation,
       WriteALine, false},
      {"directory in place of the file", "out1.csv", ": Is a directory", DirectoryInPlace, WriteALine, false},
      {"full device at the end of the run", "full/out1.csv", ": No space left on device", Older, WriteALine, true},
      {"full device at completion", "full/out1.csv", ": No space left on device", Older, WriteAndComplete, true},
      {"full device while writing", "full/out1.csv", ": No space left on device", Older, WriteMoreThanABuffer,
       true},
  };
  std::string skipped;
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    const std::string path = Path(f.name);
    std::optional<testing::SmallDevice> device;
    if (f.fullDevice && !MountFullDevice(device, skipped)) continue;
    f.prepare(path);
    if (device) device->Fill();
    const std::string pattern = "^Error: cannot [a-z]+ result file \"" + path + "\"" + f.message + "\n$";
    EXPECT_EXIT(
        {
          OpenResultFile(path);
          f.act();
          Say("the run went on");
          EndRun(0);
        },
        ::testing::ExitedWithCode(kExitFileError), pattern);
    if (f.prepare == Older) {
      EXPECT_EQ(Contents(path), "older\n");
    }
    if (f.prepare == DirectoryInPlace) {
      struct stat status {};
      EXPECT_TRUE(stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
    }
    std::remove(path.c_str());
    rmdir(path.c_str());
    if (device) {
      std::remove(Path("full/filler").c_str());
      const std::vector<std::string> none;
      EXPECT_EQ(testing::Entries(Path("full")), none) << "a temporary file left behind";
      device.reset();
      rmdir(Path("full").c_str());
    }
    const std::vector<std::string> none;
    EXPECT_EQ(testing::Entries(dir_), none);
  }
  if (!skipped.empty()) GTEST_SKIP() << "the cases of a full device: " << skipped;
}

// A failed run drops the file it was writing: only a run that ends well
// completes it.
TEST_F(ResultChannelDeathTest, FailedEndDropsTheOpenFile) {
  const std::string out = Path("out1.csv");
  Put(out, "older\n");
  EXPECT_EXIT(
      {
        OpenResultFile(out);
        WriteResultLine("half");
        EndRun(kExitLibraryError);
      },
      ::testing::ExitedWithCode(kExitLibraryError), "");
  EXPECT_EQ(Contents(out), "older\n");
  const std::vector<std::string> only = {"out1.csv"};
  EXPECT_EQ(testing::Entries(dir_), only);
}

// The files of a run are one set: when the second cannot be written, or its
// name no longer takes a file when the run ends, the first, complete long
// before, keeps its older content too.
// What happens to the second file's name while the run goes on.
void Nothing(const std::string&) {}
void RemoveItsTemporary(const std::string& name) {
  const std::filesystem::path path(name);
  for (const std::string& temporary : testing::Temporaries(path.parent_path())) {
    if (temporary.rfind(path.filename().string() + ".", 0) == 0) std::remove((path.parent_path() / temporary).c_str());
  }
}

TEST_F(ResultChannelDeathTest, AFailedFileLeavesTheWholeSetAsItWas) {
  const struct {
    const char* what;
    const char* message;  // after the quoted name of the second file (a pattern)
    void (*before)(const std::string& second);      // before the run
    void (*duringRun)(const std::string& second);   // once the second file is complete
    bool fullDevice;      // the second file's directory is a full device
  } cases[] = {
      {"directory at the second name", ": Is a directory", DirectoryInPlace, Nothing, false},
      {"directory made at the second name during the run", ": Is a directory", Nothing, DirectoryInPlace, false},
      {"the second file's temporary removed during the run",
       ": its temporary file \"[^\"]*\" was removed or replaced during the run", Nothing, RemoveItsTemporary, false},
      {"full device under the second file", ": No space left on device", Nothing, Nothing, true},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = Path("coeff2.csv");
    const std::string second = Path(c.fullDevice ? "full/out1.csv" : "out1.csv");
    Put(first, "older\n");
    std::optional<testing::SmallDevice> device;
    if (c.fullDevice) {
      if (!MountFullDevice(device, skipped)) continue;
      device->Fill();
    }
    c.before(second);
    EXPECT_EXIT(
        {
          OpenResultFile(first);
          WriteResultLine("new");
          OpenResultFile(second);
          WriteResultLine("new");
          CompleteResultFile();
          c.duringRun(second);
          EndRun(0);
        },
        ::testing::ExitedWithCode(kExitFileError),
        "^Error: cannot [a-z]+ result file \"" + second + "\"" + c.message + "\n$");
    EXPECT_EQ(Contents(first), "older\n");
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    rmdir(second.c_str());
    if (device) {
      std::remove(Path("full/filler").c_str());
      EXPECT_EQ(testing::Entries(Path("full")), std::vector<std::string>{}) << "a temporary file left behind";
      device.reset();
      rmdir(Path("full").c_str());
    }
    std::remove(first.c_str());
    EXPECT_EQ(testing::Entries(dir_), std::vector<std::string>{});
  }
  if (!skipped.empty()) GTEST_SKIP() << "the case of a full device: " << skipped;
}

// A link at a result name is followed only where the kernel's rule for
// sticky world-writable directories would follow it: when it belongs to the
// user running the program or to the owner of its directory, for each link
// on the way.  A link that leads to no file is never followed: no result file
// is made through a link.  Each case's name is a link in the test directory,
// owned by the runner unless the case gives it to another user.
struct LinkCase {
  const char* what;
  const char* name;      // the result name
  bool followed;         // the file it leads to is written
  const char* message;   // otherwise, after the quoted name (a pattern)
  bool anotherUser;      // needs a link of another user (root can make one)
};

// The test directory: "victim" a file of the runner, "shared" a sticky
// world-writable directory of the runner, "theirs" a directory of the other
// user, "private" a directory only the runner may enter.  Links:
//   mine -> victim                       the runner's
//   shared/planted -> ../victim          the other user's, in the runner's sticky directory
//   shared/planted-new -> ../private/new the other user's, leading to no file
//   theirs/kept -> ../victim             the other user's, in the other user's directory
//   via -> shared/planted                the runner's, leading on to the other user's
//   dangling -> private/new              the runner's, leading to no file
void MakeLinks(const std::string& dir, const passwd* other) {
  Put(dir + "victim", "someone's file\n");
  ASSERT_EQ(mkdir((dir + "shared").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "shared").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir + "theirs").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "private").c_str(), 0700), 0);
  ASSERT_EQ(symlink("victim", (dir + "mine").c_str()), 0);
  ASSERT_EQ(symlink("../victim", (dir + "shared/planted").c_str()), 0);
  ASSERT_EQ(symlink("../private/new", (dir + "shared/planted-new").c_str()), 0);
  ASSERT_EQ(symlink("../victim", (dir + "theirs/kept").c_str()), 0);
  ASSERT_EQ(symlink("shared/planted", (dir + "via").c_str()), 0);
  ASSERT_EQ(symlink("private/new", (dir + "dangling").c_str()), 0);
  if (other == nullptr) return;
  for (const char* link : {"shared/planted", "shared/planted-new", "theirs/kept"}) {
    ASSERT_EQ(lchown((dir + link).c_str(), other->pw_uid, other->pw_gid), 0) << link;
  }
  ASSERT_EQ(chown((dir + "theirs").c_str(), other->pw_uid, other->pw_gid), 0);
}

TEST_F(ResultChannelDeathTest, LinksAreFollowedOnlyAsTheKernelWouldAndNeverToANewFile) {
  const LinkCase cases[] = {
      {"the runner's link", "mine", true, "", false},
      {"another user's link in the runner's sticky directory", "shared/planted", false,
       ": the symbolic link \"[^\"]*/shared/planted\" belongs to user [^ ]+ \\(uid [0-9]+\\), neither the user "
       "running this program nor the owner of its directory, so it is not followed",
       true},
      {"another user's link leading to no file in a directory of the runner alone", "shared/planted-new", false,
       ": the symbolic link \"[^\"]*/shared/planted-new\" belongs to", true},
      {"the link of its directory's owner", "theirs/kept", true, "", true},
      {"the runner's link leading on to another user's", "via", false,
       " \\(a link to \"[^\"]*/shared/planted\"\\): the symbolic link \"[^\"]*/shared/planted\" belongs to", true},
      {"the runner's link leading to no file", "dangling", false,
       " \\(a link to \"[^\"]*/private/new\"\\): the link leads to no file, and a result file is never created "
       "through a link",
       false},
  };
  const passwd* other = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  MakeLinks(dir_, other);
  if (HasFatalFailure()) return;
  std::string skipped;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.anotherUser && other == nullptr) {
      skipped = "the cases of another user's link: making one needs root and a user nobody";
      continue;
    }
    const std::string name = Path(c.name);
    if (c.followed) {
      OpenResultFile(name);
      WriteResultLine("new");
      CommitResultFiles();
      EXPECT_EQ(Contents(Path("victim")), "new\n");
      Put(Path("victim"), "someone's file\n");
    } else {
      EXPECT_EXIT(
          {
            OpenResultFile(name);
            WriteResultLine("new");
            EndRun(0);
          },
          ::testing::ExitedWithCode(kExitFileError), "^Error: cannot open result file \"" + name + "\"" + c.message);
      EXPECT_EQ(Contents(Path("victim")), "someone's file\n");
    }
    struct stat link {};
    EXPECT_TRUE(lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << "the link stays";
    EXPECT_FALSE(Exists(Path("private/new")));
    for (const char* directory : {"", "shared", "theirs", "private"}) {
      EXPECT_EQ(testing::Temporaries(Path(directory)), std::vector<std::string>{}) << directory;
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Records are counted by their leading text, up to the first number; records
// of numbers alone (steps, changes) and empty ones have no kind.  A text that
// holds a dash or digits inside words keeps them.
TEST(RecordCounts, CountEachKindByItsLeadingText) {
  testing::CapturedConsole console;
  const int before = RecordKindCount();
  auto countOf = [](std::string_view text) {
    for (int n = 1; n <= RecordKindCount(); ++n) {
      if (RecordKindAt(n).text == text) return RecordKindAt(n).count;
    }
    return 0L;
  };
  const long kmin = countOf("counted: solution below kmin in Policy for country");
  const long fl = countOf("counted: Error - Capital Stock is negative in Fl, cap =");
  Say("counted: solution below kmin in Policy for country", 1, Array<int, 4>());
  Say("counted: solution below kmin in Policy for country", 2);
  Say("counted: Error - Capital Stock is negative in Fl, cap = ", -0.5);
  Say("counted: Error - Capital Stock is negative in Fl, cap = ", std::nan(""));
  Say(1.0e-6, 2.0, -3.0);
  Say(142);
  Say("");
  Say("counted: Make sure the output file -> coeff2.csv <- is closed!");
  EXPECT_EQ(countOf("counted: solution below kmin in Policy for country"), kmin + 2);
  EXPECT_EQ(countOf("counted: Error - Capital Stock is negative in Fl, cap ="), fl + 2);
  EXPECT_EQ(countOf("counted: Make sure the output file -> coeff2.csv <- is closed!"), 1);
  EXPECT_LE(RecordKindCount(), before + 3) << "numbers alone and empty records have no kind";
}

}  // namespace
}  // namespace twocountry
