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
  // microalgal carbon input (onto the sediment or into the box)
  double mpbcsurfflux;
  // burial of microalgal carbon
  double mpbcdeepflux;
  // microalgal nitrogen input
  double mpbnsurfflux;
  // burial of microalgal nitrogen
  double mpbndeepflux;
  // chlorophyll input, ng Chl cm-2 d-1
  double chlsurfflux;
  // burial of chlorophyll, ng Chl cm-2 d-1
  double chldeepflux;
  // EPS input (always 0)
  double epssurfflux;
  // burial of EPS
  double epsdeepflux;
  // integrated carbon production
  double mpbcprodtot;
  // integrated respiration
  double mpbresptot;
  // integrated carbon mortality
  double mpbcmorttot;
  // integrated nitrogen mortality
  double mpbnmorttot;
  // integrated EPS exudation
  double epsexudtot;
  // integrated chlorophyll synthesis, ng Chl cm-2 d-1
  double chlsynthtot;
  // cfixchl weighted by solid volume
  double cfixchltot;
  // integrated EPS degradation
  double epsdegtot;
  // integrated mortality carbon to fast detritus
  double mpbmortdettot;
  // integrated mortality carbon to DIC
  double mpbmortdictot;
  // integrated NH3 release
  double mpbnh3reltot;
  // integrated PO4 release
  double mpbpo4reltot;
  // integrated O2 use by microalgal respiration
  double mpbo2upttot;
  // stock of microalgal carbon
  double mpbctot;
  // stock of microalgal nitrogen
  double mpbntot;
  // stock of chlorophyll, ng Chl cm-2
  double chltot;
  // stock of EPS
  double epstot;
  // carbon fixation per chlorophyll, nmol C (ng Chl)-1 d-1
  double cfixchl[kLayers];
  // chlorophyll synthesis, ng Chl cm-3 d-1
  double chlsynth[kLayers];
  // respiration
  double mpbresp[kLayers];
  // carbon mortality
  double mpbcmort[kLayers];
  // nitrogen mortality
  double mpbnmort[kLayers];
  // chlorophyll mortality, ng Chl cm-3 d-1
  double chlmort[kLayers];
  // EPS exudation
  double epsexud[kLayers];
  // EPS degradation
  double epsdeg[kLayers];
  // Chl:C, ng Chl (nmol C)-1
  double chlcratio[kLayers];
  // N:C, mol N (mol C)-1
  double ncratio[kLayers];
  // Chl:N, ng Chl (nmol N)-1
  double chlnratio[kLayers];
  // C:N, mol C (mol N)-1
  double cnratio[kLayers];
  // light at the layer centre, umol photons m-2 d-1
  double lightmid[kLayers];
  // mortality carbon to fast detritus
  double mpbmortdet[kLayers];
  // mortality carbon to DIC, pore water
  double mpbmortdic[kLayers];
  // NH3 release, pore water
  double mpbnh3rel[kLayers];
  // PO4 release, pore water
  double mpbpo4rel[kLayers];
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
