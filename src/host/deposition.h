// What the forcings and parameters deliver at the top of the model: the
// carbon deposition cflux split into fast and slow detritus, the forced Fe-
// and Ca-bound P fluxes, the microalgal input, and the forced bottom water.
// Without the box these enter the sediment; with it they enter the box.
// Fluxes in nmol cm-2 d-1 (chlorophyll ng Chl cm-2 d-1), concentrations in
// nmol cm-3.
#ifndef DUVRIN_HOST_DEPOSITION_H_
#define DUVRIN_HOST_DEPOSITION_H_

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "transport/microalgal_solids.h"
#include "transport/solids.h"
#include "transport/solutes.h"

// fdetflux and sdetflux of out. The slow flux is formed from the same
// product, not as (1 - pfast) * cflux.
inline void split_deposition(const ForcingVector& forc, BaseOutputs& out) {
  const double fast = forc.pfast * forc.cflux;
  out.fdetflux = fast;
  out.sdetflux = forc.cflux - fast;
}

// The four microalgal surface fluxes of mpb: nitrogen and chlorophyll both at
// mpbcflux * fdetnc, no EPS.
inline void microalgal_input(const ParameterVector& par,
                             MicroalgalOutputs& mpb) {
  mpb.mpbcsurfflux = par.mpbcflux;
  mpb.mpbnsurfflux = par.mpbcflux * par.fdetnc;
  mpb.chlsurfflux = par.mpbcflux * par.fdetnc;
  mpb.epssurfflux = 0.0;
}

// The deposited base solids, after split_deposition.
inline SolidInputs base_deposition(const ForcingVector& forc,
                                   const BaseOutputs& out) {
  return {out.fdetflux, out.sdetflux, forc.fepflux, forc.capflux};
}

// The microalgal input, after microalgal_input.
inline MicroalgalInputs microalgal_deposition(const MicroalgalOutputs& mpb) {
  return {mpb.mpbcsurfflux, mpb.mpbnsurfflux, mpb.chlsurfflux, mpb.epssurfflux};
}

inline BottomWater forced_bottom_water(const ForcingVector& forc) {
  return {forc.o2bw,  forc.no3bw, forc.nh3bw, forc.odubw,
          forc.po4bw, forc.dicbw, forc.no2bw};
}

#endif  // DUVRIN_HOST_DEPOSITION_H_
