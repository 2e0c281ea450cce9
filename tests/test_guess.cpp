// Reading the initial guess: the free-format records, their failures, and
// where they land on the grid.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

// Record r holds (r + 0.25, -r): easy to check wherever it lands.
double Capital(int r) { return r + 0.25; }
double Consumption(int r) { return -r; }

// The reader takes as many records as its table holds: those of a guess of
// the default grid here, 41 points of 2 countries.
constexpr int kRecords = 82;

struct Parsed {
  bool ok;
  std::string message;
  Table<double> records{2, kRecords};
};

Parsed Parse(const std::string& text) {
  Parsed result;
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  char message[512] = "";
  result.ok = ReadGuessRecords(in, "initguess2.csv", result.records, message, sizeof message);
  result.message = message;
  std::fclose(in);
  return result;
}

std::string Records(int count, const char* format) {
  std::string text;
  char line[128];
  for (int r = 1; r <= count; ++r) {
    std::snprintf(line, sizeof line, format, Capital(r), Consumption(r));
    text += line;
  }
  return text;
}

TEST(GuessReader, AcceptsTheFreeFormatLayouts) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"comma separated", Records(82, "%.17g,%.17g\n")},
      {"blanks and comma, trailing comma", Records(82, "  %.17g ,  %.17g ,\n")},
      {"extra numbers skipped", Records(82, "%.17g, %.17g, 7.5, 8\n")},
      {"extra text after the pair skipped", Records(82, "%.17g %.17g note\n")},
      {"one number per line", Records(82, "%.17g\n%.17g\n")},
      {"tabs and CRLF, blank lines", Records(82, "\t%.17g\t%.17g\r\n\r\n")},
      {"byte-order mark", "\xEF\xBB\xBF" + Records(82, "%.17g,%.17g\n")},
      {"text after the last record", Records(82, "%.17g,%.17g\n") + "end of guess, not a number\n"},
      {"no newline at the end", Records(82, "%.17g,%.17g\n").substr(0, Records(82, "%.17g,%.17g\n").size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.text);
    ASSERT_TRUE(p.ok) << p.message;
    for (int r = 1; r <= kRecords; ++r) {
      EXPECT_EQ(p.records(1, r), Capital(r));
      EXPECT_EQ(p.records(2, r), Consumption(r));
    }
  }
}

TEST(GuessReader, NumberForms) {
  std::string text = "+1.5D0 -2.5d-1\n.5 5.\n1E+2,3e-2\n" + Records(79, "%.17g,%.17g\n");
  const Parsed p = Parse(text);
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.records(1, 1), 1.5);
  EXPECT_EQ(p.records(2, 1), -0.25);
  EXPECT_EQ(p.records(1, 2), 0.5);
  EXPECT_EQ(p.records(2, 2), 5.0);
  EXPECT_EQ(p.records(1, 3), 100.0);
  EXPECT_EQ(p.records(2, 3), 0.03);
}

// A number written out in full is read whole, however long: 0.1 with a
// thousand more zeros and digits, and a line just short of the limit.
TEST(GuessReader, LongNumbersAreReadWhole) {
  const std::string tenth = "0.1" + std::string(1000, '0') + "1";
  const std::string padded = std::string(65536 - 8, ' ') + "2.0, 3.0";  // exactly the limit
  const Parsed p = Parse(tenth + ", 1e-310\n" + padded + "\n" + Records(80, "%.17g,%.17g\n"));
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.records(1, 1), 0.1);
  EXPECT_EQ(p.records(2, 1), 1e-310) << "a subnormal number is in range";
  EXPECT_EQ(p.records(1, 2), 2.0);
  EXPECT_EQ(p.records(2, 2), 3.0);
}

