// The Python module twocountry: a finished run loaded back, its policies and
// allocation at any states, and its analysis (simulation, moments), with the
// numbers of twocountry-analyze.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "analysis/AnalysisFiles.h"
#include "analysis/EconomyPath.h"
#include "analysis/Moments.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "program/ParamFile.h"
#include "python/LibraryAccess.h"
#include "solution/Allocation.h"

namespace py = pybind11;

namespace twocountry {

namespace {

using States = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Doubles = py::array_t<double>;

constexpr int kChoices = kPolicies;  // next-period capital, consumption, labour of each country

// The states of an (n x kStates) array, or of one state (kStates): their count.
py::ssize_t StateCount(const States& states) {
  const bool one = states.ndim() == 1 && states.shape(0) == kStates;
  const bool many = states.ndim() == 2 && states.shape(1) == kStates;
  if (!one && !many) {
    throw py::value_error("states must be an array of shape (n, " + std::to_string(kStates) +
                          "): the capital of each country, then its log technology");
  }
  return one ? 1 : states.shape(0);
}

// The result of n states, kChoices numbers each, shaped as the states were given.
Doubles ChoicesFor(const States& states, py::ssize_t n) {
  if (states.ndim() == 1) return Doubles(kChoices);
  return Doubles({n, static_cast<py::ssize_t>(kChoices)});
}

// The choices at each state by a Choose, made once the solution is current
// and applied state by state, the interpreter released.
template <typename Choose>
Doubles EachState(const Solution& solution, const States& states) {
  const py::ssize_t n = StateCount(states);
  Doubles result = ChoicesFor(states, n);
  const double* in = states.data();
  double* out = result.mutable_data();
  {
    py::gil_scoped_release released;
    const LibraryCall call(solution);
    Choose choose;
    for (py::ssize_t i = 0; i < n; ++i) {
      double state[kStates];
      for (int d = 0; d < kStates; ++d) state[d] = in[i * kStates + d];
      choose(state, out + i * kChoices);
    }
    StopAtDiagnostic();
  }
  return result;
}

// The fitted policies at a state.
struct PolicyChoices {
  StateTable table{grid};
  Table<double> policies = InterleavedPolicies();
  void operator()(const double (&state)[kStates], double* choices) {
    TabulateModelState(state, table);
    double values[kPolicies];
    PolicyValues(policies, table, values);
    for (int v = 0; v < kPolicies; ++v) choices[v] = values[v];
  }
};

// The simulation's allocation at a state.
struct AllocationChoices {
  void operator()(const double (&state)[kStates], double* choices) const {
    const Allocation a = SolveAllocation(state);
    for (int c = 1; c <= kCountries; ++c) {
      choices[c - 1] = a.capNext[c - 1];
      choices[kCountries + c - 1] = a.cons[c - 1];
      choices[2 * kCountries + c - 1] = a.lab[c - 1];
    }
  }
};

void CheckPath(const PathSettings& settings) {
  if (settings.periods < 1) throw py::value_error("periods must be 1 or more");
  if (settings.burn < 0) throw py::value_error("burn must be 0 or more");
  if (settings.seed < 1) throw py::value_error("seed must be 1 or more (the seed of the normal generator)");
}

// The path, stopped within a thousand periods of a diagnostic; the caller
// holds the library.
EconomyPath Simulate(const PathSettings& settings) {
  EconomyPath path = SimulateEconomy(settings, [](long, long) { StopAtDiagnostic(); });
  StopAtDiagnostic();
  return path;
}

py::array Strings(const std::vector<std::string>& texts) { return py::module_::import("numpy").attr("array")(texts); }

class PySolution {
 public:
  explicit PySolution(const std::string& dir) : solution_(LoadSolution(dir)) {}

  Doubles Policy(const States& states) const { return EachState<PolicyChoices>(*solution_, states); }
  Doubles Allocation(const States& states) const { return EachState<AllocationChoices>(*solution_, states); }

  py::dict SimulateColumns(int periods, int burn, int seed) const {
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    const std::vector<SimulationColumn> columns = SimulationColumns();
    py::array_t<long> period(periods);
    std::vector<Doubles> values;  // each its own array: copies of one would share its data
    for (std::size_t j = 0; j < columns.size(); ++j) values.emplace_back(periods);
    {
      py::gil_scoped_release released;
      const LibraryCall call(*solution_);
      const EconomyPath path = Simulate(settings);
      for (int t = 1; t <= periods; ++t) period.mutable_at(t - 1) = t;
      for (std::size_t j = 0; j < columns.size(); ++j) {
        double* out = values[j].mutable_data();
        for (int t = 1; t <= periods; ++t) out[t - 1] = ColumnValue(path, columns[j], t);
      }
    }
    py::dict result;
    result["period"] = period;
    for (std::size_t j = 0; j < columns.size(); ++j) result[columns[j].name.c_str()] = values[j];
    return result;
  }

