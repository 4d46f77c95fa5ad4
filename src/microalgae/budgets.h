// Depth integrals of the microalgal model and its share of the adsorbed NH3.
#ifndef DUVRIN_MICROALGAE_BUDGETS_H_
#define DUVRIN_MICROALGAE_BUDGETS_H_

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// The microalgal budget outputs of mpb and base. Must run after base_budgets,
// whose nh3adsorbtot it increases.
void microalgal_budgets(const ParameterVector& __restrict par,
                        const CommonZortan& __restrict z,
                        MicroalgalOutputs& __restrict mpb,
                        BaseOutputs& __restrict base);

// microalgal_budgets on the global storage.
extern "C" void zortanout();

#endif  // DUVRIN_MICROALGAE_BUDGETS_H_
