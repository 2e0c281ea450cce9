// The Python module twocountry: a finished run loaded back, its policies and
// allocation at any states, and its analysis (the simulated path, its
// moments, the impulse responses, the accuracy on the ergodic set) with the
// numbers of twocountry-analyze's files.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisFiles.h"
#include "analysis/EconomyPath.h"
#include "analysis/ErgodicAccuracy.h"
#include "analysis/Moments.h"
#include "analysis/Responses.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "program/Options.h"
#include "program/ParamFile.h"
#include "python/LibraryAccess.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"

namespace py = pybind11;

namespace twocountry {

namespace {

using StateRows = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Doubles = py::array_t<double>;

// The states of an (n x 2N) array, or of one state (2N), of N countries: their count.
py::ssize_t StateCount(const StateRows& states, int n) {
  // With two countries an array of shape (4) is one state and (5, 4) is five. Shape (1, 4) also
  // counts as one state but remains two-dimensional, and (0, 4) passes with a count of zero, for
  // which the loop over states does nothing.
  const bool one = states.ndim() == 1 && states.shape(0) == 2 * n;
  const bool many = states.ndim() == 2 && states.shape(1) == 2 * n;
  if (!one && !many) {
    throw py::value_error("states must be an array of shape (n, " + std::to_string(2 * n) +
                          "): the capital of each country, then its log technology");
  }
  return one ? 1 : states.shape(0);
}

// The result of `count` states of N countries, 3N numbers each (next-period
// capital, consumption and labour of each country), shaped as the states
// were given.
Doubles ChoicesFor(const StateRows& states, py::ssize_t count, int n) {
  // The number of dimensions alone decides here, so the shape must have gone through StateCount
  // first. A single state gives a flat array of 3N numbers, while a (1, 2N) input gives (1, 3N).
  if (states.ndim() == 1) return Doubles(3 * n);
  return Doubles({count, static_cast<py::ssize_t>(3 * n)});
}

// The choices at each state by a Choose, made once the solution is current
// and applied state by state, the interpreter released.
template <typename Choose>
Doubles EachState(const Solution& solution, const StateRows& states) {
  // The count comes from the solution itself because the global one may still belong to another
  // run: this solution becomes current only when the LibraryCall below is made.
  const int countryCount = solution.run.state.countries;
  const py::ssize_t n = StateCount(states, countryCount);
  Doubles result = ChoicesFor(states, n, countryCount);
  // StateRows asks for doubles in C order, so an integer, strided or column-ordered input arrives
  // as a converted contiguous copy and the plain row arithmetic below holds. Both pointers are
  // taken while the interpreter is still held.
  const double* in = states.data();
  double* out = result.mutable_data();
  {
    // The interpreter is let go before the wait for the library: a thread that waited with it held
    // would block a call that owns the library and needs the interpreter to build its result. At
    // the closing brace the order reverses, with the library freed first and the interpreter taken
    // back after it.
    py::gil_scoped_release released;
    const LibraryCall call(solution);
    // Must follow the LibraryCall, since PolicyChoices builds its table from the global grid,
    // which has to be this solution's by then.
    Choose choose;
    for (py::ssize_t i = 0; i < n; ++i) {
      double state[kMaxStates];
      // Rows are 2N numbers in and 3N out. With two countries, state i = 3 is read from index 12
      // and its choices are written from index 18.
      for (int d = 0; d < States(); ++d) state[d] = in[i * States() + d];
      choose(state, out + i * Policies());
      // Checked between states, outside any solver, where an exception may unwind. The first state
      // that meets a diagnostic ends the whole call, and the rows already filled are dropped with
      // the result.
      StopAtDiagnostic();
    }
  }
  return result;
}

// The fitted policies at a state.
struct PolicyChoices {
  // Built once and filled anew for each state. It depends on the grid of the solution current at
  // construction, so an object must not be kept for a call on another solution.
  StateTable table{grid};
  void operator()(const double (&state)[kMaxStates], double* choices) {
    TabulateModelState(state, table);
    // The local array has room for the largest model; only the Policies() numbers of this one are
    // copied, so a row cannot spill into the next.
    double values[kMaxPolicies];
    EveryPolicyAt(table, values);
    for (int v = 0; v < Policies(); ++v) choices[v] = values[v];
  }
};

// The simulation's allocation at a state.
struct AllocationChoices {
  void operator()(const double (&state)[kMaxStates], double* choices) const {
    // The allocation's arrays count from 0 while c counts from 1. With two countries the capitals
    // go to places 0 and 1, consumption to 2 and 3, labour to 4 and 5, the same layout as the
    // policies.
    const Allocation a = SolveAllocation(state);
    for (int c = 1; c <= countries; ++c) {
      choices[c - 1] = a.capNext[c - 1];
      choices[countries + c - 1] = a.cons[c - 1];
      choices[2 * countries + c - 1] = a.lab[c - 1];
    }
  }
};

// Callers run this before they take the library, so bad settings raise ValueError at once instead
// of after a wait for another thread's call.
void CheckPath(const PathSettings& settings) {
  if (settings.periods < 1) throw py::value_error("periods must be 1 or more");
  if (settings.burn < 0) throw py::value_error("burn must be 0 or more");
  if (settings.seed < 1) throw py::value_error("seed must be 1 or more (the seed of the normal generator)");
}

// The path, stopped at the end of the batch of periods a diagnostic was met
// in; the caller holds the library.
EconomyPath Simulate(const PathSettings& settings) {
  // The callback ignores its two arguments and serves only as a place to stop. The check after it
  // catches a diagnostic noted once the last callback had run, so a path is returned only if none
  // was met.
  EconomyPath path = SimulateEconomy(settings, [](long, long) { StopAtDiagnostic(); });
  StopAtDiagnostic();
  return path;
}

// The measured periods 1..count.
py::array_t<long> Periods(int count) {
  // Creates a Python object, so the interpreter must be held, as for the other array builders
  // below.
  py::array_t<long> periods(count);
  for (int t = 1; t <= count; ++t) periods.mutable_at(t - 1) = t;
  return periods;
}

// Goes through numpy.array so that numpy picks the string width from the longest text; ArrayOf
// cannot take strings, as it needs a plain numeric element type.
py::array Strings(const std::vector<std::string>& texts) { return py::module_::import("numpy").attr("array")(texts); }

template <typename T>
py::array_t<T> ArrayOf(const std::vector<T>& values) {
  // No owner is passed with the pointer, so pybind11 copies the values and the vector may go away
  // afterwards.
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// One response of N countries as an array (variable, country, period).
Doubles ResponseArray(const Response& response, int n, int horizon) {
  // Response counts variables, countries and periods from 1 and the array from 0: variable 1,
  // country 2, period 3 lands at [0, 1, 2].
  Doubles array({kResponseVariables, n, horizon});
  for (int v = 1; v <= kResponseVariables; ++v) {
    for (int c = 1; c <= n; ++c) {
      for (int t = 1; t <= horizon; ++t) array.mutable_at(v - 1, c - 1, t - 1) = response(v, c)(t);
    }
  }
  return array;
}

NamedRule RuleNamed(const std::string& name) {
  const auto& names = ShockRuleNames();
  const auto found = names.find(name);
  // The name must match a key exactly; an unknown one becomes a ValueError that quotes it.
  if (found == names.end()) throw py::value_error("no shock rule is named \"" + name + "\"");
  return {found->second, name};
}

// The log10 errors of accuracy_path.csv: period, then each series.
py::dict AccuracyPath(const RuleAccuracy& own) {
  // The length is taken from the error table and not from the requested periods, so the period
  // column and the series have the same length.
  const int periods = own.errors.rows();
  py::dict path;
  path["period"] = Periods(periods);
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    Doubles log10(periods);
    for (int t = 1; t <= periods; ++t) log10.mutable_at(t - 1) = std::log10(own.errors(t, s));
    path[ErrorSeriesColumn(s).c_str()] = log10;
  }
  return path;
}

// The lines of accuracy.csv, the own rule's first, column by column.
py::dict AccuracySummary(const ErgodicAccuracy& accuracy) {
  std::vector<std::string> error, rule;
  std::vector<int> country, periods;
  std::vector<double> mean, median, p99, max;
  // The optional second rule is a null pointer when absent and is skipped. When present its lines
  // follow the own rule's, so with S series they start at index S of each column.
  for (const RuleAccuracy* measured : {&accuracy.own, accuracy.second ? &*accuracy.second : nullptr}) {
    if (measured == nullptr) continue;
    for (int s = 1; s <= ErrorSeriesCount(); ++s) {
      // One pass adds one element to all eight vectors, which keeps the columns aligned; a new
      // column needs its push here as well as its entry in the dict below.
      const Log10Summary& m = measured->summary(s);
      error.emplace_back(ErrorSeriesAt(s).error);
      country.push_back(ErrorSeriesAt(s).country);
      rule.push_back(measured->rule);
      periods.push_back(measured->errors.rows());
      mean.push_back(m.mean);
      median.push_back(m.median);
      p99.push_back(m.p99);
      max.push_back(m.max);
    }
  }
  py::dict summary;
  summary["error"] = Strings(error);
  summary["country"] = ArrayOf(country);
  summary["rule"] = Strings(rule);
  summary["periods"] = ArrayOf(periods);
  summary["mean_log10"] = ArrayOf(mean);
  summary["median_log10"] = ArrayOf(median);
  summary["p99_log10"] = ArrayOf(p99);
  summary["max_log10"] = ArrayOf(max);
  return summary;
}

// Each call holds the library, its solution current, until its result is
// built: the result's shapes and names follow that solution's countries.
class PySolution {
 public:
  explicit PySolution(const std::string& dir) : solution_(LoadSolution(dir)) {}

