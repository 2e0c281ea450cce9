/*
 * Lays out a finished RunComparison as csv files, as a JSON section and as console tables, without
 * solving or simulating anything itself. Differences are taken as run 2 minus run 1, in absolute
 * value for policies and for the response table. The policy lines are used in the order in which
 * CompareRuns stored them, and the console table finds its cells by their position in that order.
 * Moments and responses are read from both runs under the same indices, which works because both
 * runs were made with the same settings.
 */
#include "analysis/ComparisonFiles.h"

#include <cmath>
#include <cstdio>

#include "analysis/AnalysisFiles.h"
#include "analysis/ResponseFiles.h"
#include "output/Cells.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

using Json = nlohmann::ordered_json;

// State dimension d by its name in the files: capital_j, then technology_j.
std::string StateColumn(int d) {
  // With two countries, d = 2 gives capital_2 and d = 3 gives technology_1.
  return d <= countries ? "capital_" + std::to_string(d) : "technology_" + std::to_string(d - countries);
}

// Country numbers pass through here as well, converted to double and printed without decimals.
// Text beyond 63 characters is cut off.
std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Text left-aligned in a field of `width` characters.
std::string Padded(const std::string& text, std::size_t width) {
  // Longer text comes back whole. The size test must come first, since the subtraction is unsigned
  // and would wrap round to a huge width.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The list of a line, as the console names it.
std::string ListHeading(const PolicyDifference& d) {
  return (d.set == StateSet::kGrid ? "grid of run " : "path of run ") + std::to_string(d.run);
}

// The run whose policies may be extrapolated on the list of the other: not its own.
int OtherRun(const PolicyDifference& d) { return kComparedRuns + 1 - d.run; }

}  // namespace

// The header and the rows run over the same state dimensions, so the trailing state columns match
// their names for any number of countries. Those coordinates and the two values belong to the
// largest absolute difference, not to the largest relative one.
void WriteComparePoliciesFile(const RunComparison& comparison) {
  std::string text =
      "variable,country,states,points,outside_box_1,outside_box_2,largest_difference,largest_relative_difference,"
      "value_1,value_2";
  for (int d = 1; d <= States(); ++d) text += "," + StateColumn(d);
  for (const PolicyDifference& p : comparison.policies) {
    text += std::string("\n") + PolicyVariableName(p.variable) + "," + std::to_string(p.country) + "," + StateListName(p.set, p.run) +
            "," + std::to_string(p.points) + "," + std::to_string(p.outsideBox(1)) + "," +
            std::to_string(p.outsideBox(2)) + "," + Shortest(p.largest) + "," + Shortest(p.largestRelative) + "," +
            Shortest(p.valueAtLargest(1)) + "," + Shortest(p.valueAtLargest(2));
    for (int d = 1; d <= States(); ++d) text += "," + Shortest(p.stateAtLargest(d));
  }
  WriteWholeResultFile(kComparePoliciesFile, text);
}

// The transform is named from run 1's lambda alone, which is enough because CompareRuns filters
// both runs with the same one.
void WriteCompareMomentsFile(const RunComparison& comparison) {
  const CycleMoments& one = comparison.run[0].moments;
  const CycleMoments& two = comparison.run[1].moments;
  std::string text = "variable,country,transform,moment,run_1,run_2,difference";
  for (int v = 1; v <= kCycleVariables; ++v) {
    const CycleVariable variable = kCycleVariableOrder[v - 1];
    for (int c = 1; c <= countries; ++c) {
      for (int m = 1; m <= MomentsPerVariable(); ++m) {
        const double a = MomentValue(one.moments(v, c), m), b = MomentValue(two.moments(v, c), m);
        text += std::string("\n") + CycleVariableName(variable) + "," + std::to_string(c) + "," +
                MomentTransform(variable, one.lambda) + "," + MomentName(m) + "," + Shortest(a) + "," +
                Shortest(b) + "," + Shortest(b - a);
      }
    }
  }
  WriteWholeResultFile(kCompareMomentsFile, text);
}

std::string CompareResponseFileName(int s) { return "compare_" + ResponseFileName(s); }

