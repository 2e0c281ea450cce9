// Time iteration: the global solution of the model on the sparse grid.
//
// Each step fits the policies to the previous grid values, solves the three
// equilibrium conditions at every grid point with tomorrow's choices given by
// the fit, and compares new and old values.  From step 5 on, while consumption
// or capital still change by 5e-6 or more, the values fed into the next fit are
// extrapolated: old = 1.5 new - 0.5 old.  The iteration stops when every
// relative change is below 1e-6 after a step in which a grid-point solve
// succeeded, or after 3000 steps.  Leaves the final grid
// values, their fitted coefficients and policy_runtime (CPU seconds).
#pragma once

#include <vector>

namespace twocountry {

constexpr int kStepLimit = 3000;

// `stepLimit` lets a caller bound the iteration more tightly than the run does.
void Policy(int stepLimit = kStepLimit);

// A quiet console: the records of next-period capital outside the box, one
// per grid point and step, are folded into one count per step.
void FoldCapitalRecords();

// What the last call of Policy did: per step its three measures (consumption,
// capital, labour) and whether its old values were extrapolated; the number
// of steps made and whether the iteration converged.
struct StepRecord {
  double convC, convK, convL;
  bool extrapolated;
};
inline std::vector<StepRecord> policySteps;
inline bool policyConverged = false;
// The precise run's estimated contraction after each step from the second on,
// the contraction its power iteration found at the final iterate (0 when it
// made none), and how it ended: certified below the tolerance, at the step
// limit, or with its changes at rounding level or stalling above it and no
// certificate below the tolerance.
inline std::vector<double> policyContractions;
// The noise level of the precise run's steps: how far a computed step may lie
// from the exact one, part of every certified distance.
double NoiseLevel();
inline double probedContraction = 0.0;
enum class PreciseEnd { kCertified, kStepLimit, kRoundingLevel, kStalled };
inline PreciseEnd preciseEnd = PreciseEnd::kCertified;

// The coefficients of every policy fitted to the current grid values (ycap0,
// ycap2, ycap3 and the like): the approximation the run goes on with.
void FitGridValues();

// One step: old values from the new ones (extrapolated or not), the fit of the
// old values, and the solves at the grid points into the new values.
// True when the solve succeeded at one grid point at least: a step whose
// every solve failed cannot end the iteration as converged.
bool TimeIterationStep(bool extrapolate);

// The rules of one step, given the three measures of the previous step
// (consumption, capital, labour): whether the old values are extrapolated
// before the fit of step `step`, and whether the iteration has converged.
bool Extrapolates(int step, double convC, double convK);
bool Converged(double convC, double convK, double convL);

}  // namespace twocountry
