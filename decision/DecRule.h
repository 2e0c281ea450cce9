// Tables of the solved decision rules along one-dimensional slices of the
// state space through the steady state: one state variable of country 1 or 2
// (k1, k2, z1, z2; k1 and z1 for a single country) runs over 400 points, the
// others stay at the steady state.
#pragma once

namespace twocountry {

// Next-period capital of every country and consumption of country 1 from the
// policies, labour of every country and consumption of the others from the
// static conditions (the simulated family), on the lines knorm and znorm,
// into varout: the decisions of the slice countries.  A point outside the
// approximation box is reported with a pause and evaluated unclamped.
void DecRule();

// The complete allocation of every country (consumption, labour, next-period
// capital and investment, next to the state) on the lines knorm2 and znorm2
// (the slice family), into ownout, othout, ownsout and othsout; no range tests.
void DecRule2();

}  // namespace twocountry
