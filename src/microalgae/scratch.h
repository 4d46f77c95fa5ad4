// Working profiles of one evaluation of the dynamic microalgae, local to
// zortandynamic and handed from step to step. Rates per unit microalgal
// carbon are d-1; limitation and regulation terms are dimensionless.
#ifndef DUVRIN_MICROALGAE_SCRATCH_H_
#define DUVRIN_MICROALGAE_SCRATCH_H_

#include "microalgae/light.h"
#include "state/dimensions.h"

namespace microalgae {

// Added to the denominators of the cell quotas so that an empty layer has
// zero quotas, nmol cm-3 of solids (an exact double).
constexpr double kQuotaGuard = 1e-8;

// The steps take their Scratch (and Photosystem) as a __restrict reference:
// it is a local of zortandynamic, never the library's global storage, and
// saying so lets the compiler vectorise the passes that read global profiles
// and write scratch profiles.
struct Scratch {
  double solfac[kLayers];  // (1 - porosity) / porosity: solids to pore water, -
  double limnh3[kLayers];  // NH3 limitation, capped by limpo4, -
  double limno3[kLayers];  // NO3 limitation with NH3 inhibition, capped by
                           // limpo4, -
  double limpo4[kLayers];  // PO4 limitation, -
  double limdic[kLayers];  // DIC limitation of carbon production, -
  double nuptreg[kLayers];    // N uptake regulation by the N:C quota (negative:
                              // release), -
  double nquotalim[kLayers];  // growth limitation by the N:C quota, -
  double chlnreg[kLayers];    // chlorophyll synthesis regulation by Chl:N, -
  double
      nresploss[kLayers];  // N lost with respiration, nmol N cm-3 d-1 of solids
  double chlresploss[kLayers];  // Chl lost with respiration, ng Chl cm-3 d-1 of
                                // solids
  double chlcmax;  // maximum Chl:C, mpbncmax * chlnmax, ng Chl (nmol C)-1
  double pnratio;  // P:N of microalgal uptake and release, fdetpc / fdetnc
  Photosystem psii;
};

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_SCRATCH_H_
