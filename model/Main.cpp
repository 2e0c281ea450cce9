// The batch run: calibrate, build the grid, read the initial guess, solve the model.
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "solution/Policy.h"

namespace twocountry {

void Main() {
  ERSET(0, -1, 1);  // every severity: printing as it is, stop on error
  ParamUpdate();
  Grid();
  PolicyInitial();
  kappa = kKappaSolved;
  Policy();
}

}  // namespace twocountry

int main() {
  twocountry::Main();
  twocountry::EndRun(0);
}
