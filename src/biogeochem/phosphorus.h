// Exchange of phosphate with the three solid-phase P pools of the base model:
// adsorbed P up to a capacity, Fe-bound P formed under O2 and released without
// it, Ca-bound P precipitated with DIC and dissolving at a first-order rate.
// Steps of duvrinbiochem; none of these rates is scaled by ratefactor.
#ifndef DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_
#define DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// padsorb, net adsorption per volume of pore water (negative: desorption).
void phosphate_adsorption(const ParameterVector& __restrict par,
                          const CommonDuvrin& __restrict c,
                          BaseOutputs& __restrict out);

// fepform per volume of pore water and feprelease per volume of solids.
void iron_bound_phosphorus(const ParameterVector& __restrict par,
                           const CommonDuvrin& __restrict c,
                           BaseOutputs& __restrict out);

// capprec per volume of pore water and capdiss per volume of solids.
void calcium_bound_phosphorus(const ParameterVector& __restrict par,
                              const CommonDuvrin& __restrict c,
                              BaseOutputs& __restrict out);

#endif  // DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_
