#include "solution/Policy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/EulerEquation.h"
#include "solution/EulerNewton.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr double kTolerance = 9.999999747378752e-05;  // relative error of each grid-point solve, 1e-4 single
constexpr int kSolveIterations = 200;
constexpr double kConverged = 9.999999974752427e-07;   // 1e-6 single: largest relative change at convergence
constexpr double kExtrapolate = 4.999999873689376e-06; // 5e-6 single: extrapolate while changes are this large
constexpr double kAccel = 1.5;                         // extrapolation factor

// old = new, or old = 1.5 new - 0.5 old when extrapolating, element by element.
void UpdateOld(Table<double>& old, const Table<double>& now, bool extrapolate) {
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) old(p, c) = extrapolate ? kAccel * now(p, c) + (-0.5) * old(p, c) : now(p, c);
  }
}

void UpdateOldValues(bool extrapolate) {
  UpdateOld(oldycap, ycap, extrapolate);
  UpdateOld(oldycons, ycons, extrapolate);
  UpdateOld(oldylab, ylab, extrapolate);
}

// Where the solution of one grid point goes: its row of the grid values.
struct PointValues {
  int point;
  double& cap(int c) const { return ycap(point, c); }
  double& cons(int c) const { return ycons(point, c); }
  double& lab(int c) const { return ylab(point, c); }
};

// Next-period capital at the grid's outer points lies outside the box in
// every step; the fit extrapolates it there.
constexpr const char* kBelowBox = "solution below kmin in Policy for country";
constexpr const char* kAboveBox = "solution above kmax in Policy for country";

void SayFoldedCapitalRecords() {
  const long folded = TakeFoldedRecords();
  if (folded > 0) Say("next-period capital outside the box at grid points (records folded):", static_cast<int>(folded));
}

void CheckPoint(const PointValues& at, bool corner, const Array<int, kMaxStates>& node) {
  for (int c = 1; c <= countries; ++c) {
    const double cap = at.cap(c);
    if (!(cap >= kmin(c))) {
      corner ? Say(kBelowBox, c, StatesOf(node)) : Say(kBelowBox, c);
    } else if (cap > kmax(c)) {
      corner ? Say(kAboveBox, c, StatesOf(node)) : Say(kAboveBox, c);
    }
    if (at.cons(c) < 0.0) {
      Say("negative consumption in Policy for country", c);
      Pause();
    }
    const double lab = at.lab(c);
    if (!(lab >= 0.0)) {
      Say("negative labor in Policy for country", c);
      Pause();
    } else if (lab > kTimeEndowment) {
      Say("labor supply above Le in Policy for country", c);
      Pause();
    }
  }
}

// Solves the equilibrium at the grid point of node indices `node` from
// (c1, k1' .. kN') of the time iteration's old values at the point; true when the solver reports a solution
// (converged, or as close as the arithmetic allows).  In the precise run the
// next-period solves start from the same node's solutions in the point's
// previous evaluation, the first evaluation from those the point's last solve
// left in `kept`, so that what a solve does depends on its own point's
// history alone, whichever thread runs it.
bool SolvePoint(const Array<int, kMaxStates>& node, const PointValues& at, bool corner, const EulerMemory& kept,
                EulerMemory& left) {
  double GUESS[kMaxPointUnknowns];
  GUESS[0] = oldycons(at.point, 1);
  for (int c = 1; c <= countries; ++c) GUESS[c] = oldycap(at.point, c);
  double FINAL[kMaxPointUnknowns];
  GridPointProblem problem;
  StartGridPointProblem(problem, node, preciseMode);
  bool solved;
  if (preciseMode) {
    solved = SolveEulerPrecisely(problem, GUESS, FINAL, kept, left);
    if (!solved) {
      Say("grid-point system fails to converge in Policy at", StatesOf(node));
      Pause();
    }
  } else {
    double fnorm;
    SolveNonlinear(EulerEq, &problem, kTolerance, PointUnknowns(), kSolveIterations, GUESS, FINAL, fnorm);
    const int code = IERCD();
    solved = code == 0 || code == 2;
  }
  for (int c = 1; c <= countries; ++c) {
    at.cons(c) = c == 1 ? FINAL[0] : problem.cons(c);
    at.cap(c) = FINAL[c];
    at.lab(c) = problem.lab(c);
  }
  CheckPoint(at, corner, node);
  return solved;
}

