// Depth-integrated budgets of the base model: deposition, integrals of every
// rate and stock, pathway fractions, nutrient ratios and efficiencies.
#ifndef DUVRIN_BIOGEOCHEM_BUDGETS_H_
#define DUVRIN_BIOGEOCHEM_BUDGETS_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// The budget outputs of out, from the state of c and the rate profiles and
// fluxes already in out.
void base_budgets(const ParameterVector& __restrict par,
                  const ForcingVector& __restrict forc,
                  const CommonDuvrin& __restrict c,
                  BaseOutputs& __restrict out);

// base_budgets on the global storage.
extern "C" void duvrinout();

#endif  // DUVRIN_BIOGEOCHEM_BUDGETS_H_