// WriteResultLine takes no file name, so each shock's file is completed before the next is opened.
// Run 1's horizon bounds the loop for both runs, since CompareRuns gives them the same response
// settings.
void WriteCompareResponseFiles(const RunComparison& comparison) {
  const ImpulseResponses& one = comparison.run[0].responses;
  const ImpulseResponses& two = comparison.run[1].responses;
  for (int s = 1; s <= Shocks(); ++s) {
    OpenResultFile(ResultPath(CompareResponseFileName(s)));
    WriteResultLine("variable,country,period,mean_1,mean_2,steady_state_1,steady_state_2");
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= countries; ++c) {
        for (int t = 1; t <= one.settings.horizon; ++t) {
          WriteResultLine(std::string(ResponseVariableName(v)) + "," + std::to_string(c) + "," + std::to_string(t) +
                          "," + Shortest(one.shocks(s).mean(v, c)(t)) + "," + Shortest(two.shocks(s).mean(v, c)(t)) +
                          "," + Shortest(one.shocks(s).steadyState(v, c)(t)) + "," +
                          Shortest(two.shocks(s).steadyState(v, c)(t)));
        }
      }
    }
    CompleteResultFile();
  }
}

// The moment differences nest by variable, then country, then moment name, and keep their sign.
// The policy entries leave out the two values at the largest difference, which the csv file holds.
Json ComparisonSection(const RunComparison& comparison) {
  Json policies = Json::array();
  for (const PolicyDifference& p : comparison.policies) {
    // An ordered object keeps the order of insertion, so the capitals come before the technologies
    // as in the csv file.
    Json at = Json::object();
    for (int d = 1; d <= States(); ++d) at[StateColumn(d)] = p.stateAtLargest(d);
    // Each inner pair begins with a string, so the library reads the outer braces as an object,
    // while the two counts of outside_box become an array. A difference that is not a number
    // appears as null when the record is dumped.
    policies.push_back({{"variable", PolicyVariableName(p.variable)},
                        {"country", p.country},
                        {"states", StateListName(p.set, p.run)},
                        {"points", p.points},
                        {"outside_box", {p.outsideBox(1), p.outsideBox(2)}},
                        {"largest_difference", p.largest},
                        {"largest_relative_difference", p.largestRelative},
                        {"at", at}});
  }
  Json moments = Json::object();
  for (int v = 1; v <= kCycleVariables; ++v) {
    Json byCountry = Json::object();
    for (int c = 1; c <= countries; ++c) {
      Json differences = Json::object();
      for (int m = 1; m <= MomentsPerVariable(); ++m) {
        differences[MomentName(m)] = MomentValue(comparison.run[1].moments.moments(v, c), m) -
                                     MomentValue(comparison.run[0].moments.moments(v, c), m);
      }
      // The country number is turned into text because the keys of a JSON object are strings.
      byCountry[std::to_string(c)] = differences;
    }
    moments[CycleVariableName(kCycleVariableOrder[v - 1])] = byCountry;
  }
  return {{"policies", policies}, {"moment_differences", moments}};
}

// Needs the complete set of policy lines, kStateSets times perList of them, because cells are
// indexed without a check. With two countries perList is 3 * 2 = 6, so the second line of the
// third list is at index 2 * 6 + 2 - 1 = 13.
std::string PolicyDifferenceTable(const RunComparison& comparison) {
  std::string table =
      "Largest differences of the policies, |run 2 - run 1|, and relative to run 1's level, over the grid points "
      "and the simulated paths of both runs\n\n";
  const int perList = kPolicyVariables * countries;
  table += Padded("policy", 14) + " country";
  for (int l = 1; l <= kStateSets; ++l) {
    const std::string heading = ListHeading(comparison.policies[(l - 1) * perList]);
    // A cell below takes 9 + 2 + 8 + 3 = 22 characters, hence the width of the heading. The last
    // heading needs no padding, as nothing follows it.
    table += "  " + (l < kStateSets ? Padded(heading, 22) : heading);
  }
  table += "\n";
  for (int line = 1; line <= perList; ++line) {
    // The lists share one order of policies and countries, so the first list can name the line for
    // all four.
    const PolicyDifference& first = comparison.policies[line - 1];
    table += Padded(PolicyVariableName(first.variable), 14) + Format(" %7.0f", first.country);
    for (int l = 1; l <= kStateSets; ++l) {
      const PolicyDifference& p = comparison.policies[(l - 1) * perList + line - 1];
      table += "  " + Format("%9.2e", p.largest) + " (" + Format("%8.2e", p.largestRelative) + ")  ";
    }
    // Removes the blanks that the last cell leaves at the end of the line. The search stops at
    // that cell's closing bracket, so earlier lines are untouched.
    table.erase(table.find_last_not_of(' ') + 1);
    table += "\n";
  }
  std::string outside;
  for (int l = 1; l <= kStateSets; ++l) {
    // The counts belong to the list and were copied into each of its lines, so its first line is
    // enough.
    const PolicyDifference& p = comparison.policies[(l - 1) * perList];
    // For a list of run 1 this is 2 + 1 - 1 = 2.
    const int other = OtherRun(p);
    if (p.outsideBox(other) == 0) continue;
    outside += "\n  " + ListHeading(p) + ": " + std::to_string(p.outsideBox(other)) + " of " +
               std::to_string(p.points) + " states outside the box of run " + std::to_string(other);
  }
  table += outside.empty() ? "Every state of the four lists lies inside both runs' boxes.\n"
                           : "States outside the other run's box, where its policies are extrapolated:" + outside +
                                 "\n";
  return table;
}