// One grid point of a step: its node indices and whether it is a corner
// point (two dimensions off the centre node), whose records name it.
struct GridPointSolve {
  Array<int, kMaxStates> node;
  bool corner;
};

// The points in the order of the serial run: the grid's.
std::vector<GridPointSolve> ListGridPoints() {
  std::vector<GridPointSolve> points(grid.pointCount);
  for (int n = 1; n <= grid.pointCount; ++n) {
    GridPointSolve& p = points[n - 1];
    int offCentre = 0;
    for (int m = 1; m <= States(); ++m) {
      p.node(m) = PointNode(n, m);
      offCentre += p.node(m) != grid.centre ? 1 : 0;
    }
    p.corner = offCentre == 2;
  }
  return points;
}

// What each point's precise solve hands on to the next step's: read from
// one side, written to the other, and the sides swapped after the step, so
// that a step done again serially starts from what the threads started from.
std::vector<EulerMemory> pointMemory[2];
int pointMemoryNow = 0;

void ForgetPointMemory() {
  for (auto& side : pointMemory) side.assign(grid.pointCount, EulerMemory{});
}

// The points are independent: each reads the fit and its own old values and
// writes its own new values, so they are solved on the threads.  True when
// the solve succeeded at one grid point at least.
bool SolveGrid() {
  const std::vector<GridPointSolve> points = ListGridPoints();
  std::vector<char> solved(grid.pointCount, 0);  // one entry per point: each task writes its own
  if (pointMemory[0].size() != static_cast<std::size_t>(grid.pointCount)) ForgetPointMemory();
  const auto& kept = pointMemory[pointMemoryNow];
  auto& left = pointMemory[1 - pointMemoryNow];
  RunInOrder(grid.pointCount, [&](int n) {
    const GridPointSolve& p = points[n - 1];
    solved[n - 1] = SolvePoint(p.node, PointValues{n}, p.corner, kept[n - 1], left[n - 1]);
  });
  pointMemoryNow = 1 - pointMemoryNow;
  return std::find(solved.begin(), solved.end(), 1) != solved.end();
}

// The fit of the old values, and the solves at the grid points into the
// new values; true when at least one solve succeeded.
bool FitOldAndSolve() {
  FitPolicies(oldycap, oldycons, oldylab);
  return SolveGrid();
}

// Largest |(new - old) / old| of one variable over both countries and the
// grid points.  A change that is not a number makes the measure not a number,
// so that it never passes for convergence.
double MaxChange(const Table<double>& now, const Table<double>& old) {
  double largest = 0.0;
  for (int c = 1; c <= countries; ++c) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      const double change = std::fabs((now(p, c) - old(p, c)) / old(p, c));
      if (change > largest || std::isnan(change)) largest = std::isnan(largest) ? largest : change;
    }
  }
  return largest;
}

// The three measures of a step: the largest relative changes of consumption,
// capital and labour between the old and the new values.
struct StepChanges {
  double cons, cap, lab;
};
StepChanges Changes() {
  return {MaxChange(ycons, oldycons), MaxChange(ycap, oldycap), MaxChange(ylab, oldylab)};
}

// The step's measures kept for the run record.
void RecordStep(const StepChanges& changes, bool extrapolated) {
  policySteps.push_back({changes.cons, changes.cap, changes.lab, extrapolated});
}

// ---- the precise run's iteration ----------------------------------------------

// The estimate after step `step` (from 2 on) kept for the run record; a later
// estimate of the same step replaces it.
void RecordContraction(int step, double estimate) {
  policyContractions.resize(step - 1);
  policyContractions[step - 2] = estimate;
}

// All grid values of the three policies, new and old side by side, in one
// order: capital, consumption, labour, each point by point with the country
// fastest.
template <typename F>
void ForEachGridValue(F f) {
  const struct {
    Table<double>& now;
    Table<double>& old;
  } variables[] = {{ycap, oldycap}, {ycons, oldycons}, {ylab, oldylab}};
  for (const auto& v : variables) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      for (int c = 1; c <= countries; ++c) f(v.now(p, c), v.old(p, c));
    }
  }
}
int GridValueCount() { return 3 * grid.pointCount * countries; }
using GridVector = std::vector<double>;

