// Microalgal production prescribed by light in the base model: linear in the
// light at the layer centre and nutrient limited; the carbon fixed goes to
// fast detritus, the nutrients come from the pore water.
#ifndef DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_
#define DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// Production and uptake profiles of out and their terms added to the
// derivatives of c; all zero, and nothing added, with dynamic microalgae or
// without light.
void prescribed_production(const ParameterVector& par,
                           const ForcingVector& forc, const DimDuvrin& dim,
                           CommonDuvrin& c, BaseOutputs& out);

// Their depth integrals.
void prescribed_production_budgets(const ParameterVector& __restrict par,
                                   BaseOutputs& __restrict out);

// The two on the global storage.
extern "C" void zortansimple();
extern "C" void zortansimpleout();

#endif  // DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_
