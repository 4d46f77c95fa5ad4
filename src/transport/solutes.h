// Transport of the seven solutes (O2, DIC, NO3, NO2, NH3, PO4, ODU): burial of
// the pore water with wsed, molecular diffusion (coefficient times difffactor)
// and irrigation (irrigrate * irrigprof) with the bottom water. NH3 diffusion
// and irrigation are divided by 1 + nh3adsorp and its fluxes reported
// multiplied back. While airexch > 0 only O2 and DIC cross the surface, by
// exchange at the velocity airexch.
#ifndef DUVRIN_TRANSPORT_SOLUTES_H_
#define DUVRIN_TRANSPORT_SOLUTES_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// Boundary code stored as a real: the stored value plus single-precision 0.1,
// truncated toward zero. A sum that is NaN or outside the 32-bit range gives a
// closed boundary.
int boundary_code(double stored);

// What lies above the sediment for each solute: the bottom-water
// concentration, nmol cm-3 (with upper code 1 the surface flux,
// nmol cm-2 d-1).
struct BottomWater {
  double o2, no3, nh3, odu, po4, dic, no2;
};

// Assigns the seven solute derivatives of c and the solutes' surface and deep
// fluxes in out; uses c.flux as the kernel's scratch.
void transport_solutes(const ParameterVector& __restrict par,
                       const ForcingVector& __restrict forc,
                       const BottomWater& bw, CommonDuvrin& __restrict c,
                       BaseOutputs& __restrict out);

// transport_solutes on the global storage, the bottom water given as O2, NO3,
// NH3, ODU, PO4, DIC, NO2.
extern "C" void duvrintranliquid(const double& o2up, const double& no3up,
                                 const double& nh3up, const double& oduup,
                                 const double& po4up, const double& dicup,
                                 const double& no2up);

#endif  // DUVRIN_TRANSPORT_SOLUTES_H_
