// Microalgal output vector (1725 reals), received by the host behind the 2487
// base values in the two microalgal variants.
//
// Units as in outputs.h: fluxes nmol cm-2 d-1, rates nmol cm-3 d-1 (of solids
// unless marked "pore water"), stocks nmol cm-2, chlorophyll ng Chl.
#ifndef DUVRIN_STATE_MPBOUTPUTS_H_
#define DUVRIN_STATE_MPBOUTPUTS_H_

#include <cstddef>

#include "state/dimensions.h"
#include "state/outputs.h"

struct MicroalgalOutputs {
  double mpbcsurfflux;   // microalgal carbon input (onto the sediment or into the box)
  double mpbcdeepflux;   // burial of microalgal carbon
  double mpbnsurfflux;   // microalgal nitrogen input
  double mpbndeepflux;   // burial of microalgal nitrogen
  double chlsurfflux;    // chlorophyll input, ng Chl cm-2 d-1
  double chldeepflux;    // burial of chlorophyll, ng Chl cm-2 d-1
  double epssurfflux;    // EPS input (always 0)
  double epsdeepflux;    // burial of EPS
  double mpbcprodtot;    // integrated carbon production
  double mpbresptot;     // integrated respiration
  double mpbcmorttot;    // integrated carbon mortality
  double mpbnmorttot;    // integrated nitrogen mortality
  double epsexudtot;     // integrated EPS exudation
  double chlsynthtot;    // integrated chlorophyll synthesis, ng Chl cm-2 d-1
  double cfixchltot;     // cfixchl weighted by solid volume
  double epsdegtot;      // integrated EPS degradation
  double mpbmortdettot;  // integrated mortality carbon to fast detritus
  double mpbmortdictot;  // integrated mortality carbon to DIC
  double mpbnh3reltot;   // integrated NH3 release
  double mpbpo4reltot;   // integrated PO4 release
  double mpbo2upttot;    // integrated O2 use by microalgal respiration
  double mpbctot;        // stock of microalgal carbon
  double mpbntot;        // stock of microalgal nitrogen
  double chltot;         // stock of chlorophyll, ng Chl cm-2
  double epstot;         // stock of EPS
  double cfixchl[kLayers];     // carbon fixation per chlorophyll, nmol C (ng Chl)-1 d-1
  double chlsynth[kLayers];    // chlorophyll synthesis, ng Chl cm-3 d-1
  double mpbresp[kLayers];     // respiration
  double mpbcmort[kLayers];    // carbon mortality
  double mpbnmort[kLayers];    // nitrogen mortality
  double chlmort[kLayers];     // chlorophyll mortality, ng Chl cm-3 d-1
  double epsexud[kLayers];     // EPS exudation
  double epsdeg[kLayers];      // EPS degradation
  double chlcratio[kLayers];   // Chl:C, ng Chl (nmol C)-1
  double ncratio[kLayers];     // N:C, mol N (mol C)-1
  double chlnratio[kLayers];   // Chl:N, ng Chl (nmol N)-1
  double cnratio[kLayers];     // C:N, mol C (mol N)-1
  double lightmid[kLayers];    // light at the layer centre, umol photons m-2 d-1
  double mpbmortdet[kLayers];  // mortality carbon to fast detritus
  double mpbmortdic[kLayers];  // mortality carbon to DIC, pore water
  double mpbnh3rel[kLayers];   // NH3 release, pore water
  double mpbpo4rel[kLayers];   // PO4 release, pore water
};

constexpr int kMicroalgalOutputCount = 1725;
constexpr int kMicroalgalNout = kBaseNout + kMicroalgalOutputCount;

static_assert(sizeof(MicroalgalOutputs) ==
                  kMicroalgalOutputCount * sizeof(double),
              "microalgal output vector must hold 1725 reals without padding");
static_assert(offsetof(MicroalgalOutputs, cfixchl) == 25 * sizeof(double),
              "cfixchl starts at position 26");
static_assert(offsetof(MicroalgalOutputs, lightmid) == 1225 * sizeof(double),
              "lightmid starts at position 1226");
static_assert(offsetof(MicroalgalOutputs, mpbpo4rel) == 1625 * sizeof(double),
              "mpbpo4rel starts at position 1626");

extern "C" {
extern MicroalgalOutputs myoutmpb;
// Copies the microalgal outputs into out[2487 .. 4211].
void getoutmpb(double* out);
}

#endif  // DUVRIN_STATE_MPBOUTPUTS_H_
