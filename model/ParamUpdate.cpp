// Calibration of the two countries.
#include <cmath>

#include "model/Params.h"

namespace twocountry {

void ParamUpdate() {
  ++modelGeneration;
  // Country 1: EIS 0.2, consumption-leisure elasticity 0.75, capital-labour
  // elasticity 1/1.3.  Stored as the single-precision inputs and their
  // reciprocals, exactly.
  gamma(1) = 0.20000000298023224;
  xgamma(1) = 4.999999925494195;
  chi(1) = 0.75;
  xchi(1) = 1.3333333333333333;
  chigam(1) = -3.666666592160862;
  ychi(1) = -0.33333333333333326;
  muh(1) = -0.3;
  xmuh(1) = -3.3333333333333335;
  // Country 2: EIS 0.4, elasticity 0.9, capital-labour elasticity 1/0.7.
  gamma(2) = 0.4000000059604645;
  xgamma(2) = 2.4999999627470975;
  chi(2) = 0.8999999761581421;
  xchi(2) = 1.1111111405455043;
  chigam(2) = -1.3888888222015932;
  ychi(2) = -0.1111111405455043;
  muh(2) = 0.30000001192092896;
  xmuh(2) = 3.3333332008785717;
  // Leisure weight for which the labour condition holds at consumption A,
  // labour 1 (leisure 1.5), capital 1 and technology 1.
  for (int i = 1; i <= 2; ++i) b(i) = 0.6399999856948853 * a_tfp * std::pow(1.5 / a_tfp, xchi(i));
  lss = 1.0;
  // Planner weights equalise the weighted marginal utilities at the steady state.
  for (int i = 1; i <= 2; ++i) pareto(i) = 1.0 / Uc(a_tfp, lss, i);
}

}  // namespace twocountry
