#include "output/SolutionFile.h"

#include <string>

#include <nlohmann/json.hpp>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "model/Params.h"

namespace twocountry {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLevel = 2;                // of the sparse grid: 2^level + 1 nodes per dimension
constexpr int kNodes = decltype(x)::kSize;
static_assert(kNodes == (1 << kLevel) + 1, "the nodes of a level-2 grid");

// One policy variable: its coefficient arrays and its grid values, the
// country the trailing index of each.
struct PolicyVariable {
  const char* name;
  const char* meaning;
  const Array<double, 4, 3, 2>& c1;
  const Array<double, 3, 4, 3, 3, 2>& c2;
  const Array<double, 4, 5, 2>& c3;
  const Array<double, 2>& y0;
  const Array<double, 3, 4, 2, 2, 2>& y2;
  const Array<double, 4, 4, 2>& y3;
};
const PolicyVariable kVariables[] = {
    {"capital_next", "capital of the country in the next period, chosen at the state", coeffscap1, coeffscap2,
     coeffscap3, ycap0, ycap2, ycap3},
    {"consumption", "consumption of the country at the state", coeffscons1, coeffscons2, coeffscons3, ycons0,
     ycons2, ycons3},
    {"labour", "labour of the country at the state", coeffslab1, coeffslab2, coeffslab3, ylab0, ylab2, ylab3},
};

// Dimension d of the state: capital of each country, then log technology.
Json State(int d) {
  const bool capital = d <= kCountries;
  const int country = capital ? d : d - kCountries;
  const StateInterval box = StateBox(d);
  std::string name = capital ? "k" : "z";
  name += std::to_string(country);
  return {{"name", name},
          {"quantity", capital ? "capital" : "log_technology"},
          {"country", country},
          {"box", Json::array({box.lo, box.hi})}};
}

Json Basis() {
  Json nodes = Json::array();
  for (int j = 1; j <= kNodes; ++j) nodes.push_back(x(j));
  return {{"family", "chebyshev_first_kind"},
          {"recurrence", "T0(x) = 1, T1(x) = x, Tn(x) = 2 x T(n-1)(x) - T(n-2)(x)"},
          {"max_degree", kNodes - 1},
          {"level", kLevel},
          {"nodes", nodes}};
}

Json PolicyEntry(const PolicyVariable& v, int c) {
  Json terms = Json::array();
  for (const ChebTerm& t : ChebTerms(v.c1.slice(c), v.c2.slice(c), v.c3.slice(c), v.y0(c))) {
    Json degrees = Json::array();
    for (int d = 1; d <= kStates; ++d) degrees.push_back(t.degree(d));
    terms.push_back({{"degrees", degrees}, {"coefficient", t.coefficient}});
  }
  return {{"name", v.name}, {"country", c}, {"meaning", v.meaning}, {"terms", terms}};
}

// The grid points in the solve's order, each with its state, the policies'
// values there (the data of the fit) and the fit's values there (the
// program's evaluation of the expansions), both in the order of the
// policies' list.
Json GridPoints() {
  Json points = Json::array();
  for (const GridPlace& place : GridPlaces()) {
    double s[kStates];
    for (int d = 1; d <= kStates; ++d) s[d - 1] = AtPlace(place, point0, points2, points3, d);
    ChebTable T;
    ChebPoly(kStates, s, T.data());
    Json values = Json::array();
    Json fitted = Json::array();
    for (const PolicyVariable& v : kVariables) {
      for (int c = 1; c <= kCountries; ++c) {
        values.push_back(AtPlace(place, v.y0, v.y2, v.y3, c));
        fitted.push_back(ChebValue(T, v.c1.slice(c), v.c2.slice(c), v.c3.slice(c), v.y0(c)));
      }
    }
    points.push_back({{"state", s}, {"values", values}, {"fitted_values", fitted}});
  }
  return points;
}

}  // namespace

std::string SolutionFileText(const nlohmann::ordered_json& parameters) {
  Json states = Json::array();
  for (int d = 1; d <= kStates; ++d) states.push_back(State(d));
  Json policies = Json::array();
  for (const PolicyVariable& v : kVariables) {
    for (int c = 1; c <= kCountries; ++c) policies.push_back(PolicyEntry(v, c));
  }
  const Json file = {{"format", "twocountry solution"},
                     {"version", kSolutionFileVersion},
                     {"parameters", parameters},
                     {"countries", kCountries},
                     {"states", states},
                     {"map", "xhat = 2 (v - lo) / (hi - lo) - 1, v the state's value and [lo, hi] its box; not clipped"},
                     {"basis", Basis()},
                     {"evaluation", "f(s) = sum over the terms of coefficient * prod_d T_degrees[d](xhat_d)"},
                     {"policies", policies},
                     {"grid", {{"order", "centre, corner points, axis points"}, {"points", GridPoints()}}}};
  // Paths among the parameters are bytes: what is not UTF-8 is shown as U+FFFD
  // (the run record keeps the bytes themselves).
  return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace twocountry
