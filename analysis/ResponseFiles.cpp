/*
 * Turns finished impulse responses into text: WriteResponseFiles puts out the complete series, one
 * file per shock, while ResponsesTable keeps just the impact and the peak of a few variables. Both
 * read the responses without changing them and take their labels from ShockName and
 * ResponseVariableName, so files and table agree on names.
 */
#include "analysis/ResponseFiles.h"

#include <cstdio>

#include "output/Cells.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

std::string ImpactAndPeak(const Table<double>& response) {
  const int peak = PeakPeriod(response);
  char text[64];
  // The widths give 3 + 9 + 1 + 9 + 1 + 7 = 30 characters, which keeps the figures under the
  // table's heading; a wider number would shift the rest of its row.
  std::snprintf(text, sizeof text, "   %9.4f %9.4f %7d", response(1), response(peak), peak);
  return text;
}

}  // namespace

std::string ResponseFileName(int s) { return "irf_" + ShockName(s) + ".csv"; }

void WriteResponseFiles(const ImpulseResponses& responses) {
  for (int s = 1; s <= Shocks(); ++s) {
    const ShockResponse& shock = responses.shocks(s);
    // Each file is opened, filled and completed before the next shock's, as WriteResultLine is not
    // told which file a line belongs to.
    OpenResultFile(ResultPath(ResponseFileName(s)));
    WriteResultLine("variable,country,period,mean,q05,q95,steady_state");
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= countries; ++c) {
        for (int t = 1; t <= responses.settings.horizon; ++t) {
          WriteResultLine(std::string(ResponseVariableName(v)) + "," + std::to_string(c) + "," + std::to_string(t) +
                          "," + Shortest(shock.mean(v, c)(t)) + "," + Shortest(shock.q05(v, c)(t)) + "," +
                          Shortest(shock.q95(v, c)(t)) + "," + Shortest(shock.steadyState(v, c)(t)));
        }
      }
    }
    CompleteResultFile();
  }
}

std::string ResponsesTable(const ImpulseResponses& responses) {
  const ResponseSettings& settings = responses.settings;
  std::string table = "Impulse responses to an impulse of " + Shortest(settings.shockSize) +
                      " standard deviations of each shock's innovation, over " + std::to_string(settings.horizon) +
                      " periods:\nthe mean of " + std::to_string(settings.histories) +
                      " histories from the simulated path's states, and the response from the steady state;\n"
                      "in % (100 x the difference of logs); impact: period 1, peak: the largest in magnitude\n\n";
  table += "                                       mean of the histories         from the steady state\n";
  // The first three labels take 31 characters, the width of the row head's format below, so a
  // change to one needs the same change to the other.
  table += "shock      variable     country      impact      peak  period      impact      peak  period\n";
  for (int s = 1; s <= Shocks(); ++s) {
    for (const ResponseVariable variable : kSummarisedVariables) {
      const int v = VariableNumber(variable);
      for (int c = 1; c <= countries; ++c) {
        char head[64];
        std::snprintf(head, sizeof head, "%-10s %-12s %7d", ShockName(s).c_str(), ResponseVariableName(v), c);
        table += head + ImpactAndPeak(responses.shocks(s).mean(v, c)) +
                 ImpactAndPeak(responses.shocks(s).steadyState(v, c)) + "\n";
      }
    }
  }
  return table;
}

}  // namespace twocountry
