// Solved runs in scratch directories, for the tests of the analysis program:
// the program of this build (TWOCOUNTRY_PATH) from the committed guess
// (COMMITTED_GUESS_PATH), both defined for the test program that includes this.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "program/LoadedRun.h"
#include "tests/TestSupport.h"

namespace twocountry::testing {

// A default run takes about 0.3 s and its analysis 0.1 s; the limit allows a loaded machine.
constexpr auto kRunLimit = std::chrono::seconds(120);

inline ProgramRun RunOf(const char* program, const std::filesystem::path& dir,
                        const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, dir, kRunLimit);
}

// A solved run in a scratch directory: the committed guess, the parameter
// file `params` when given, the options.
class SolvedRun {
 public:
  SolvedRun(const std::string& name, const std::string& params, const std::vector<std::string>& options)
      : dir_(name) {
    Put(dir_ / "initguess2.csv", Slurp(COMMITTED_GUESS_PATH));
    std::vector<std::string> arguments = options;
    if (!params.empty()) {
      Put(dir_ / "params.toml", params);
      arguments.insert(arguments.end(), {"--params", "params.toml"});
    }
    arguments.insert(arguments.end(), {"--on-diagnostic", "stop"});
    const ProgramRun run = RunOf(TWOCOUNTRY_PATH, dir_.path(), arguments);
    EXPECT_TRUE(ExitedWith(run.status, 0)) << run.output;
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string dir() const { return dir_.path().string(); }

 private:
  ScratchDir dir_;
};

// The solved run made the model's state, as the analysis loads it.
inline ::testing::AssertionResult Loaded(const SolvedRun& solved) {
  LoadedRun run;
  std::string message;
  if (LoadRun(solved.dir(), run, message)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << message;
}

}  // namespace twocountry::testing