  Doubles Policy(const StateRows& states) const { return EachState<PolicyChoices>(*solution_, states); }
  Doubles Allocation(const StateRows& states) const { return EachState<AllocationChoices>(*solution_, states); }

  py::dict SimulateColumns(int periods, int burn, int seed) const {
    // The settings are filled by position, so the order periods, burn, seed must match the struct;
    // all three are integers here and a swap would compile.
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    py::gil_scoped_release released;
    const LibraryCall call(*solution_);
    const EconomyPath path = Simulate(settings);
    // Python objects may be made only from here on. The guards end in reverse order: this one
    // gives the interpreter up, the library is freed, and the outer guard takes the interpreter
    // back for the return.
    const py::gil_scoped_acquire acquired;
    py::dict result;
    result["period"] = Periods(periods);
    for (const SimulationColumn& column : SimulationColumns()) {
      Doubles values(periods);
      double* out = values.mutable_data();
      for (int t = 1; t <= periods; ++t) out[t - 1] = ColumnValue(path, column, t);
      result[column.name.c_str()] = values;
    }
    return result;
  }

  py::dict MomentsColumns(int periods, int burn, int seed, double hp) const {
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with negative values.
    if (!(hp >= 0.0)) throw py::value_error("hp must be 0 or more (0: log levels, not filtered)");
    py::gil_scoped_release released;
    const LibraryCall call(*solution_);
    const CycleMoments moments = BusinessCycleMoments(Simulate(settings), hp);
    const py::gil_scoped_acquire acquired;
    std::vector<std::string> variable, transform;
    std::vector<int> country;
    // One inner vector per moment, each growing by one element per row. The size is asked for
    // after the library is taken because the moments include correlations with each country, whose
    // number belongs to the current solution.
    std::vector<std::vector<double>> numbers(MomentsPerVariable());
    // Countries run fastest: variable v and country c give row (v - 1) * N + c - 1, so with two
    // countries the second variable starts at row 2.
    for (int v = 1; v <= kCycleVariables; ++v) {
      for (int c = 1; c <= countries; ++c) {
        variable.emplace_back(CycleVariableName(kCycleVariableOrder[v - 1]));
        country.push_back(c);
        transform.emplace_back(MomentTransform(kCycleVariableOrder[v - 1], hp));
        for (int m = 1; m <= MomentsPerVariable(); ++m) numbers[m - 1].push_back(MomentValue(moments.moments(v, c), m));
      }
    }
    py::dict result;
    result["variable"] = Strings(variable);
    result["country"] = ArrayOf(country);
    result["transform"] = Strings(transform);
    for (int m = 1; m <= MomentsPerVariable(); ++m) result[MomentName(m).c_str()] = ArrayOf(numbers[m - 1]);
    return result;
  }

