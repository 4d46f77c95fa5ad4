// Cell quotas of the microalgae (Chl:C, N:C, Chl:N, C:N), their nutrient
// limitation by NH3, NO3 (inhibited by NH3) and PO4, and the regulation of N
// uptake by the N:C quota.
#ifndef DUVRIN_MICROALGAE_QUOTAS_H_
#define DUVRIN_MICROALGAE_QUOTAS_H_

#include "microalgae/scratch.h"
#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// s.solfac = (1 - porosity) / porosity.
void solid_to_porewater_factor(const ParameterVector& __restrict par,
                               Scratch& __restrict s);

// chlcratio, ncratio, chlnratio, cnratio; denominators guarded by 1e-8 so
// that an empty layer has zero quotas.
void cell_quotas(const CommonZortan& __restrict z,
                 MicroalgalOutputs& __restrict out);

// s.limnh3, s.limno3, s.limpo4, with both N factors capped by limpo4.
void nutrient_limitation(const ParameterVector& __restrict par,
                         const CommonDuvrin& __restrict c,
                         Scratch& __restrict s);

// s.nuptreg, not clipped: above 1 below the minimum N:C, negative above the
// maximum.
void uptake_regulation(const ParameterVector& __restrict par,
                       const MicroalgalOutputs& __restrict out,
                       Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_QUOTAS_H_
