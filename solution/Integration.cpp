#include "solution/Integration.h"

#include "model/Params.h"
#include "numlib/Numlib.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr int kDraws = 10000;

// The node `sign` * row of a (.., 3) rule array, as a fresh vector.
template <typename Row>
void Node(Row row, double sign, double (&node)[3]) {
  for (int m = 1; m <= 3; ++m) node[m - 1] = sign * row(m);
}

}  // namespace

void MonIntegrate(int c, NextPeriodProblem& p, double& result) {
  auto f = [&p](int n, const double* e, int c) { return ExpectFOC(n, e, c, p); };
  Array<double, 3, 2> INTEGRAND1;
  Array<double, 2, 3, 4> INTEGRAND2;
  double node[3];
  Node([](int m) { return point0_mono(m); }, 1.0, node);
  const double I0 = f(2, node, c);
  for (int j = 1; j <= 3; ++j) {
    auto axis = [j](int m) { return points1_mono(j, m); };
    Node(axis, 1.0, node);
    INTEGRAND1(j, 1) = f(2, node, c);
    Node(axis, -1.0, node);
    INTEGRAND1(j, 2) = f(2, node, c);
  }
  for (int i = 1; i <= 2; ++i) {
    for (int j = i + 1; j <= 3; ++j) {
      auto plus = [i, j](int m) { return points2_mono(i, j, 1, m); };
      auto minus = [i, j](int m) { return points2_mono(i, j, 2, m); };
      Node(plus, 1.0, node);
      INTEGRAND2(i, j, 1) = f(2, node, c);
      Node(minus, 1.0, node);
      INTEGRAND2(i, j, 2) = f(2, node, c);
      Node(plus, -1.0, node);
      INTEGRAND2(i, j, 3) = f(2, node, c);
      Node(minus, -1.0, node);
      INTEGRAND2(i, j, 4) = f(2, node, c);
    }
  }
  double sum = 0.0;
  sum += a_mono * I0;
  for (int j = 1; j <= 3; ++j) sum += b_mono * (INTEGRAND1(j, 1) + INTEGRAND1(j, 2));
  for (int i = 1; i <= 2; ++i) {
    for (int j = i + 1; j <= 3; ++j) {
      for (int s = 1; s <= 4; ++s) sum += c_mono * INTEGRAND2(i, j, s);
    }
  }
  result = sum;
}

void MCIntegrate(int c, const NextPeriodProblem& p, double& result) {
  static thread_local double NR[3 * kDraws];
  RNSET(1);
  DRNNOA(3 * kDraws, NR);
  result = 0.0;
  for (int j = 1; j <= kDraws; ++j) {
    const double TECHSHOCK[3] = {NR[3 * j - 3], NR[3 * j - 2], NR[3 * j - 1]};
    result += ExpectFOC_MCSimul(2, TECHSHOCK, c, p);
  }
  result /= static_cast<double>(kDraws);
}

}  // namespace twocountry
