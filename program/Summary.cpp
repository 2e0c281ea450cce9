/*
 * Turns the results a finished run leaves in global state into a few lines of text on standard
 * error. The helpers in the unnamed namespace each build one phrase or pick one number, and
 * PrintClosingSummary puts them together and flushes at the end. The step list, the convergence
 * flags and the tables of both accuracy checks are only read here, so the iteration and the checks
 * must come before the call.
 */
#include "program/Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "accuracy/AccCheck.h"
#include "model/Params.h"
#include "output/Output.h"
#include "solution/Policy.h"

namespace twocountry {

namespace {

void Line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::string Number(const char* format, double value) {
  char text[64];
  // The size given to snprintf bounds the result at 63 characters and the terminator; longer text
  // is cut, not overrun.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// An error with its order of magnitude, as accuracy is read in this field.
std::string ErrorWithLog(double error) { return Number("%.3g", error) + " (log10 " + Number("%.2f", std::log10(error)) + ")"; }

std::string Iteration(const RunOptions& options) {
  const std::string steps = std::to_string(policySteps.size()) + (policySteps.size() == 1 ? " step" : " steps");
  if (preciseMode) {
    const std::string estimate = " (tolerance " + Number("%.3g", options.fixedPointTolerance) + ", contraction " +
                                 Number("%.4g", contraction) + ")";
    // A distance that is infinite or NaN means none was certified, so words replace the number;
    // tolerance and contraction follow either way.
    const std::string certified = std::isfinite(certifiedDistance)
                                      ? "certified distance to the fixed point " + Number("%.3g", certifiedDistance) + estimate
                                      : "no distance to the fixed point certified: no contraction below 1" + estimate;
    return (policyConverged ? "precise mode: converged after " : "precise mode: NOT converged after ") + steps +
           "; " + certified;
  }
  return policyConverged ? "converged after " + steps + " (every relative change below 1e-6)"
                         : "NOT converged after " + steps + ": see the console's last records";
}

std::string OutsideTheBox() {
  int outside = 0;
  for (int d = 1; d <= States(); ++d) outside += acc2outside(d);
  if (outside == 0) return "the path of check 2 stays inside the box";
  std::string counts;
  for (int d = 1; d <= States(); ++d) {
    // Capitals come first, then technologies: with two countries, d = 2 is k2 and d = 3 is z1.
    const std::string name = d <= countries ? "k" + std::to_string(d) : "z" + std::to_string(d - countries);
    counts += (d == 1 ? "" : ", ") + name + " " + std::to_string(acc2outside(d));
  }
  return "the path of check 2 leaves the box (the policies are extrapolated there): of " +
         std::to_string(kCheck2MeasuredPeriods) + " periods, " + counts + " outside";
}

// The largest Euler error on check 2's path, over the countries.
double LargestPathEulerError() {
  double largest = acc2out(1, 1);  // MaxEEerr of each country
  for (int c = 2; c <= countries; ++c) largest = std::max(largest, acc2out(c, 1));
  return largest;
}

}  // namespace

void PrintClosingSummary(const RunOptions& options, const char* const* files, int fileCount, double wallSeconds) {
  const double largestEuler = LargestPathEulerError();
  Line(options.program + ": " + Iteration(options));
  // The name array counts from 0 and acc1out from 1, so 6 and 7 mean the same entry and must
  // change together.
  Line("  accuracy: check 1, largest error on the sphere " + std::string(ACC1NAMES[6]) + ": " +
       ErrorWithLog(acc1out(7)) + "; check 2, largest Euler error on the path: " + ErrorWithLog(largestEuler));
  Line("  " + OutsideTheBox());
  std::string written;
  for (int f = 0; f < fileCount; ++f) written += std::string(f == 0 ? "" : " ") + files[f];
  Line("  files: " + written + " in " + (options.dir.empty() ? std::string(".") : options.dir));
  Line("  wall time " + Number("%.2f", wallSeconds) + " s");
  std::fflush(stderr);
}

}  // namespace twocountry
