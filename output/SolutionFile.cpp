#include "output/SolutionFile.h"

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Chebyshev.h"
#include "approximation/Policies.h"
#include "approximation/Grid.h"
#include "model/Params.h"

namespace twocountry {

namespace {

using Json = nlohmann::ordered_json;

// One policy variable: its coefficients and its grid values, the country the
// second index of each.
struct PolicyVariable {
  const char* name;
  const char* meaning;
  const Table<double>& coefficients;
  const Table<double>& values;
};
const PolicyVariable kVariables[] = {
    {"capital_next", "capital of the country in the next period, chosen at the state", coeffscap, ycap},
    {"consumption", "consumption of the country at the state", coeffscons, ycons},
    {"labour", "labour of the country at the state", coeffslab, ylab},
};

// Dimension d of the state: capital of each country, then log technology.
Json State(int d) {
  const bool capital = d <= countries;
  const int country = capital ? d : d - countries;
  const StateInterval box = StateBox(d);
  std::string name = capital ? "k" : "z";
  name += std::to_string(country);
  return {{"name", name},
          {"quantity", capital ? "capital" : "log_technology"},
          {"country", country},
          {"box", Json::array({box.lo, box.hi})}};
}

Json Basis() {
  const NodeSet& finest = grid.finestSet();
  Json nodes = Json::array();
  for (int j = 1; j <= finest.count; ++j) nodes.push_back(finest.x(j));
  return {{"family", "chebyshev_first_kind"},
          {"recurrence", "T0(x) = 1, T1(x) = x, Tn(x) = 2 x T(n-1)(x) - T(n-2)(x)"},
          {"max_degree", grid.largestDegree()},
          {"level", grid.level},
          {"nodes", nodes}};
}

// The approximation of country c's policy written as a plain sum of products,
// coefficient * prod_d T_{degree(d)}(xhat_d): one term per multi-index of
// degrees, the grid's terms that share it added up (weighted by their
// combination coefficients), in the order the terms and their entries are
// summed, a multi-index where it first comes.  In exact arithmetic their sum
// is the policy's value; the roundings differ.
struct SummedTerm {
  std::vector<int> degree;
  double coefficient;
};
std::vector<SummedTerm> SummedTerms(const Table<double>& coefficients, int c) {
  std::vector<SummedTerm> summed;
  std::map<std::vector<int>, std::size_t> where;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int r = 1; r <= term.size; ++r) {
      const int n = term.summed(r);
      std::vector<int> degree(States(), 0);
      for (int t = 1; t <= term.activeCount; ++t) degree[term.active(t) - 1] = term.digit(t, n) - 1;
      const double contribution = coefficients(term.block + n, c) * static_cast<double>(term.combination);
      const auto found = where.find(degree);
      if (found == where.end()) {
        where.emplace(degree, summed.size());
        summed.push_back({degree, contribution});
      } else {
        summed[found->second].coefficient += contribution;
      }
    }
  }
  return summed;
}

Json PolicyEntry(const PolicyVariable& v, int c) {
  Json terms = Json::array();
  for (const SummedTerm& t : SummedTerms(v.coefficients, c)) {
    terms.push_back({{"degrees", t.degree}, {"coefficient", t.coefficient}});
  }
  return {{"name", v.name}, {"country", c}, {"meaning", v.meaning}, {"terms", terms}};
}

// The grid points in the solve's order, each with its state, the policies'
// values there (the data of the fit) and the fit's values there (the
// program's evaluation of the expansions), both in the order of the
// policies' list.
Json GridPoints() {
  Json points = Json::array();
  StateTable T(grid);
  for (int p = 1; p <= grid.pointCount; ++p) {
    const double* s = &gridState(1, p);
    TabulateModelState(s, T);
    Json values = Json::array();
    Json fitted = Json::array();
    for (const PolicyVariable& v : kVariables) {
      for (int c = 1; c <= countries; ++c) {
        values.push_back(v.values(p, c));
        fitted.push_back(PolicyValue(v.coefficients, c, T));
      }
    }
    points.push_back({{"state", std::vector<double>(s, s + States())}, {"values", values}, {"fitted_values", fitted}});
  }
  return points;
}

// How the points are ordered, in words.
const char* PointOrder() {
  return grid.level == kDefaultLevel
             ? "centre, corner points, axis points"
             : "centre, then by the number of dimensions off the centre node, most first; the off-centre "
               "dimensions in lexicographic order; their nodes ascending, the last dimension fastest";
}

}  // namespace

std::string SolutionFileText(const nlohmann::ordered_json& parameters) {
  Json states = Json::array();
  for (int d = 1; d <= States(); ++d) states.push_back(State(d));
  Json policies = Json::array();
  for (const PolicyVariable& v : kVariables) {
    for (int c = 1; c <= countries; ++c) policies.push_back(PolicyEntry(v, c));
  }
  const Json file = {{"format", "twocountry solution"},
                     {"version", kSolutionFileVersion},
                     {"parameters", parameters},
                     {"countries", countries},
                     {"states", states},
                     {"map", "xhat = 2 (v - lo) / (hi - lo) - 1, v the state's value and [lo, hi] its box; not clipped"},
                     {"basis", Basis()},
                     {"evaluation", "f(s) = sum over the terms of coefficient * prod_d T_degrees[d](xhat_d)"},
                     {"policies", policies},
                     {"grid", {{"order", PointOrder()}, {"points", GridPoints()}}}};
  // Paths among the parameters are bytes: what is not UTF-8 is shown as U+FFFD
  // (the run record keeps the bytes themselves).
  return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace twocountry
