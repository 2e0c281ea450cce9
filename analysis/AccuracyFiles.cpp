/*
 * Formats the accuracy figures as two CSV texts and a console table. All three walk the series
 * numbers 1 to ErrorSeriesCount(), and ErrorSeriesAt gives the rows their error name and country,
 * so the series keep one order everywhere. The CSV numbers go through Shortest, while the table
 * rounds to fixed nine-character columns. The summary file is assembled in memory and written in
 * one call; the path file is written line by line between opening and completing it.
 */
#include "analysis/AccuracyFiles.h"

#include <cmath>
#include <cstdio>

#include "output/Cells.h"
#include "runtime/Console.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

// The field order must match the header in WriteAccuracyFile; the period count is the number of
// rows of the rule's errors.
std::string SummaryLine(int s, const RuleAccuracy& accuracy) {
  const ErrorSeries series = ErrorSeriesAt(s);
  const Log10Summary& m = accuracy.summary(s);
  return std::string(series.error) + "," + std::to_string(series.country) + "," + accuracy.rule + "," +
         std::to_string(accuracy.errors.rows()) + "," + Shortest(m.mean) + "," + Shortest(m.median) + "," +
         Shortest(m.p99) + "," + Shortest(m.max);
}

// A log10 figure in a column of the table.
std::string Cell(double v) {
  char text[32];
  // Nine characters is a minimum width: -3.456 becomes -3.46 with four spaces before it, and a
  // longer number would push the later columns right.
  std::snprintf(text, sizeof text, "%9.2f", v);
  return text;
}

std::string SeriesCells(int s) {
  const ErrorSeries series = ErrorSeriesAt(s);
  char text[48];
  // Gives 21 characters, the width of the "error ... country" heading.
  std::snprintf(text, sizeof text, "%-13s %7d", series.error, series.country);
  return text;
}

std::string FiguresCells(const Log10Summary& m) {
  // The last cell is the log of the mean, not the mean of the logs: errors 0.01 and 0.0001 give
  // -2.30 there but -3.00 in the first cell.
  return Cell(m.mean) + Cell(m.median) + Cell(m.p99) + Cell(m.max) + Cell(std::log10(m.meanError));
}

std::string CheckTwoCells(const CheckTwoFigures& checkTwo, int s) {
  // Two dashes right-aligned in nine characters each, so the row keeps the width of two Cell
  // results.
  if (!checkTwo.known) return "        -        -";
  return Cell(std::log10(checkTwo.mean(s))) + Cell(std::log10(checkTwo.largest(s)));
}

}  // namespace

void WriteAccuracyFile(const ErgodicAccuracy& accuracy) {
  std::string text = "error,country,rule,periods,mean_log10,median_log10,p99_log10,max_log10";
  // A missing second rule becomes a null pointer, which the loop skips.
  for (const RuleAccuracy* rule : {&accuracy.own, accuracy.second ? &*accuracy.second : nullptr}) {
    if (rule == nullptr) continue;
    for (int s = 1; s <= ErrorSeriesCount(); ++s) text += "\n" + SummaryLine(s, *rule);
  }
  WriteWholeResultFile(kAccuracyFile, text);
}

void WriteAccuracyPathFile(const RuleAccuracy& own) {
  OpenResultFile(ResultPath(kAccuracyPathFile));
  std::string header = "period";
  for (int s = 1; s <= ErrorSeriesCount(); ++s) header += "," + ErrorSeriesColumn(s);
  WriteResultLine(header);
  for (int t = 1; t <= own.errors.rows(); ++t) {
    std::string line = std::to_string(t);
    for (int s = 1; s <= ErrorSeriesCount(); ++s) line += "," + Shortest(std::log10(own.errors(t, s)));
    WriteResultLine(line);
  }
  CompleteResultFile();
}

std::string AccuracyTable(const ErgodicAccuracy& accuracy, const CheckTwoFigures& checkTwo,
                          const PathSettings& settings) {
  std::string table = "Accuracy on the ergodic set: the second check's errors in each of " +
                      std::to_string(settings.periods) + " simulated periods\n(after a burn-in of " +
                      std::to_string(settings.burn) + ", seed " + std::to_string(settings.seed) +
                      "), expectations by " + accuracy.own.rule + ", beside the run's own second check";
  table += checkTwo.known ? " (" + std::to_string(checkTwo.periods) + " periods)" : " (not in its record)";
  table += ";\nlog10 of the errors: their mean, median, 99th percentile and largest, and \"of mean\", log10 of\n"
           "the mean error, the second check's kind of mean\n\n";
  table += "                                        ergodic set                          second check\n";
  table += "error         country     mean   median   99th %  largest  of mean  of mean  largest\n";
  // Each row appends cells in the order of the heading above, so a new column needs a change in
  // both.
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    table += SeriesCells(s) + FiguresCells(accuracy.own.summary(s)) + CheckTwoCells(checkTwo, s) + "\n";
  }
  if (!accuracy.second) return table;
  table += "\nThe same with " + accuracy.second->rule +
           " for the expectations (only the Euler errors take one), and how far the\n"
           "rule moves them: the largest difference of the figures, and log10 of the largest change of an\n"
           "error in any period\n\n";
  table += "error         country     mean   median   99th %  largest  of mean  figures   errors\n";
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    char difference[32];
    // Four decimals, because a shift of 0.0012 between the rules would show as 0.00 in a Cell.
    std::snprintf(difference, sizeof difference, "%9.4f", accuracy.difference.largestFigureDifference(s));
    table += SeriesCells(s) + FiguresCells(accuracy.second->summary(s)) + difference +
             Cell(accuracy.difference.largestChangeLog10(s)) + "\n";
  }
  return table;
}

}  // namespace twocountry
