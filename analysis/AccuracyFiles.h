// The files and the console table of the accuracy on the ergodic set,
// written through the result channel into the result directory.  Numbers are
// the shortest decimal texts that read back as the same doubles; the log10 of
// an error of exactly 0 is written -inf.
#pragma once

#include <string>

#include "analysis/EconomyPath.h"
#include "analysis/ErgodicAccuracy.h"
#include "runtime/Array.h"

namespace twocountry {

constexpr const char* kAccuracyFile = "accuracy.csv";
constexpr const char* kAccuracyPathFile = "accuracy_path.csv";

// accuracy.csv: a header, then one line per series and rule, the run's own
// rule first: error, country (0 for the world), rule, periods, mean_log10,
// median_log10, p99_log10, max_log10.
void WriteAccuracyFile(const ErgodicAccuracy& accuracy);

// accuracy_path.csv: a header (period, then ErrorSeriesColumn of each
// series), then one line per measured period with the log10 of its errors.
void WriteAccuracyPathFile(const RuleAccuracy& own);

// What the run's own second check reports of each series (run.json,
// accuracy.check2_path): the mean and the largest error over its path.
struct CheckTwoFigures {
  bool known = false;  // false when the record holds none
  int periods = 0;
  Array<double, kMaxErrorSeries> mean, largest;
};

// The figures as a table for the eye, the second check's beside them, and,
// with a second rule, its figures and how far they are from the own rule's.
std::string AccuracyTable(const ErgodicAccuracy& accuracy, const CheckTwoFigures& checkTwo,
                          const PathSettings& settings);

}  // namespace twocountry
