/*
 * Turns a simulated path and its cycle moments into comma-separated text and a console table. Two
 * lists of member pointers into EconomyPath fix the columns of the simulation, and its header and
 * its lines walk the same list of columns, so names and values stay aligned. The simulation goes
 * out line by line between opening and completing its result file, whereas the moments are
 * gathered in one string and written whole.
 */
#include "analysis/AnalysisFiles.h"

#include <cstdio>

#include "output/Cells.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

// The pointer is to a member, not to a table, so one constant list serves whatever path
// ColumnValue later applies it to.
struct PathSeries {
  const char* name;
  const Table<double> EconomyPath::*table;
};
constexpr PathSeries kCountrySeries[] = {
    {"capital", &EconomyPath::capital},         {"technology", &EconomyPath::technology},
    {"consumption", &EconomyPath::consumption}, {"labour", &EconomyPath::labour},
    {"output", &EconomyPath::output},           {"investment", &EconomyPath::investment},
    {"net_exports", &EconomyPath::netExports},  {"trade_balance", &EconomyPath::tradeBalance}};
// The world's aggregates are sums: log technology and the trade balance have none.
constexpr PathSeries kWorldSeries[] = {
    {"capital", &EconomyPath::capital}, {"consumption", &EconomyPath::consumption}, {"labour", &EconomyPath::labour},
    {"output", &EconomyPath::output},   {"investment", &EconomyPath::investment},   {"net_exports", &EconomyPath::netExports}};

// One more field of a line.
void AddField(std::string& line, std::string_view field) {
  line += ',';
  line += field;
}

std::string SimulationHeader(const std::vector<SimulationColumn>& columns) {
  std::string header = "period";
  for (const SimulationColumn& column : columns) AddField(header, column.name);
  return header;
}

std::string SimulationLine(const EconomyPath& path, const std::vector<SimulationColumn>& columns, int t) {
  std::string line = std::to_string(t);
  for (const SimulationColumn& column : columns) AddField(line, Shortest(ColumnValue(path, column, t)));
  return line;
}

// The format must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string Fixed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

// The country varies fastest within a series. With two countries the eight country series give 16
// columns, and the six world series bring them to 22.
std::vector<SimulationColumn> SimulationColumns() {
  std::vector<SimulationColumn> columns;
  for (const PathSeries& series : kCountrySeries) {
    for (int c = 1; c <= countries; ++c) {
      columns.push_back({std::string(series.name) + "_" + std::to_string(c), series.table, c});
    }
  }
  for (const PathSeries& series : kWorldSeries) {
    columns.push_back({std::string("world_") + series.name, series.table, kWorld});
  }
  return columns;
}

// A world column is added up afresh from the countries' entries of period t, so the path needs no
// stored aggregate. kWorld is 0, which lies outside 1..countries and cannot be mistaken for a
// country.
double ColumnValue(const EconomyPath& path, const SimulationColumn& column, int t) {
  const Table<double>& table = path.*column.series;
  if (column.country != kWorld) return table(t, column.country);
  double world = 0.0;
  for (int c = 1; c <= countries; ++c) world += table(t, c);
  return world;
}

// Only a positive lambda counts as filtering: a variable in logs gives hp_log at lambda 1600 and
// log at lambda 0.
const char* MomentTransform(CycleVariable v, double lambda) {
  if (!InLevels(v)) return lambda > 0.0 ? "hp_log" : "log";
  return lambda > 0.0 ? "hp_level_over_mean_output" : "level_over_mean_output";
}

void WriteSimulationFile(const EconomyPath& path) {
  const std::vector<SimulationColumn> columns = SimulationColumns();
  OpenResultFile(ResultPath(kSimulationFile));
  WriteResultLine(SimulationHeader(columns));
  for (int t = 1; t <= path.periods; ++t) WriteResultLine(SimulationLine(path, columns, t));
  CompleteResultFile();
}

void WriteMomentsFile(const CycleMoments& moments) {
  std::string text = "variable,country,transform";
  for (int m = 1; m <= MomentsPerVariable(); ++m) AddField(text, MomentName(m));
  for (int v = 1; v <= kCycleVariables; ++v) {
    const CycleVariable variable = kCycleVariableOrder[v - 1];
    for (int c = 1; c <= countries; ++c) {
      // The line break opens each row instead of closing it, so the finished text ends without
      // one.
      text += std::string("\n") + CycleVariableName(variable) + "," + std::to_string(c) + "," +
              MomentTransform(variable, moments.lambda);
      for (int m = 1; m <= MomentsPerVariable(); ++m) AddField(text, Shortest(MomentValue(moments.moments(v, c), m)));
    }
  }
  WriteWholeResultFile(kMomentsFile, text);
}

std::string MomentsTable(const CycleMoments& moments, const PathSettings& settings) {
  std::string table = "Business-cycle moments of " + std::to_string(settings.periods) +
                      " simulated periods (after a burn-in of " + std::to_string(settings.burn) + ", seed " +
                      std::to_string(settings.seed) + ")\n";
  table += moments.lambda > 0.0 ? "of Hodrick-Prescott cycles, lambda " + Shortest(moments.lambda)
                                : std::string("of log levels, not filtered");
  table += "; logs, but investment and net exports in levels over mean output\n\n";
  table += "variable     country   std %   rel. output  autocorr.  corr. output";
  for (int j = 1; j <= countries; ++j) table += "  corr. country " + std::to_string(j);
  table += "\n";
  for (int v = 1; v <= kCycleVariables; ++v) {
    for (int c = 1; c <= countries; ++c) {
      const VariableMoments& m = moments.moments(v, c);
      // The fixed part of a row is 67 characters wide when its values fit their fields, matching
      // the heading above. The correlations across countries are appended separately because their
      // number depends on the model.
      char row[160];
      std::snprintf(row, sizeof row, "%-12s %7d %7.3f %13.3f %10.3f %13.3f", CycleVariableName(kCycleVariableOrder[v - 1]),
                    c, m.percentDeviation, m.relativeToOutput, m.autocorrelation, m.correlationWithOutput);
      table += row;
      // The width 17 is that of the heading "  corr. country 1", so the columns line up for
      // one-digit country numbers.
      for (int j = 1; j <= countries; ++j) table += Fixed("%17.3f", m.correlationWithCountry(j));
      table += "\n";
    }
  }
  return table;
}

}  // namespace twocountry
