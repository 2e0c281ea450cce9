// The state box, the Chebyshev nodes and their images, the 41-point sparse
// grid, the lines of the decision-rule slices and the 19-node monomial rule.
#pragma once

namespace twocountry {

// Fills the shared grid variables; depends on no model parameter.
void Grid();

}  // namespace twocountry