GridVector NewGridValues() {
  GridVector v(GridValueCount());
  int n = 0;
  ForEachGridValue([&v, &n](double& now, double&) { v[n++] = now; });
  return v;
}

// One step of the map T: the old values y are fitted and the grid solved.
GridVector MapStep(const GridVector& y) {
  int n = 0;
  ForEachGridValue([&y, &n](double&, double& old) { old = y[n++]; });
  FitOldAndSolve();
  return NewGridValues();
}

// Largest |a - b| relative to the guess's values.
double Distance(const GridVector& a, const GridVector& b, const GridVector& weight) {
  double largest = 0.0;
  for (std::size_t e = 0; e < a.size(); ++e) {
    const double d = std::fabs(a[e] - b[e]) * weight[e];
    if (d > largest || std::isnan(d)) largest = std::isnan(largest) ? largest : d;
  }
  return largest;
}

// Anderson mixing over the last kMemory steps: the next point is the new
// values minus the combination of past changes of the new values whose
// changes of the residual T(y) - y best cancel the current residual (least
// squares, in the guess's relative scale).
constexpr int kMemory = 5;
class Anderson {
 public:
  explicit Anderson(const GridVector& weight) : weight_(weight) {
    dF_.fill(GridVector(weight.size()));
    dG_.fill(GridVector(weight.size()));
  }

  void Restart() { stored_ = 0; }
  // Starts afresh after steps it did not see.
  void Forget() {
    stored_ = 0;
    known_ = false;
  }

  GridVector Next(const GridVector& y, const GridVector& g) {
    const int n = static_cast<int>(g.size());
    GridVector f(n);
    for (int e = 0; e < n; ++e) f[e] = (g[e] - y[e]) * weight_[e];
    if (known_) {
      const int slot = stored_ < kMemory ? stored_++ : Oldest();
      for (int e = 0; e < n; ++e) {
        dF_[slot][e] = f[e] - lastF_[e];
        dG_[slot][e] = g[e] - lastG_[e];
      }
      order_[slot] = ++added_;
    }
    known_ = true;
    lastF_ = f;
    lastG_ = g;
    GridVector next = g;
    if (stored_ == 0) return next;
    std::vector<double> a(static_cast<std::size_t>(n) * kMemory);
    GridVector gamma = f;
    for (int j = 0; j < stored_; ++j) std::copy(dF_[j].begin(), dF_[j].end(), a.begin() + static_cast<long>(j) * n);
    if (!LeastSquares(n, stored_, a.data(), gamma.data())) {
      Restart();
      return next;
    }
    for (int j = 0; j < stored_; ++j) {
      for (int e = 0; e < n; ++e) next[e] -= gamma[j] * dG_[j][e];
    }
    return next;
  }

 private:
  int Oldest() const { return static_cast<int>(std::min_element(order_.begin(), order_.end()) - order_.begin()); }

  GridVector weight_;
  std::array<GridVector, kMemory> dF_, dG_;
  std::array<long, kMemory> order_{};
  GridVector lastF_, lastG_;
  bool known_ = false;
  int stored_ = 0;
  long added_ = 0;
};