// The heading takes periods, burn-in and seed from `settings`, so these must be the ones
// CompareRuns was called with.
std::string MomentComparisonTable(const RunComparison& comparison, const PathSettings& settings) {
  const CycleMoments& one = comparison.run[0].moments;
  const CycleMoments& two = comparison.run[1].moments;
  std::string table = "Business-cycle moments of both runs along paths of the same shocks (" +
                      std::to_string(settings.periods) + " periods after a burn-in of " +
                      std::to_string(settings.burn) + ", seed " + std::to_string(settings.seed) + "), ";
  table += one.lambda > 0.0 ? "of Hodrick-Prescott cycles, lambda " + Shortest(one.lambda)
                            : std::string("of log levels, not filtered");
  table += ": run 1, run 2, run 2 - run 1\n\n";
  constexpr int kShown = 4;  // the moments of a variable of its own country, first in moments.csv
  table += Padded("variable", 12) + " country";
  for (int m = 1; m <= kShown; ++m) table += "  " + (m < kShown ? Padded(MomentName(m), 29) : MomentName(m));
  table += "\n";
  for (int v = 1; v <= kCycleVariables; ++v) {
    for (int c = 1; c <= countries; ++c) {
      table += Padded(CycleVariableName(kCycleVariableOrder[v - 1]), 12) + Format(" %7.0f", c);
      for (int m = 1; m <= kShown; ++m) {
        const double a = MomentValue(one.moments(v, c), m), b = MomentValue(two.moments(v, c), m);
        // The difference is printed in scientific form with its sign, because it can vanish at
        // three decimals: 1.2341 and 1.2344 both show as 1.234, yet the last column reads
        // +3.00e-04.
        table += "  " + Format("%8.3f", a) + " " + Format("%8.3f", b) + " " + Format("%+10.2e", b - a);
      }
      table += "\n";
    }
  }
  table += "(the other moments, the correlations across countries among them, in " +
           std::string(kCompareMomentsFile) + ")\n";
  return table;
}

// Searches the mean responses only, not those from the steady state, and reports one place per
// shock.
std::string ResponseComparisonTable(const RunComparison& comparison) {
  const ImpulseResponses& one = comparison.run[0].responses;
  const ImpulseResponses& two = comparison.run[1].responses;
  std::string table = "Impulse responses to shocks of " + Shortest(one.settings.shockSize) +
                      " standard deviations, mean over " + std::to_string(one.settings.histories) +
                      " histories: the largest difference of the two runs' mean responses\n\n";
  for (int s = 1; s <= Shocks(); ++s) {
    double largest = 0.0;
    int at[3] = {1, 1, 1};  // variable, country, period
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= countries; ++c) {
        for (int t = 1; t <= one.settings.horizon; ++t) {
          const double difference = std::fabs(two.shocks(s).mean(v, c)(t) - one.shocks(s).mean(v, c)(t));
          // Being strict, the test keeps the first of equal differences in the order variable,
          // country, period. If the runs agree exactly, the line shows zero at the starting place
          // 1, 1, 1.
          if (difference > largest) {
            largest = difference;
            at[0] = v, at[1] = c, at[2] = t;
          }
        }
      }
    }
    table += Padded(ShockName(s), 10) + Format(" %9.2e", largest) + " in " + ResponseVariableName(at[0]) +
             " of country " + std::to_string(at[1]) + ", period " + std::to_string(at[2]) + "\n";
  }
  return table;
}

}  // namespace twocountry
