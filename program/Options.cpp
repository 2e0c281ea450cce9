/*
 * Turns the command line into one RunOptions record and refuses bad values before the run starts.
 * ParseCommandLine binds each option to a field of the record, lets CLI11 parse and check the
 * text, then converts the names of the diagnostic action and the integration rule to their
 * enumerators. ReadableFile and CertifiableTolerance serve it as validators, which return an empty
 * string to accept a value and the message to refuse it. RefusalForCountries stands apart: its
 * answer depends on the number of countries, so RunProgram calls it after the parameter file has
 * been read.
 */
#include "program/Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <CLI/CLI.hpp>

#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "program/Version.h"
#include "runtime/InputFile.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

// A file named on the command line must be a file that can be read now:
// opened as the program's input reader opens it, so that a FIFO with no
// writer is refused here rather than waited for, and the refusal says why.
std::string ReadableFile(const std::string& path) {
  // A failed open is explained in one of two ways: by the text left in `refused`, or, when that is
  // still null, by errno.
  const char* refused = nullptr;
  std::FILE* in = OpenInput(path.c_str(), refused);
  if (in == nullptr && refused == nullptr) return "\"" + path + "\" cannot be opened: " + std::strerror(errno);
  if (in == nullptr) return "\"" + path + "\" cannot be read: " + refused;
  // The open is only a test. Nothing is read here, and the file's reader opens it again by its
  // path.
  std::fclose(in);
  return "";
}

// The precise iteration's tolerance: a certified distance it can reach.  A
// step's relative changes do not fall below rounding noise, about 1e-14, and
// the distance certified from them is that times contraction / (1 -
// contraction), so much below 1e-12 no run can certify.
constexpr double kLeastTolerance = 1e-12;
std::string CertifiableTolerance(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // `end == text.c_str()` catches text with no number in it, and `*end` catches anything left
  // after one, as in "1e-10x". The range is written as a negated "inside" test so that a NaN, for
  // which both comparisons are false, is refused too.
  if (end == text.c_str() || *end != '\0' || !(value >= kLeastTolerance && value < 1.0)) {
    return "\"" + text + "\" is not a tolerance the precise iteration can certify: give a number from 1e-12 to "
           "below 1 (a relative distance to the fixed point; below 1e-12 the steps' changes are rounding noise)";
  }
  return "";
}

// The nodes per shock of a product Gauss-Hermite rule; 0 for the monomial
// rules, whose nodes grow only with the square of the shocks.
int HermiteNodesPerShock(ShockRuleKind kind) {
  switch (kind) {
    case ShockRuleKind::kHermite3:
      return 3;
    case ShockRuleKind::kHermite5:
      return 5;
    case ShockRuleKind::kHermite7:
      return 7;
    case ShockRuleKind::kHermite9:
      return 9;
    default:
      return 0;
  }
}

}  // namespace

// With k nodes per shock the product rule has k^shocks nodes: hermite9 takes 9^3 = 729 for three
// shocks and 9^6 = 531441 for six, both allowed, but 9^7 = 4782969 for seven, which is refused.
std::string RefusalForCountries(const RunOptions& options) {
  const int perShock = HermiteNodesPerShock(options.integrationRule);
  if (perShock == 0) return "";
  long long nodes = 1;
  // The product stops growing once it passes the limit, so it stays below 9 times
  // kLargestRuleNodes and cannot overflow, however many shocks there are.
  for (int s = 1; s <= Shocks() && nodes <= kLargestRuleNodes; ++s) nodes *= perShock;
  if (nodes <= kLargestRuleNodes) return "";
  return "Error: --integration-rule " + options.integrationRuleName + " for " + std::to_string(countries) +
         " countries would take " + std::to_string(perShock) + "^" + std::to_string(Shocks()) +
         " nodes at every grid point, more than " + std::to_string(kLargestRuleNodes) +
         ": choose monomial5, monomial3 or a Gauss-Hermite rule of fewer nodes per shock";
}

// The map is built at the first call and lives to the end of the program, so callers may keep the
// reference.
const std::map<std::string, ShockRuleKind>& ShockRuleNames() {
  static const std::map<std::string, ShockRuleKind> names = {{"monomial5", ShockRuleKind::kMonomial5},
                                                             {"monomial3", ShockRuleKind::kMonomial3},
                                                             {"hermite3", ShockRuleKind::kHermite3},
                                                             {"hermite5", ShockRuleKind::kHermite5},
                                                             {"hermite7", ShockRuleKind::kHermite7},
                                                             {"hermite9", ShockRuleKind::kHermite9}};
  return names;
}