// ---- the precise run's certificate and stop ---------------------------------
//
// Each step computes T(y_n) with an error of at most the noise level eps,
// NoiseLevel(), that the solves and the fit leave.  When the exact T
// contracts by rho near its fixed point y*, |T(y_n) - y*| <= rho |y_n - y*|,
// so the computed new values lie within (rho change(n) + eps) / (1 - rho) of
// y*: the noise the run cannot resolve is part of every certificate, which is
// therefore never 0.  rho is estimated from the ratios
// |T(y_n) - T(y_n-1)| / |y_n - y_n-1| of the last kRatioWindow steps (with
// plain steps, change(n) / change(n - 1)): near the fixed point T is close to
// its linearisation, and these ratios are what its derivative does along the
// directions the iteration moves in, so their largest is an estimate from
// above of the contraction in those directions; early, far from the fixed
// point, a ratio above 1 says little about the map there and leaves the
// window after kRatioWindow steps instead of spoiling the rest of the run.
// A ratio of changes below the noise level measures the noise, not the map,
// and is left out.  No distance is certified before
// kLeastRatios ratios are known.  At the stop the estimate is checked at the
// final iterate by a power iteration on the derivative of T (directional
// differences, kProbes ratios of them), and the run certifies with the larger
// of the two, which stays the least estimate from then on; an estimate of 1
// or more certifies nothing ("not certified").  Further steps cannot certify
// more, and the run stops without a certificate below the tolerance, when its
// changes stay at the noise level for kNoiseSteps steps, or when they stall
// above it: kStallSteps steps without falling below kProgress times the least
// change before them.  Such a run has reached the floor its solves and fit
// leave, which may lie above the noise level: there its ratios measure that
// floor, so its estimate is made afresh at the stop from the ratios of the
// last steps whose changes lay more than kFloorMargin times above the floor
// (the largest change of its last kNoiseSteps steps), with the power
// iteration, whose differences lie far above it.
constexpr int kRatioWindow = 8;
constexpr int kLeastRatios = 3;
constexpr int kProbes = 4;
constexpr double kProbeSize = 1e-6;  // relative: far above the noise, small enough for the linearisation
constexpr int kNoiseSteps = 20;
constexpr double kFloorMargin = 10.0;
// Long enough for a fallback to plain steps (below) and the mixing after it to
// show progress; a steady contraction slower than 0.9 in 50 steps (rho above
// 0.998) would not certify within the step limit anyway.
constexpr int kStallSteps = 50;
constexpr double kProgress = 0.9;

// Stalls and divergence: the accelerated steps may stall, or expand while the
// changes hold still; after kStallingSteps such steps in a row the mixing
// restarts and kPlainSteps plain steps follow, after which the mixing starts
// afresh.  Only plain steps whose changes grow kExpandingSteps times in a row
// mean that the iteration diverges from the guess.
constexpr int kStallingSteps = 6;
constexpr int kPlainSteps = 25;
constexpr int kExpandingSteps = 10;

[[noreturn]] void Diverges(const StepChanges& last) {
  Say("The time iteration diverges from this guess; the last changes of consumption, capital and labour:");
  Say(last.cons, last.cap, last.lab);
  char message[96];
  std::snprintf(message, sizeof message, "Error: the time iteration diverges from this guess (step %d)", iter);
  Fatal(message, kExitDivergence);
}

// The largest of the last kRatioWindow ratios.
class RecentRatios {
 public:
  void Add(double ratio) {
    ratios_[next_] = ratio;
    next_ = (next_ + 1) % kRatioWindow;
    if (count_ < kRatioWindow) ++count_;
  }
  int count() const { return count_; }
  double Largest() const {
    double largest = 0.0;
    for (int r = 0; r < count_; ++r) largest = std::isnan(ratios_[r]) ? ratios_[r] : std::max(largest, ratios_[r]);
    return largest;
  }

 private:
  std::array<double, kRatioWindow> ratios_{};
  int next_ = 0, count_ = 0;
};

// The change and the ratio of each step from the second on.
struct StepRatio {
  double change, ratio;
};

// The estimate of a run at its floor: the largest of the ratios of the last
// kRatioWindow steps whose changes lay above kFloorMargin times the floor;
// infinite when fewer than kLeastRatios such steps were made.
double ContractionAboveTheFloor(const std::vector<StepRatio>& steps) {
  double floor = 0.0;
  for (std::size_t n = steps.size() - std::min<std::size_t>(steps.size(), kNoiseSteps); n < steps.size(); ++n) {
    floor = std::max(floor, steps[n].change);
  }
  RecentRatios ratios;
  for (std::size_t n = steps.size(); n-- > 0 && ratios.count() < kRatioWindow;) {
    if (steps[n].change > kFloorMargin * floor) ratios.Add(steps[n].ratio);
  }
  return ratios.count() >= kLeastRatios ? ratios.Largest() : HUGE_VAL;
}

// The bound on the distance to the fixed point from a change, a contraction
// and the noise level; infinite when the contraction is 1 or more (not
// certified).
double CertifiedDistance(double change, double rho, double noise) {
  return rho < 1.0 ? (rho * change + noise) / (1.0 - rho) : HUGE_VAL;
}

