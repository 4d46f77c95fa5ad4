// Carbon production of the microalgae, limited by DIC and the N:C quota, with
// the chlorophyll-specific fixation turned into a rate per unit carbon by the
// Chl:C ratio (capped at its maximum); growth respiration; and chlorophyll
// synthesis, regulated by the Chl:N ratio and falling as PSII close in light.
#ifndef DUVRIN_MICROALGAE_PRODUCTION_H_
#define DUVRIN_MICROALGAE_PRODUCTION_H_

#include "microalgae/scratch.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// s.nquotalim: zero when ncratio + 1e-8 is at or below mpbncmin.
void quota_limitation(const ParameterVector& __restrict par,
                      const MicroalgalOutputs& __restrict out,
                      Scratch& __restrict s);

// s.limdic.
void dic_limitation(const ParameterVector& __restrict par,
                    const CommonDuvrin& __restrict c, Scratch& __restrict s);

// s.prodspecific, carbon production per unit microalgal carbon; forms
// s.chlcmax.
void carbon_production(const ParameterVector& __restrict par,
                       const MicroalgalOutputs& __restrict out,
                       Scratch& __restrict s);

// Adds growth respiration to s.respspecific.
void growth_respiration(const ParameterVector& __restrict par,
                        Scratch& __restrict s);

// mpbprodsolid, production per volume of solids.
void production_per_solids(const CommonZortan& __restrict z,
                           const Scratch& __restrict s,
                           BaseOutputs& __restrict base);

// s.chlnreg from the Chl:N ratio.
void chlorophyll_regulation(const ParameterVector& __restrict par,
                            const MicroalgalOutputs& __restrict out,
                            Scratch& __restrict s);

// chlsynth per volume of solids.
void chlorophyll_synthesis(const ParameterVector& __restrict par,
                           const CommonZortan& __restrict z,
                           const Scratch& __restrict s,
                           MicroalgalOutputs& __restrict out);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_PRODUCTION_H_