// The defaults are set before parsing, and an option left out keeps its field's default. Fields
// are bound by reference, so `options` must stay in place until the parse is done.
RunOptions ParseCommandLine(int argc, char** argv, const char* program, bool statisticalTest) {
  RunOptions options;
  options.program = program;
  options.statisticalTest = statisticalTest;
  for (int a = 1; a < argc; ++a) options.arguments.emplace_back(argv[a]);

  CLI::App app("Global solution of a two-country stochastic growth model by time iteration on a\n"
               "sparse Chebyshev grid, with its accuracy checks and result files.",
               program);
  app.set_version_flag("--version", std::string(program) + " " + TWOCOUNTRY_VERSION);
  app.add_option("--guess", options.guess, std::string("initial-guess file (default ") + kGuessFile + ")")
      ->check(CLI::Validator(ReadableFile, ""))
      ->type_name("FILE");
  app.add_option("--dir", options.dir,
                 "directory of the result files and the run record, created if missing (default: here)")
      ->type_name("DIR");
  app.add_option("--params", options.params, "parameter file (TOML); default: the built-in calibration")
      ->check(CLI::Validator(ReadableFile, ""))
      ->type_name("FILE");
  app.add_flag("--statistical-test", options.statisticalTest,
               "run the statistical test over 200 simulated samples after the second accuracy check");
  // The range is checked only on a value that is given, so 0 keeps its meaning of "not given" and
  // cannot be typed.
  app.add_option("--threads", options.threads,
                 "threads of the solve and the accuracy checks (default: the machine's cores); the results "
                 "do not depend on it")
      ->check(CLI::Range(1, kMaxThreads))
      ->type_name("N");
  AddDiagnosticOption(app, options.onDiagnosticName);
  // `excludes` looks its option up by name at once, so --guess must already have been added; the
  // same holds for --precise and the `needs` of the tolerance below.
  app.add_option("--warm-start", options.warmStart,
                 "start from the solution of an earlier run in DIR (its coeff2.csv and run.json)")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR")
      ->excludes("--guess");
  app.add_flag("--precise", options.precise,
               "solve every small system by Newton's method to rounding level and iterate, accelerated, to a "
               "certified distance from the fixed point");
  app.add_option("--fixed-point-tolerance", options.fixedPointTolerance,
                 "certified distance to the fixed point at which the precise iteration stops (default 1e-10)")
      ->check(CLI::Validator(CertifiableTolerance, ""))
      ->needs("--precise")
      ->type_name("X");
  app.add_flag("--quiet", options.quiet,
               "fold the records of next-period capital outside the box (every step, at the grid's outer "
               "points) into one count per step");
  const std::map<std::string, ShockRuleKind>& rules = ShockRuleNames();
  // Membership is tested against the map's own keys, so a name that passes here is found by the
  // `at` after the parse, as is the default, monomial5.
  app.add_option("--integration-rule", options.integrationRuleName,
                 "rule of the expectations over next period's shocks in the solve and the accuracy checks: "
                 "monomial5 (default; 19 nodes, degree 5), monomial3 (6 nodes, degree 3), hermite3, hermite5, "
                 "hermite7 or hermite9 (Gauss-Hermite with 3, 5, 7 or 9 nodes per shock: 27, 125, 343 or 729 "
                 "nodes)")
      ->check(CLI::IsMember(rules))
      ->type_name("NAME");
  // Another level does not set `options.precise`; the field stays as given, and RunProgram
  // combines the two when it sets the mode.
  app.add_option("--level", options.level,
                 "level L of the sparse grid, 2^L + 1 nodes per dimension (default 2: 41 points; 1: 9, 3: 137, "
                 "4: 401, 5: 1105, 6: 2929); a level other than 2 runs the precise mode, whose solver settings "
                 "hold at every level")
      ->check(CLI::Range(1, kLargestLevel))
      ->type_name("L");
  // CLI::Success, thrown for --help and --version, derives from CLI::ParseError and so must be
  // caught first; otherwise a request for help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    std::exit(app.exit(done));
  } catch (const CLI::ParseError& error) {
    // The message is printed here rather than by `app.exit`, so that every parse error ends with
    // kExitUsage instead of CLI11's own exit codes.
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    std::exit(kExitUsage);
  }
  // This has to follow the parse, since the environment's count matters only when --threads was
  // not given.
  CheckEnvironmentThreadCount(program, options.threads);
  options.onDiagnostic = DiagnosticActionNamed(options.onDiagnosticName);
  options.integrationRule = rules.at(options.integrationRuleName);
  return options;
}

// Only the text is stored, in `name`, which must outlive the parse; DiagnosticActionNamed converts
// it afterwards.
void AddDiagnosticOption(CLI::App& app, std::string& name) {
  app.add_option("--on-diagnostic", name,
                 "at a diagnostic: pause for the operator (default), continue, or stop with exit status 4")
      ->check(CLI::IsMember({"pause", "continue", "stop"}))
      ->type_name("ACTION");
}

// `at` throws on an unknown name, so `name` must have passed the check of AddDiagnosticOption or
// be its default. An action added to one list must be added to the other.
DiagnosticAction DiagnosticActionNamed(const std::string& name) {
  const std::map<std::string, DiagnosticAction> actions = {{"pause", DiagnosticAction::kPause},
                                                           {"continue", DiagnosticAction::kContinue},
                                                           {"stop", DiagnosticAction::kStop}};
  return actions.at(name);
}

void CheckEnvironmentThreadCount(const char* program, int given) {
  if (given == 0 && ThreadCount() > kMaxThreads) {
    std::fprintf(stderr, "%s: OMP_NUM_THREADS: Value %d not in range 1 to %d\n", program, ThreadCount(), kMaxThreads);
    std::exit(kExitUsage);
  }
}

}  // namespace twocountry