TEST(GuessReader, RejectsWithAMessageNamingFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string good = Records(82, "%.17g,%.17g\n");
  const Case cases[] = {
      {"81 records", Records(81, "%.17g,%.17g\n"), "\"initguess2.csv\" ends after 81 of its 82 records"},
      {"empty file", "", "ends after 0 of its 82 records"},
      {"odd number of values", Records(81, "%.17g,%.17g\n") + "1.0\n", "ends after 81 of its 82 records"},
      {"a word", "1.0, 2.0\n3.0, abc\n" + good, "line 2: \"abc\" is not a number (record 2 of 82)"},
      {"exponent without digits", "1.0e, 2.0\n" + good, "line 1: \"1.0e\" is not a number"},
      // Numbers, but beyond what a double holds, either way.
      {"overflow", "1e999, 2.0\n" + good, "line 1: \"1e999\" is out of the range of double-precision numbers"},
      {"underflow", "1.0, -1D-400\n" + good, "\"-1D-400\" is out of the range of double-precision numbers"},
      // No line of a guess is that long; the buffer stays at its size.
      {"endless line", "1.0, 2.0\n" + std::string(70000, ' ') + good, "line 2: longer than 65536 bytes"},
      {"not finite", "nan, inf\n" + good, "\"nan\" is not a number"},
      {"hexadecimal", "0x1p3 1\n" + good, "\"0x1p3\" is not a number"},
      {"control bytes quoted", std::string("1.0 \x1b[2J\n") + good, "\"?[2J\" is not a number"},
      {"null value", "1.0;2.0\n" + good, "\"1.0;2.0\" is not a number"},
      {"NUL byte inside a number", std::string("1.0\0" "2, 3.0\n", 11) + good, "\"1.0?2\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
    EXPECT_NE(p.message.find("initguess2.csv"), std::string::npos);
  }
}

// A disk error part-way through the last record's line: getline hands over
// the part it has, which must not be read as the whole line.
TEST(GuessReader, ReadErrorInsideALineIsNotTakenForItsEnd) {
  struct Source {
    std::string text;
    std::size_t failAt;
    std::size_t at;
  };
  Source source{Records(82, "%.17g,%.17g\n"), 0, 0};
  source.failAt = source.text.size() - 2;  // the last line cut to "82.25,-8"
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    Source& s = *static_cast<Source*>(cookie);
    if (s.at >= s.failAt) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(size, s.failAt - s.at);
    std::memcpy(buffer, s.text.data() + s.at, n);
    s.at += n;
    return static_cast<ssize_t>(n);
  };
  std::FILE* in = fopencookie(&source, "r", io);
  ASSERT_NE(in, nullptr);
  Table<double> records(2, kRecords);
  char message[512] = "";
  EXPECT_FALSE(ReadGuessRecords(in, "initguess2.csv", records, message, sizeof message));
  EXPECT_NE(std::string(message).find("cannot read the initial-guess file \"initguess2.csv\""), std::string::npos)
      << message;
  std::fclose(in);
}

// PolicyInitial in a scratch working directory, on the grid of the default level.
class PolicyInitialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("twocountry-guess-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    lss = 1.0;
    Grid();
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& text) { std::ofstream("initguess2.csv") << text; }

 private:
  std::filesystem::path previous_, dir_;
};

// The same on the grid of the level of the test.
class GuessAtLevel : public PolicyInitialTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    gridLevel = GetParam();
    PolicyInitialTest::SetUp();
  }
  void TearDown() override {
    PolicyInitialTest::TearDown();
    gridLevel = kDefaultLevel;
  }
};

// The dimensions in which point p is off the centre node.
int OffCentre(int p) {
  int count = 0;
  for (int i = 1; i <= States(); ++i) count += PointNode(p, i) != grid.centre;
  return count;
}

// A guess holds a record for each point and country, the country fastest,
// the points by the number of dimensions off the centre, fewest first, each
// group in the order the time iteration solves them.  Each value read tells
// its record, so the test reads where every record landed.
TEST_P(GuessAtLevel, RecordsLandAtTheirPointsInTheGuessOrder) {
  const int count = GuessRecordCount();
  ASSERT_EQ(count, countries * grid.pointCount);
  Write(Records(count, "%.17g,%.17g\n"));
  PolicyInitial();
  std::vector<int> pointOf(count + 1, 0);
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) {
      const int r = static_cast<int>(ycap(p, c));
      ASSERT_TRUE(r >= 1 && r <= count && ycap(p, c) == Capital(r)) << ycap(p, c);
      EXPECT_EQ(ycons(p, c), Consumption(r));
      EXPECT_EQ(ylab(p, c), lss);
      EXPECT_EQ((r - 1) % countries + 1, c) << "record " << r;
      EXPECT_EQ(pointOf[r], 0) << "record " << r << " twice";
      pointOf[r] = p;
    }
  }
  EXPECT_EQ(pointOf[1], kCentrePoint);
  for (int g = 2; g <= grid.pointCount; ++g) {
    const int before = pointOf[countries * (g - 1)], here = pointOf[countries * g];
    EXPECT_EQ(pointOf[countries * g - 1], here) << "the countries of a point together";
    EXPECT_TRUE(OffCentre(before) < OffCentre(here) || (OffCentre(before) == OffCentre(here) && before < here))
        << "place " << g;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, GuessAtLevel, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

// The committed guess's order, at the default level: the centre, the 16
// axis points (dimension by dimension, nodes ascending), the 24 corner points.
TEST_F(PolicyInitialTest, DefaultGuessIsCentreAxisPointsCornerPoints) {
  ASSERT_EQ(GuessRecordCount(), kRecords);
  Write(Records(kRecords, "%.17g,%.17g\n"));
  PolicyInitial();
  auto recordAt = [](std::vector<int> nodes) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      bool here = true;
      for (int i = 1; i <= States(); ++i) here = here && PointNode(p, i) == nodes[i - 1];
      if (here) return static_cast<int>(ycap(p, 1));
    }
    return 0;
  };
  EXPECT_EQ(recordAt({3, 3, 3, 3}), 1);
  EXPECT_EQ(recordAt({1, 3, 3, 3}), 3) << "the first axis point: k1 at its lowest node";
  EXPECT_EQ(recordAt({2, 3, 3, 3}), 5);
  EXPECT_EQ(recordAt({3, 3, 3, 5}), 33) << "the last axis point: z2 at its highest node";
  EXPECT_EQ(recordAt({1, 1, 3, 3}), 35) << "the first corner point: k1 and k2 at their lowest nodes";
  EXPECT_EQ(recordAt({3, 3, 5, 5}), 81) << "the last corner point";
}