GridVector Difference(const GridVector& a, const GridVector& b) {
  GridVector d(a.size());
  for (std::size_t e = 0; e < a.size(); ++e) d[e] = a[e] - b[e];
  return d;
}

// The contraction of T at the final iterate g (= T(y)): a power iteration on
// T's derivative there, by directional differences of relative size
// kProbeSize.  It starts from a change of every value by the same relative
// amount, which holds every mode of the derivative (the residual does not:
// the mixing takes the slow modes out of it), and the ratio of its first
// image, which measures the start rather than a mode, is left out.  The
// grid values are left as the step from y to g left them.
double ProbedContraction(const GridVector& y, const GridVector& g, const GridVector& weight) {
  const GridVector zero(g.size(), 0.0);
  const GridVector base = MapStep(g);
  GridVector direction = g;
  double largest = 0.0;
  for (int p = 0; p <= kProbes; ++p) {
    const double size = Distance(direction, zero, weight);
    if (!(size > 0.0)) break;
    GridVector shifted(g.size());
    for (std::size_t e = 0; e < g.size(); ++e) shifted[e] = g[e] + direction[e] * (kProbeSize / size);
    direction = Difference(MapStep(shifted), base);
    if (p > 0) largest = std::max(largest, Distance(direction, zero, weight) / kProbeSize);
  }
  int n = 0;
  ForEachGridValue([&](double& now, double& old) {
    now = g[n];
    old = y[n++];
  });
  return largest;
}

void SayEstimate(double rho, double distance) {
  if (std::isfinite(distance)) {
    Say(" estimated contraction", rho, " certified distance", distance);
  } else {
    Say(" estimated contraction", rho, " not certified");
  }
}

// The iteration of the precise run: Anderson-accelerated steps of T, with
// plain steps where the mixing stalls, until the certified distance of the
// new values to the fixed point is below fixedPointTolerance.
PreciseEnd IteratePrecisely(int stepLimit) {
  GridVector weight = NewGridValues();
  for (double& w : weight) w = w != 0.0 ? 1.0 / std::fabs(w) : 0.0;
  Anderson mixing(weight);
  GridVector y = NewGridValues();
  GridVector lastY{}, lastG{};
  RecentRatios ratios;
  std::vector<StepRatio> steps;
  double lastChange = 0.0;
  int stalling = 0, growing = 0, plainLeft = 0, atNoise = 0, sinceProgress = 0;
  double leastChange = HUGE_VAL;
  probedContraction = 0.0;
  const double noise = NoiseLevel();
  for (iter = 1; iter <= stepLimit; ++iter) {
    Say(iter);
    const GridVector g = MapStep(y);
    SayFoldedCapitalRecords();
    const StepChanges changes = Changes();
    Say(changes.cons, changes.cap, changes.lab);
    RecordStep(changes, false);
    const double change = std::max({changes.cons, changes.cap, changes.lab});
    const bool plain = plainLeft > 0;
    if (iter > 1) {
      const double ratio = Distance(g, lastG, weight) / Distance(y, lastY, weight);
      if (change > noise) ratios.Add(ratio);
      steps.push_back({change, ratio});
      contraction = std::max(ratios.Largest(), probedContraction);
      certifiedDistance = ratios.count() >= kLeastRatios ? CertifiedDistance(change, contraction, noise) : HUGE_VAL;
      SayEstimate(contraction, certifiedDistance);
      RecordContraction(iter, contraction);
      atNoise = change <= noise ? atNoise + 1 : 0;
      const bool stalled = sinceProgress >= kStallSteps;
      const bool atFloor = atNoise >= kNoiseSteps || stalled;
      if (certifiedDistance < fixedPointTolerance || atFloor) {
        // The estimate checked at the final iterate; what the check finds
        // stays a floor of the estimate for the rest of the run.
        probedContraction = std::max(probedContraction, ProbedContraction(y, g, weight));
        contraction = std::max(atFloor ? ContractionAboveTheFloor(steps) : contraction, probedContraction);
        certifiedDistance = CertifiedDistance(change, contraction, noise);
        RecordContraction(iter, contraction);
        if (certifiedDistance < fixedPointTolerance) return PreciseEnd::kCertified;
        if (atNoise >= kNoiseSteps) return PreciseEnd::kRoundingLevel;
        if (stalled) return PreciseEnd::kStalled;
      }
      const bool expanding = change > noise && change > lastChange;
      if (plain) {
        growing = expanding ? growing + 1 : 0;
        if (growing >= kExpandingSteps) Diverges(changes);
      } else {
        stalling = change > noise && (ratio > 1.0 || change >= lastChange) ? stalling + 1 : 0;
        if (stalling >= kStallingSteps) {
          stalling = 0;
          plainLeft = kPlainSteps;
        } else if (expanding) {
          mixing.Restart();
        }
      }
    }
    if (change < kProgress * leastChange) {
      sinceProgress = 0;
    } else {
      ++sinceProgress;
    }
    leastChange = std::min(leastChange, change);
    lastChange = change;
    lastY = y;
    lastG = g;
    if (plainLeft > 0) {
      y = g;
      if (--plainLeft == 0) mixing.Forget();
    } else {
      y = mixing.Next(y, g);
    }
  }
  return PreciseEnd::kStepLimit;
}

}  // namespace