  py::dict Irf(int periods, int burn, int seed, double shockSize, int horizon, int histories) const {
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    // Only infinities and NaN are refused; zero and negative sizes pass, a negative one being a
    // shock downwards.
    if (!std::isfinite(shockSize)) throw py::value_error("shock_size must be a finite number of standard deviations");
    if (horizon < 1) throw py::value_error("horizon must be 1 or more");
    if (histories < 1) throw py::value_error("histories must be 1 or more");
    const ResponseSettings responseSettings{shockSize, horizon, histories};
    py::gil_scoped_release released;
    const LibraryCall call(*solution_);
    const ImpulseResponses responses = ComputeResponses(Simulate(settings), settings, responseSettings);
    // The responses are computed after Simulate made its last check, so a diagnostic met in the
    // histories would go unnoticed without this one.
    StopAtDiagnostic();
    const py::gil_scoped_acquire acquired;
    py::dict result;
    for (int s = 1; s <= Shocks(); ++s) {
      const ShockResponse& shock = responses.shocks(s);
      py::dict arrays;
      // The global country count is right here because the library is still held; reading it after
      // the call ended could give another run's number.
      arrays["mean"] = ResponseArray(shock.mean, countries, horizon);
      arrays["q05"] = ResponseArray(shock.q05, countries, horizon);
      arrays["q95"] = ResponseArray(shock.q95, countries, horizon);
      arrays["steady_state"] = ResponseArray(shock.steadyState, countries, horizon);
      result[ShockName(s).c_str()] = arrays;
    }
    return result;
  }

