// Transport of the five base solids (fast and slow detritus, Fe-bound,
// Ca-bound and adsorbed P): burial with wsed and bioturbation with
// biotcoef * bioturbprof, an imposed flux at the surface and burial at the
// lower boundary. Also reports the organic carbon content of the solids.
#ifndef DUVRIN_TRANSPORT_SOLIDS_H_
#define DUVRIN_TRANSPORT_SOLIDS_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/solid_phase.h"

// Surface fluxes of fast detritus, slow detritus, Fe-bound P and Ca-bound P,
// nmol cm-2 d-1. Adsorbed P has no surface flux.
struct SolidInputs {
  double fdet, sdet, fep, cap;
};

// Assigns the five solid derivatives of c, tocprof and the deep fluxes in
// out; uses c.flux as the kernel's scratch.
void transport_solids(const SolidPhase& phase,
                      const ParameterVector& __restrict par,
                      const SolidInputs& input, CommonDuvrin& __restrict c,
                      BaseOutputs& __restrict out);

// transport_solids on the global storage.
extern "C" void duvrintransolid(const double& fdetup, const double& sdetup,
                                const double& fepup, const double& capup);

#endif  // DUVRIN_TRANSPORT_SOLIDS_H_
