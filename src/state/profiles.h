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
  double fdet[kLayers];  // fast-decaying detritus, solids
  double sdet[kLayers];  // slow-decaying detritus, solids
  double o2[kLayers];    // O2, pore water
  double no3[kLayers];   // NO3, pore water
  double no2[kLayers];   // NO2, pore water
  double nh3[kLayers];   // NH3 (dissolved), pore water
  double odu[kLayers];   // oxygen demand units, pore water
  double dic[kLayers];   // DIC, pore water
  double po4[kLayers];   // PO4, pore water
  double fep[kLayers];   // Fe-bound P, solids
  double cap[kLayers];   // Ca-bound P, solids
  double pads[kLayers];  // adsorbed P, solids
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
  double oxicminlim[kLayers];  // oxic mineralisation limitation, -
  double denitrilim[kLayers];  // denitrification limitation, -
  double anoxiclim[kLayers];   // anoxic mineralisation limitation, -
  double flux[kInterfaces];    // interface fluxes of the species last transported
  double totcprod;             // kept for layout compatibility; unused
};

// Dynamic microalgae: five species, their derivatives and the O2 used by
// their respiration.
struct CommonZortan {
  double mpbc[kLayers];    // microalgal carbon, solids
  double mpbn[kLayers];    // microalgal nitrogen, solids
  double chl[kLayers];     // chlorophyll, ng Chl cm-3 of solids
  double eps[kLayers];     // extracellular polymeric substances (carbon), solids
  double psiiin[kLayers];  // inhibited fraction of photosystem II, -
  double dmpbc[kLayers];
  double dmpbn[kLayers];
  double dchl[kLayers];
  double deps[kLayers];
  double dpsiiin[kLayers];
  double o2uptake[kLayers];  // O2 used by microalgal respiration, pore water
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