  py::dict EulerErrors(int periods, int burn, int seed, const std::optional<std::string>& rule) const {
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    // Both fields come from the loaded run, not from global state, so they can be read before the
    // library is taken.
    const NamedRule own{solution_->run.state.rule, solution_->run.integrationRule};
    std::optional<NamedRule> second;
    // Looked up before the simulation so that a misspelled rule fails at once and not after the
    // whole path has been computed.
    if (rule) second = RuleNamed(*rule);
    py::gil_scoped_release released;
    const LibraryCall call(*solution_);
    const ErgodicAccuracy accuracy = MeasureErgodicAccuracy(Simulate(settings), own, second);
    // Covers the error measurement, which runs after the checks inside Simulate.
    StopAtDiagnostic();
    const py::gil_scoped_acquire acquired;
    py::dict result;
    result["path"] = AccuracyPath(accuracy.own);
    result["summary"] = AccuracySummary(accuracy);
    return result;
  }

  // These getters and the two methods after them read only what the loaded run keeps for itself,
  // so they neither wait for the library nor make the solution current.
  int Countries() const { return solution_->run.state.countries; }
  std::string Directory() const { return solution_->dir; }
  int Level() const { return solution_->run.level; }
  std::string Mode() const { return solution_->run.precise ? "precise" : "default"; }
  std::string Rule() const { return solution_->run.integrationRule; }
  bool Converged() const { return solution_->run.converged; }

  Doubles Box() const {
    const py::ssize_t states = static_cast<py::ssize_t>(solution_->box.size());
    Doubles box({states, py::ssize_t{2}});
    for (py::ssize_t d = 0; d < states; ++d) {
      box.mutable_at(d, 0) = solution_->box[d].lo;
      box.mutable_at(d, 1) = solution_->box[d].hi;
    }
    return box;
  }