  py::dict MomentsColumns(int periods, int burn, int seed, double hp) const {
    const PathSettings settings{periods, burn, seed};
    CheckPath(settings);
    if (!(hp >= 0.0)) throw py::value_error("hp must be 0 or more (0: log levels, not filtered)");
    CycleMoments moments;
    {
      py::gil_scoped_release released;
      const LibraryCall call(*solution_);
      moments = BusinessCycleMoments(Simulate(settings), hp);
    }
    const std::vector<std::string> numberColumns = MomentsNumberColumns();
    std::vector<std::string> variable, transform;
    std::vector<int> country;
    std::vector<std::vector<double>> numbers(numberColumns.size());
    for (int v = 1; v <= kCycleVariables; ++v) {
      for (int c = 1; c <= kCountries; ++c) {
        variable.emplace_back(CycleVariableName(kCycleVariableOrder[v - 1]));
        country.push_back(c);
        transform.emplace_back(MomentsTransform(kCycleVariableOrder[v - 1], hp));
        const std::vector<double> row = MomentsNumbers(moments.moments(v, c));
        for (std::size_t j = 0; j < row.size(); ++j) numbers[j].push_back(row[j]);
      }
    }
    py::dict result;
    result["variable"] = Strings(variable);
    result["country"] = py::array_t<int>(static_cast<py::ssize_t>(country.size()), country.data());
    result["transform"] = Strings(transform);
    for (std::size_t j = 0; j < numberColumns.size(); ++j) {
      result[numberColumns[j].c_str()] = Doubles(static_cast<py::ssize_t>(numbers[j].size()), numbers[j].data());
    }
    return result;
  }

  std::string Directory() const { return solution_->dir; }
  int Level() const { return solution_->run.level; }
  std::string Mode() const { return solution_->run.precise ? "precise" : "default"; }
  std::string Rule() const { return solution_->run.integrationRule; }
  bool Converged() const { return solution_->run.converged; }

  Doubles Box() const {
    Doubles box({static_cast<py::ssize_t>(kStates), py::ssize_t{2}});
    for (int d = 0; d < kStates; ++d) {
      box.mutable_at(d, 0) = solution_->box[d].lo;
      box.mutable_at(d, 1) = solution_->box[d].hi;
    }
    return box;
  }

  py::dict Parameters() const {
    py::dict parameters;
    const ParameterKey* keys = ParameterKeys();
    for (int k = 0; k < kParameterKeys; ++k) parameters[keys[k].name] = solution_->run.state.parameters[k];
    return parameters;
  }

 private:
  std::shared_ptr<const Solution> solution_;
};

}  // namespace

}  // namespace twocountry

PYBIND11_MODULE(twocountry, m) {
  using twocountry::PySolution;
  m.doc() =
      "A finished run of the two-country growth model read back from its directory: the fitted policies and\n"
      "the allocation at any states, and the analysis of twocountry-analyze (a simulated path and its\n"
      "business-cycle moments), with the same numbers.  The model is global state of the library: calls of\n"
      "different solutions take turns, each with its own calibration and policies.";
  py::register_exception<twocountry::DiagnosticError>(m, "DiagnosticError", PyExc_RuntimeError);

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
      .def_property_readonly_static("countries", [](const py::object&) { return twocountry::kCountries; },
                                    "The number of countries N.")
      .def_property_readonly("directory", &PySolution::Directory, "The run's directory.")
      .def_property_readonly("level", &PySolution::Level, "The level of the run's sparse grid.")
      .def_property_readonly("mode", &PySolution::Mode, "'default' or 'precise'.")
      .def_property_readonly("integration_rule", &PySolution::Rule, "The run's rule for the expectations.")
      .def_property_readonly("converged", &PySolution::Converged, "Whether the run's time iteration converged.")
      .def_property_readonly("box", &PySolution::Box,
                             "The approximation's box: a 2N x 2 array of the lower and upper bound of each state.")
      .def_property_readonly("parameters", &PySolution::Parameters,
                             "The calibration: a dict of the parameter file's keys and the run's values.");

  m.def(
      "load", [](const std::string& dir) { return PySolution(dir); }, py::arg("dir"),
      "The finished run in dir (its run.json and coeff2.csv).  A directory that holds no such run raises\n"
      "RuntimeError with the reason.");
}
