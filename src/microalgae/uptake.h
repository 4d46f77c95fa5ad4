// Nutrient uptake of the microalgae and its respiration costs. NO3 and NH3
// uptake follow the limitation and the quota regulation, so cells above the
// maximum N:C release N; phosphorus follows nitrogen at fdetpc / fdetnc.
// Uptake and respiration are formed per unit microalgal carbon (d-1) in the
// scratch profiles, then per volume of solids.
#ifndef DUVRIN_MICROALGAE_UPTAKE_H_
#define DUVRIN_MICROALGAE_UPTAKE_H_

#include "microalgae/scratch.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// s.respspecific = mpbbasalresp.
void basal_respiration(const ParameterVector& __restrict par,
                       Scratch& __restrict s);

// s.nh3uptspecific and s.no3uptspecific.
void specific_uptake(const ParameterVector& __restrict par,
                     Scratch& __restrict s);

// Adds the respiration cost of positive uptake to s.respspecific; release
// costs nothing.
void uptake_costs(const ParameterVector& __restrict par, Scratch& __restrict s);

// s.nh3uptsolid and s.no3uptsolid, the two N uptakes per volume of solids.
void uptake_per_solids(const CommonZortan& __restrict z, Scratch& __restrict s);

// s.po4uptsolid per volume of solids; forms s.pnratio.
void phosphorus_uptake(const ParameterVector& __restrict par,
                       Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_UPTAKE_H_
