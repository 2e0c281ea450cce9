// Shared helpers of the tests: the operator replaced by a counter of pauses,
// a closeness check that prints both numbers in full on failure, and what the
// tests of the whole program need: child processes under a time limit and
// scratch working directories.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace twocountry::testing {

// Installs a pause handler that only counts, for the lifetime of the object.
class CountedPauses {
 public:
  CountedPauses();
  ~CountedPauses();
  // Pauses seen since construction or the last Take, and start counting anew.
  int Take();
};

// Captures what the code under test writes on standard output.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  std::string Take();  // everything written since construction or the last Take
};

// The spacing of doubles at 1: the unit of the tolerances that count roundings.
constexpr double kEps = 2.220446049250313e-16;

// |actual - expected| <= tol * max(1, |expected|): relative for large values,
// absolute near zero.
::testing::AssertionResult Close(double actual, double expected, double tol);

// A child process started from argv (in `workdir` when given), with the
// descriptor `input` as its standard input and its standard output and error
// on a pipe read here.  It dies with the test; it is killed, and the check
// fails, when it has not finished within `limit` times the build's slowdown
// (TWOCOUNTRY_TEST_SLOWDOWN, tests/CMakeLists.txt: more than 1 in the
// sanitizer build).  With `user` given, the
// child runs as that user (and the user's group): a test running as root
// can so meet permission bits the way everyone else does.  A child that
// cannot switch exits with kCannotSwitchUser before running anything.  With
// `console` given, the child's standard output is that descriptor (or closed,
// kClosedConsole) and only its standard error comes through the pipe.  The
// child starts with the default action of every signal the tests meet.
class Child {
 public:
  static constexpr uid_t kSameUser = static_cast<uid_t>(-1);
  static constexpr int kCannotSwitchUser = 125;
  static constexpr int kPipedConsole = -1;
  static constexpr int kClosedConsole = -2;

  Child(const std::vector<std::string>& argv, int input, std::chrono::seconds limit,
        const std::string& workdir = "", uid_t user = kSameUser, int console = kPipedConsole);
  ~Child();

  bool started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads until the output contains `text`; false at its end or at the deadline.
  bool ReadUntil(const std::string& text);
  // The same, looking only at the output from `from` on; on success `from`
  // is moved past the text found, so that a loop can take repeated texts.
  bool ReadUntil(const std::string& text, std::size_t& from);
  // Reads to the end of the output and waits for the exit; the wait status in
  // `status`.  Kills the child and fails at the deadline.
  ::testing::AssertionResult Finish(int& status);

 private:
  bool ReadSome();
  ::testing::AssertionResult Kill(const char* what);

  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool atEnd_ = false;
  bool reaped_ = false;
  std::string output_;
};

// A whole run of a program (argv[0]) in `dir`, with standard input a socket
// whose other end is closed, so that a pause ends the run instead of waiting;
// killed, and the check failed, after `limit`.
struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and error together
};
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      std::chrono::seconds limit);

bool ExitedWith(int status, int code);

// A variable of the environment of the programs started while the object
// lives; the earlier setting comes back with its end.
class ChildEnvironment {
 public:
  ChildEnvironment(const char* name, const std::string& value);
  ~ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

 private:
  const char* name_;
  bool had_;
  std::string before_;
};

// The thread count of the programs started while the object lives (their
// OMP_NUM_THREADS).
class ChildThreads : public ChildEnvironment {
 public:
  explicit ChildThreads(int count) : ChildEnvironment("OMP_NUM_THREADS", std::to_string(count)) {}
};

// A socket whose other end is closed: as standard input of the program, a
// pause reads the end of input at once and ends the run, so an unexpected
// pause shows in the output instead of waiting for an operator.
int ClosedSocket();

// A whole run of `program` in `workdir` with no operator (standard input a
// ClosedSocket) within `limit`, as `user`: its wait status and its output.
struct Finished {
  int status = -1;
  std::string output;
};
::testing::AssertionResult RunWithoutOperator(const std::string& program, const std::string& workdir,
                                              std::chrono::seconds limit, Finished& run,
                                              uid_t user = Child::kSameUser);

// A fresh empty directory under the temporary directory, removed with
// everything in it when the object goes (write permission given back first).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read), and text cut into
// lines at line feeds (a last line without one still counts).
std::string Slurp(const std::filesystem::path& path);

