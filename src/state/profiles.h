// Layer profiles shared by the routines of one evaluation: the state copied
// from the host's vector, the derivatives built up by transport and reactions,
// and a few intermediate quantities. Concentrations in nmol cm-3 of the
// carrying phase, derivatives in nmol cm-3 d-1 (chlorophyll in ng Chl).
#ifndef DUVRIN_STATE_PROFILES_H_
#define DUVRIN_STATE_PROFILES_H_

#include "state/dimensions.h"

// Base model: twelve species, their derivatives, limitation terms and the
// kernel's interface fluxes.
struct CommonDuvrin {
  // fast-decaying detritus, solids
  double fdet[kLayers];
  // slow-decaying detritus, solids
  double sdet[kLayers];
  // O2, pore water
  double o2[kLayers];
  // NO3, pore water
  double no3[kLayers];
  // NO2, pore water
  double no2[kLayers];
  // NH3 (dissolved), pore water
  double nh3[kLayers];
  // oxygen demand units, pore water
  double odu[kLayers];
  // DIC, pore water
  double dic[kLayers];
  // PO4, pore water
  double po4[kLayers];
  // Fe-bound P, solids
  double fep[kLayers];
  // Ca-bound P, solids
  double cap[kLayers];
  // adsorbed P, solids
  double pads[kLayers];
  double dfdet[kLayers];
  double dsdet[kLayers];
  double do2[kLayers];
  double dno3[kLayers];
  double dno2[kLayers];
  double dnh3[kLayers];
  double dodu[kLayers];
  double ddic[kLayers];
  double dpo4[kLayers];
  double dfep[kLayers];
  double dcap[kLayers];
  double dpads[kLayers];
  // oxic mineralisation limitation, -
  double oxicminlim[kLayers];
  // denitrification limitation, -
  double denitrilim[kLayers];
  // anoxic mineralisation limitation, -
  double anoxiclim[kLayers];
  // interface fluxes of the species last transported
  double flux[kInterfaces];
  // kept for layout compatibility; unused
  double totcprod;
};

// Dynamic microalgae: five species, their derivatives and the O2 used by
// their respiration.
struct CommonZortan {
  // microalgal carbon, solids
  double mpbc[kLayers];
  // microalgal nitrogen, solids
  double mpbn[kLayers];
  // chlorophyll, ng Chl cm-3 of solids
  double chl[kLayers];
  // extracellular polymeric substances (carbon), solids
  double eps[kLayers];
  // inhibited fraction of photosystem II, -
  double psiiin[kLayers];
  double dmpbc[kLayers];
  double dmpbn[kLayers];
  double dchl[kLayers];
  double deps[kLayers];
  double dpsiiin[kLayers];
  // O2 used by microalgal respiration, pore water
  double o2uptake[kLayers];
};

// Which model initialiser ran last: 0 base model, 1 dynamic microalgae.
struct DimDuvrin {
  int mpbdynamic;
};

extern "C" {
extern CommonDuvrin commonduvrin;
extern CommonZortan commonzortan;
extern DimDuvrin dimduvrin;
// All zeros: the irrigation profile of every solid species.
extern double myzero[kLayers];
}

#endif  // DUVRIN_STATE_PROFILES_H_