TEST_F(PolicyInitialTest, FailuresEndTheRunNamingTheFile) {
  EXPECT_EXIT(PolicyInitial(), ::testing::ExitedWithCode(kExitFileError),
              "cannot open the initial-guess file \"initguess2.csv\": No such file or directory");
  std::filesystem::create_directory("initguess2.csv");
  EXPECT_EXIT(PolicyInitial(), ::testing::ExitedWithCode(kExitFileError),
              "cannot read the initial-guess file \"initguess2.csv\": Is a directory");
  std::filesystem::remove("initguess2.csv");
  Write(Records(81, "%.17g,%.17g\n"));
  EXPECT_EXIT(PolicyInitial(), ::testing::ExitedWithCode(kExitFileError), "ends after 81 of its 82 records");
}

// ---------------------------------------------------------------------------
// The bounded reader that the guess shares with the parameter file and the
// warm start's files: whole inputs read into memory.
struct WholeInput {
  const char* name;
  std::string text;
  std::size_t largest;
  bool read;
  std::string expected;  // the text read, or the fault as "line: why"
};

TEST(InputReader, WholeInputsAreBoundedAndSayWhere) {
  const std::string longest(kLongestInputLine, 'x');
  const WholeInput cases[] = {
      {"a last line without a line feed gets one", "a = 1\nb = 2", 100, true, "a = 1\nb = 2\n"},
      {"carriage returns and NUL bytes are the caller's to judge", std::string("a\r\n\0b\n", 6), 100, true,
       std::string("a\r\n\0b\n", 6)},
      {"a line of the longest length", longest + "\n", 1 << 20, true, longest + "\n"},
      {"a line longer than that names its line", "a\n" + longest + "x\n", 1 << 20, false,
       "2: longer than 65536 bytes"},
      {"an input larger than its bound", "12345\n12345\n", 10, false,
       "0: larger than 10 bytes, more than any such file of the program"},
      {"an input of exactly its bound", "12345\n1234\n", 11, true, "12345\n1234\n"},
      {"an empty input", "", 10, true, ""},
  };
  for (const WholeInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.text;
    std::FILE* in = fmemopen(data.data(), data.size(), "r");
    if (data.empty()) in = fopen("/dev/null", "r");
    ASSERT_NE(in, nullptr);
    std::string text;
    InputFault fault;
    const bool read = ReadInputStream(in, c.largest, text, fault);
    std::fclose(in);
    EXPECT_EQ(read, c.read) << fault.why;
    EXPECT_EQ(read ? text : std::to_string(fault.line) + ": " + fault.why, c.expected);
  }
}

// What a path leads to that is no input: refused at once with the reason.
TEST(InputReader, OpensOnlyWhatHasSomethingToRead) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("twocountry-input-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("loop", dir / "loop");
  std::ofstream(dir / "file") << "1\n";
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string expected;  // the text read, or the fault as "line: why"
  };
  const Case cases[] = {
      {"a regular file", dir / "file", "1\n"},
      {"a device with data, endless", "/dev/zero", "1: longer than 65536 bytes"},
      {"a FIFO with no writer", dir / "fifo", "0: cannot be read: it is not a regular file and has nothing to read"},
      {"a directory", dir, "0: cannot be read: Is a directory"},
      {"a loop of links", dir / "loop", "0: cannot be opened: Too many levels of symbolic links"},
      {"nothing", dir / "missing", "0: cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    InputFault fault;
    const bool read = ReadInputFile(c.path.c_str(), kLargestInput, text, fault);
    EXPECT_EQ(read ? text : std::to_string(fault.line) + ": " + fault.why, c.expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace twocountry
