// Nutrient uptake of the microalgae and its respiration costs. NO3 and NH3
// uptake follow the limitation and the quota regulation, so cells above the
// maximum N:C release N; phosphorus follows nitrogen at fdetpc / fdetnc.
//
// The uptake profiles of myoutp and myoutmpb.mpbresp pass through stages:
// first per unit microalgal carbon (d-1), then per volume of solids.
#ifndef DUVRIN_MICROALGAE_UPTAKE_H_
#define DUVRIN_MICROALGAE_UPTAKE_H_

#include "microalgae/scratch.h"

namespace microalgae {

// myoutmpb.mpbresp = mpbbasalresp, per unit microalgal carbon.
void basal_respiration();

// myoutp.mpbnh3upt and mpbno3upt per unit microalgal carbon.
void specific_uptake(const Scratch& __restrict s);

// Adds the respiration cost of positive uptake to the specific mpbresp;
// release costs nothing.
void uptake_costs();

// The two N uptakes per volume of solids.
void uptake_per_solids();

// myoutp.mpbpo4upt per volume of solids; forms s.pnratio.
void phosphorus_uptake(Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_UPTAKE_H_