  // As the run's record gives them: two countries by their tables'
  // "country1.KEY", "country2.KEY"; any other number as "countries" and one
  // list "country.KEY" of the countries' values.
  py::dict Parameters() const {
    // The values saved with the run are used, not the global calibration, which may be another
    // solution's at this moment.
    const RunModelState& state = solution_->run.state;
    py::dict parameters;
    if (state.countries != 2) parameters["countries"] = state.countries;
    const ParameterKey* keys = ParameterKeys();
    for (int k = 0; k < kParameterKeys; ++k) {
      const ParameterKey& key = keys[k];
      // A key with country 0 is shared by the countries, and its value sits at the key's own place
      // k in the table. Other keys find theirs by countryKey and country: country 2 reads element
      // 1 of its row.
      if (key.country == 0) {
        parameters[key.name] = state.parameters[k];
      } else if (state.countries == 2) {
        // Here each country's key gives one number under the table's own name.
        parameters[key.name] = state.country[key.countryKey][key.country - 1];
      } else if (key.country == 1) {
        // For other numbers of countries the key of country 1 stands for the whole row and yields
        // one list of N values. A key of country 2 matches no branch, so the list is not written
        // twice.
        const double* values = state.country[key.countryKey];
        parameters[("country." + std::string(CountryKeys()[key.countryKey].name)).c_str()] =
            std::vector<double>(values, values + state.countries);
      }
    }
    return parameters;
  }

 private:
  // Shared and const: copies of a PySolution refer to the same loaded run, and none of them can
  // change it.
  std::shared_ptr<const Solution> solution_;
};

}  // namespace

}  // namespace twocountry

