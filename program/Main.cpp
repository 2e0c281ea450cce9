// The batch run: calibrate, build the grid, read the initial guess, solve the
// model, then write the coefficients, tabulate the decision rules, measure
// the accuracy and write the results.
#include "accuracy/AccCheck.h"
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "decision/DecRule.h"
#include "program/Main.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "output/OutCoeff.h"
#include "output/Output.h"
#include "runtime/Console.h"
#include "solution/Policy.h"

namespace twocountry {

void Main(bool statisticalTest) {
  ERSET(0, -1, 1);  // every severity: printing as it is, stop on error
  ParamUpdate();
  Grid();
  PolicyInitial();
  kappa = kKappaSolved;
  Policy();
  OutCoeff("coeff2");
  DecRule();
  DecRule2();
  AccCheck1(1, 2);  // monomial rule, gross resource-constraint error
  AccCheck2(1, 2);
  if (statisticalTest) AccCheck3();
  Output("out1");
}

}  // namespace twocountry
