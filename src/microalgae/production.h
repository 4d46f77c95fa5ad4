// Carbon production of the microalgae, limited by DIC and the N:C quota, with
// the chlorophyll-specific fixation turned into a rate per unit carbon by the
// Chl:C ratio (capped at its maximum); growth respiration; and chlorophyll
// synthesis, regulated by the Chl:N ratio and falling as PSII close in light.
//
// myoutp.mpbprodsolid holds production per unit microalgal carbon (d-1) until
// production_per_solids turns it into nmol C cm-3 d-1 of solids.
#ifndef DUVRIN_MICROALGAE_PRODUCTION_H_
#define DUVRIN_MICROALGAE_PRODUCTION_H_

#include "microalgae/scratch.h"

namespace microalgae {

// s.nquotalim: zero when ncratio + 1e-8 is at or below mpbncmin.
void quota_limitation(Scratch& __restrict s);

// s.limdic.
void dic_limitation(Scratch& __restrict s);

// Specific carbon production into myoutp.mpbprodsolid; forms s.chlcmax.
void carbon_production(Scratch& __restrict s);

// Adds growth respiration to the specific mpbresp.
void growth_respiration();

// Production per volume of solids.
void production_per_solids();

// s.chlnreg from the Chl:N ratio.
void chlorophyll_regulation(Scratch& __restrict s);

// myoutmpb.chlsynth per volume of solids.
void chlorophyll_synthesis(const Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_PRODUCTION_H_