// The first argument must equal the name Python imports, since it forms the name of the module's
// init function.
PYBIND11_MODULE(twocountry, m) {
  using twocountry::PySolution;
  m.doc() =
      "A finished run of the multi-country growth model read back from its directory: the fitted policies and\n"
      "the allocation at any states, and the analysis of twocountry-analyze (a simulated path and its\n"
      "business-cycle moments), with the same numbers.  The model is global state of the library: calls of\n"
      "different solutions take turns, each with its own calibration and policies.";
  // Based on RuntimeError, so a caller who catches that gets both diagnostics and refused
  // directories, while catching DiagnosticError separates the two. Unregistered, it would arrive
  // as a plain RuntimeError.
  py::register_exception<twocountry::DiagnosticError>(m, "DiagnosticError", PyExc_RuntimeError);

  // No constructor is bound, so Python code gets a Solution from load and cannot create an empty
  // one.
  py::class_<PySolution>(m, "Solution",
                         "A run loaded by twocountry.load.  States are rows (k_1 .. k_N, z_1 .. z_N): the capital\n"
                         "of each country, then its log technology.  A diagnostic of the library in a call raises\n"
                         "twocountry.DiagnosticError with its message.")
      .def("policy", &PySolution::Policy, py::arg("states"),
           "The fitted policies at states (n x 2N, or one state of 2N): an n x 3N array of next-period\n"
           "capital, consumption and labour of each country (k'_1 .. k'_N, c_1 .. c_N, l_1 .. l_N).")
      .def("allocation", &PySolution::Allocation, py::arg("states"),
           "The allocation the simulation takes at states (n x 2N), laid out as policy's: next-period capital\n"
           "and country 1's consumption from the policies, the rest from the static conditions.")
      .def("simulate", &PySolution::SimulateColumns, py::arg("periods") = 10000, py::arg("burn") = 1000,
           py::arg("seed") = 1,
           "The simulated path of simulation.csv as a dict of arrays, one per column of the file (period,\n"
           "capital_1 .., technology_1 .., ..., world_net_exports), one element per measured period.")
      .def("moments", &PySolution::MomentsColumns, py::arg("periods") = 10000, py::arg("burn") = 1000,
           py::arg("seed") = 1, py::arg("hp") = 1600.0,
           "The business-cycle moments of moments.csv as a dict of arrays, one per column of the file\n"
           "(variable, country, transform, std_percent, relative_to_output, autocorrelation,\n"
           "correlation_with_output, correlation_with_country_1 ..), one element per row: the variables\n"
           "output, consumption, investment, net_exports, labour, technology in turn, each for countries 1..N.\n"
           "hp is the Hodrick-Prescott lambda; 0 takes log levels, not filtered.")
      .def("irf", &PySolution::Irf, py::arg("periods") = 10000, py::arg("burn") = 1000, py::arg("seed") = 1,
           py::arg("shock_size") = 1.0, py::arg("horizon") = 40, py::arg("histories") = 1000,
           "The impulse responses of irf_<shock>.csv from histories that start on the simulated path of\n"
           "periods, burn and seed: a dict by shock name (country1 .. countryN, common) of dicts of arrays\n"
           "mean, q05, q95 and steady_state, each of shape (variable, country, period) with the variables\n"
           "of twocountry.response_variables and the periods 1..horizon (1: the impact period).  shock_size\n"
           "is in standard deviations of the innovation.  The histories run on twocountry.threads() threads.")
      .def("euler_errors", &PySolution::EulerErrors, py::arg("periods") = 10000, py::arg("burn") = 1000,
           py::arg("seed") = 1, py::arg("rule") = py::none(),
           "The accuracy on the ergodic set: the second accuracy check's errors at each period of the\n"
           "simulated path.  A dict: 'path', the log10 errors of accuracy_path.csv with the run's own rule\n"
           "(period, euler_1 .., risk_sharing_2 .., labour_1 .., resources: one element per period, an exact 0\n"
           "as -inf); 'summary', the lines of accuracy.csv column by column (error, country, rule, periods,\n"
           "mean_log10, median_log10, p99_log10, max_log10), the run's rule first, then `rule` (a second\n"
           "rule for the expectations, e.g. 'hermite5') when given.  The periods run on the threads.")
      .def_property_readonly("countries", &PySolution::Countries, "The number of countries N of the run.")
      .def_property_readonly("directory", &PySolution::Directory, "The run's directory.")
      .def_property_readonly("level", &PySolution::Level, "The level of the run's sparse grid.")
      .def_property_readonly("mode", &PySolution::Mode, "'default' or 'precise'.")
      .def_property_readonly("integration_rule", &PySolution::Rule, "The run's rule for the expectations.")
      .def_property_readonly("converged", &PySolution::Converged, "Whether the run's time iteration converged.")
      .def_property_readonly("box", &PySolution::Box,
                             "The approximation's box: a 2N x 2 array of the lower and upper bound of each state.")
      .def_property_readonly("parameters", &PySolution::Parameters,
                             "The calibration: a dict of the parameter file's keys and the run's values.");

  // Filled once at import, in the order of the first axis of the irf arrays, so a name's position
  // is the index to use there. It is stored as a tuple so that callers cannot alter it in place.
  std::vector<std::string> variables;
  for (int v = 1; v <= twocountry::kResponseVariables; ++v) variables.emplace_back(twocountry::ResponseVariableName(v));
  m.attr("response_variables") = py::tuple(py::cast(variables));
  m.def(
      "threads", [] { return twocountry::ThreadCount(); },
      "The threads of the responses' histories and the accuracy's periods (default: the machine's cores, or\n"
      "OMP_NUM_THREADS); the numbers do not depend on it.");
  m.def(
      "set_threads",
      [](int n) {
        // Checked before the library is asked for, so a bad number raises ValueError without a
        // wait and leaves the setting as it was.
        if (n < 1 || n > twocountry::kMaxThreads) {
          throw py::value_error("threads must be 1 to " + std::to_string(twocountry::kMaxThreads));
        }
        // SetLibraryThreads waits for a running call to finish, and that call may need the
        // interpreter to do so. The new number therefore applies from the next call on, not in the
        // middle of one.
        const py::gil_scoped_release released;
        twocountry::SetLibraryThreads(n);
      },
      py::arg("n"), "Sets the number of threads.");
  m.def(
      "load", [](const std::string& dir) { return PySolution(dir); }, py::arg("dir"),
      "The finished run in dir (its run.json and coeff2.csv).  A directory that holds no such run raises\n"
      "RuntimeError with the reason.");
}