// Every grid value of the three policies of both countries, in one order,
// and the largest relative difference of two such sets (the entries of the
// corner arrays that no grid point uses are zero in both and left out).
std::vector<double> GridValues();
double RelativeDistance(const std::vector<double>& a, const std::vector<double>& b);

// The output of a run (standard output and error together) without the
// closing summary the program ends with on standard error: it names the
// program and its wall seconds, which differ from run to run.
std::string WithoutClosingSummary(const std::string& output);
std::vector<std::string> Lines(const std::string& text);
void Put(const std::filesystem::path& path, const std::string& text);

// PolicyInitial run on a copy of the guess file `guess`, from a scratch
// working directory: the grid values the time iteration would start from.
void ReadGuessFrom(const std::filesystem::path& guess);

// Whether anything, even a dangling symbolic link, has that name.
bool Occupied(const std::filesystem::path& path);

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::filesystem::path& directory);
// Those of them that are temporary result files (NAME.RANDOM.partial).
std::vector<std::string> Temporaries(const std::filesystem::path& directory);

// A small memory file system mounted on an empty directory for the lifetime
// of the object, so that a test can meet a full device.  Mounting needs root
// and the right to mount; where it fails, mounted() is false and why() says
// why, for the test to skip with.
class SmallDevice {
 public:
  SmallDevice(const std::filesystem::path& at, int kibibytes);
  ~SmallDevice();
  SmallDevice(const SmallDevice&) = delete;
  SmallDevice& operator=(const SmallDevice&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Takes all the room that is left with the file kFiller.
  void Fill() const;
  // Gives `pages` pages of that room back.
  void Free(std::uintmax_t pages) const;
  static constexpr const char* kFiller = "filler";

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The program's 19-node degree-5 rule in 3 dimensions as it used to be built
// from literals: the weights a, b, c and radii r, s stored, the unit vectors
// e_i, the positive axis nodes r e_i, the positive diagonal nodes s e_i + s e_j
// and s e_i - s e_j (i < j), and every node formed as sign * (positive node).
// The nodes in the order of its sum (centre; per axis +, -; per pair i < j
// plus, minus, -plus, -minus), each with its weight.
struct LiteralRuleNode {
  double e[3];
  double weight;
};
std::vector<LiteralRuleNode> LiteralMonomialRule();
// That rule's sum of f as it was written out: the values at all nodes first,
// then sum = 0; sum += a f(centre); per axis sum += b (f(+) + f(-)); per
// diagonal node sum += c f(node).
double LiteralMonomialSum(const std::function<double(const double*)>& f);

// A fixture for code that may pause: no pause is allowed unless the test
// takes it with pauses.Take().
class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(pauses.Take(), 0) << "unexpected pause"; }
  CountedPauses pauses;
};

// N identical countries, each with country 1's built-in parameters (their
// exchange is then a symmetry of the model), the calibration derived and the
// grid built; the mode is the caller's.
void MakeIdenticalCountries(int n);
// The built-in two countries again, the calibration derived and the grid
// built, in the default mode.
void RestoreBuiltInCountries();

// T_n(x) by the three-term recurrence.
inline double ChebyshevT(int n, double x) {
  double previous = 1.0, current = x;
  if (n == 0) return previous;
  for (int k = 2; k <= n; ++k) {
    const double next = 2.0 * x * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

// A policy of a solution.json (`policy` one of its "policies") at `state`,
// read as docs/solution.md says, from the file alone: each state mapped onto
// [-1, 1] by its box, the terms' coefficients times their products of T.
template <typename Json>
double SolutionFileValue(const Json& file, const Json& policy, const double* state) {
  double total = 0.0;
  for (const auto& term : policy["terms"]) {
    double product = term["coefficient"].template get<double>();
    for (std::size_t d = 0; d < file["states"].size(); ++d) {
      const double lo = file["states"][d]["box"][0].template get<double>();
      const double hi = file["states"][d]["box"][1].template get<double>();
      product *= ChebyshevT(term["degrees"][d].template get<int>(), 2.0 * (state[d] - lo) / (hi - lo) - 1.0);
    }
    total += product;
  }
  return total;
}

}  // namespace twocountry::testing
