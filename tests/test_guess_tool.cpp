// The committed initial guess is reproduced by the guess tool.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "approximation/PolicyInitial.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

bool Load(const std::string& path, Array<double, 2, kGuessRecords>& records, std::string& message) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    message = "cannot open " + path;
    return false;
  }
  char text[512] = "";
  const bool ok = ReadGuessRecords(in, path.c_str(), records, text, sizeof text);
  std::fclose(in);
  message = text;
  return ok;
}

// A path for the shell, quoted: the checkout's path may hold blanks.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(GuessTool, ReproducesTheCommittedGuess) {
  const std::string written = ::testing::TempDir() + "initguess2-" + std::to_string(getpid()) + ".csv";
  const std::string command = Quoted(MAKE_GUESS_PATH) + " " + Quoted(written) + " > /dev/null </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Array<double, 2, kGuessRecords> fresh, committed;
  std::string message;
  ASSERT_TRUE(Load(written, fresh, message)) << message;
  ASSERT_TRUE(Load(COMMITTED_GUESS_PATH, committed, message)) << message;
  std::remove(written.c_str());
  for (int r = 1; r <= kGuessRecords; ++r) {
    for (int v = 1; v <= 2; ++v) {
      // The same code on another machine may differ in the last bits of pow
      // and exp, magnified by the numerical derivatives (steps ~1e-5).
      EXPECT_TRUE(testing::Close(fresh(v, r), committed(v, r), 1e-9)) << "record " << r << " value " << v;
    }
  }
  // Next-period capital reverts towards the steady state and consumption rises
  // with own capital: the stable side of the model.
  EXPECT_GT(committed(1, 3), 0.8) << "axis point k1 at its lowest node";
  EXPECT_LT(committed(1, 3), 1.0);
  EXPECT_LT(committed(2, 3), committed(2, 1));
}

// The default parameter file is the built-in calibration: the tool writes the
// same bytes with it as without it; another calibration has a guess of its own.
TEST(GuessTool, WritesTheSameGuessFromTheDefaultParameterFile) {
  const std::string stem = ::testing::TempDir() + "initguess2-" + std::to_string(getpid());
  const std::string plain = stem + "-plain.csv", given = stem + "-given.csv", other = stem + "-other.csv";
  const std::string otherParams = stem + "-kappa.toml";
  std::string text = testing::Slurp(DEFAULT_PARAMS_PATH);
  text.replace(text.find("adjustment_cost = 0.5"), 21, "adjustment_cost = 2.0");
  testing::Put(otherParams, text);
  const std::string tool = Quoted(MAKE_GUESS_PATH);
  const std::string quiet = " > /dev/null </dev/null";
  ASSERT_EQ(std::system((tool + " " + Quoted(plain) + quiet).c_str()), 0);
  ASSERT_EQ(std::system((tool + " --params " + Quoted(DEFAULT_PARAMS_PATH) + " " + Quoted(given) + quiet).c_str()), 0);
  ASSERT_EQ(std::system((tool + " --params " + Quoted(otherParams) + " " + Quoted(other) + quiet).c_str()), 0);
  EXPECT_EQ(testing::Slurp(given), testing::Slurp(plain));
  EXPECT_NE(testing::Slurp(other), testing::Slurp(plain));
  for (const std::string& f : {plain, given, other, otherParams}) std::remove(f.c_str());
}

}  // namespace
}  // namespace twocountry
