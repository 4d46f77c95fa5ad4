// Working profiles of one evaluation of the dynamic microalgae, local to
// microalgal_dynamics and handed from step to step: limitation and regulation
// terms (dimensionless), the rates per unit microalgal carbon (d-1) from
// which the stored rates are formed, and the uptake per volume of solids
// before it is stored per volume of pore water.
#ifndef DUVRIN_MICROALGAE_SCRATCH_H_
#define DUVRIN_MICROALGAE_SCRATCH_H_

#include "microalgae/light.h"
#include "state/dimensions.h"

namespace microalgae {

// Added to the denominators of the cell quotas so that an empty layer has
// zero quotas, nmol cm-3 of solids (an exact double).
constexpr double kQuotaGuard = 1e-8;

// The steps take their Scratch (and Photosystem) as a __restrict reference,
// as they take the storage areas: it is a local of microalgal_dynamics, never
// one of the areas, and saying so lets the compiler vectorise the passes that
// read the areas' profiles and write scratch profiles.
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
  // Specific rates, d-1: NH3 and NO3 uptake (negative: release), carbon
  // production, and respiration (basal, uptake costs and growth).
  double nh3uptspecific[kLayers];
  double no3uptspecific[kLayers];
  double prodspecific[kLayers];
  double respspecific[kLayers];
  // Uptake of NH3, NO3 and PO4 per volume of solids, nmol cm-3 d-1.
  double nh3uptsolid[kLayers];
  double no3uptsolid[kLayers];
  double po4uptsolid[kLayers];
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