// About a thousand rounding units (1e-13) for two countries at level 2,
// growing with the rounding of the fit's values (measured: the changes of
// three countries at level 3 settle between 5e-13 and 1.1e-12).
double NoiseLevel() {
  constexpr double kLeastNoise = 1e-13;
  return kLeastNoise * FitRoundingGrowth();
}

void FoldCapitalRecords() { FoldRecords({kBelowBox, kAboveBox}); }

void FitGridValues() { FitPolicies(ycap, ycons, ylab); }

bool TimeIterationStep(bool extrapolate) {
  UpdateOldValues(extrapolate);
  return FitOldAndSolve();
}

bool Extrapolates(int step, double convC, double convK) {
  return step >= 5 && (convC >= kExtrapolate || convK >= kExtrapolate);
}

bool Converged(double convC, double convK, double convL) {
  return convC < kConverged && convK < kConverged && convL < kConverged;
}

namespace {

// The default run's iteration: plain or extrapolated steps until every
// relative change is below the tolerance.  Returns whether it got there
// within stepLimit steps.
bool Iterate(int stepLimit) {
  double convC = 0.0;
  double convK = 0.0;
  iter = 1;
  for (;;) {
    Say(iter);
    const bool extrapolate = Extrapolates(iter, convC, convK);
    const bool solved = TimeIterationStep(extrapolate);
    SayFoldedCapitalRecords();
    const StepChanges changes = Changes();
    convC = changes.cons;
    convK = changes.cap;
    Say(convC, convK, changes.lab);
    RecordStep(changes, extrapolate);
    // Values that stayed put because every solve failed are no solution,
    // and the next step would only repeat this one.
    if (Converged(convC, convK, changes.lab)) return solved;
    ++iter;
    if (iter > stepLimit) return false;
  }
}

}  // namespace

void Policy(int stepLimit) {
  Say("Here we go");
  time_begin = CpuSeconds();
  policySteps.clear();
  policyContractions.clear();
  ForgetPointMemory();
  if (preciseMode) {
    preciseEnd = IteratePrecisely(stepLimit);
    policyConverged = preciseEnd == PreciseEnd::kCertified;
  } else {
    policyConverged = Iterate(stepLimit);
  }
  if (policyConverged) {
    Say("Convergence Achieved after Iteration", iter);
  } else if (iter > stepLimit) {
    Say("No Convergence: the step limit ended the iteration after Iteration", iter - 1);
  } else if (preciseMode) {
    Say(preciseEnd == PreciseEnd::kStalled
            ? "No Convergence: the changes stall with no certified distance below the tolerance after Iteration"
            : "No Convergence: the changes stay at rounding level with no certified distance below the tolerance "
              "after Iteration",
        iter);
  } else {
    Say("No Convergence: every grid-point solve failed in Iteration", iter);
  }
  if (preciseMode) {
    if (std::isfinite(certifiedDistance)) {
      Say("Estimated contraction", contraction, " certified distance to the fixed point", certifiedDistance);
    } else {
      Say("Estimated contraction", contraction, " not certified");
    }
  }
  time_end = CpuSeconds();
  policy_runtime = policy_runtime + time_end - time_begin;
  FitGridValues();
}

}  // namespace twocountry
