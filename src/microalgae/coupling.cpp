// Derivative terms of the microalgae and of the pore water and detritus they
// exchange with. The sums keep the order of the model equations.
#include "microalgae/coupling.h"

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// O2 half-saturation of respiratory O2 use, nmol cm-3; a single-precision 0.1
// widened to double.
constexpr double kRespirationO2 = static_cast<double>(0.1f);
// O2 released per NO3 taken up, mol O2 (mol N)-1.
constexpr double kO2PerNo3 = 2.0;

void microalgal_derivatives(const Scratch& __restrict s) {
  const BaseOutputs& base = myoutp;
  const MicroalgalOutputs& out = myoutmpb;
  CommonZortan& z = commonzortan;
  for (int i = 0; i < kLayers; ++i) {
    z.dmpbc[i] = (((z.dmpbc[i] + base.mpbprodsolid[i]) - out.mpbresp[i]) -
                  out.mpbcmort[i]) -
                 out.epsexud[i];
    // The uptakes are still per volume of solids here.
    z.dmpbn[i] = (((z.dmpbn[i] + base.mpbnh3upt[i]) + base.mpbno3upt[i]) -
                  s.nresploss[i]) -
                 out.mpbnmort[i];
    z.dchl[i] =
        ((z.dchl[i] + out.chlsynth[i]) - out.chlmort[i]) - s.chlresploss[i];
    z.deps[i] = (z.deps[i] + out.epsexud[i]) - out.epsdeg[i];
  }
}

void porewater_rates(const Scratch& __restrict s) {
  BaseOutputs& base = myoutp;
  const double* o2 = commonduvrin.o2;
  const double* mpbresp = myoutmpb.mpbresp;
  double* o2uptake = commonzortan.o2uptake;
  for (int i = 0; i < kLayers; ++i) {
    base.mpbno3upt[i] = base.mpbno3upt[i] * s.solfac[i];
    base.mpbnh3upt[i] = base.mpbnh3upt[i] * s.solfac[i];
    base.mpbpo4upt[i] = base.mpbpo4upt[i] * s.solfac[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    base.mpbprod2[i] = base.mpbprodsolid[i] * s.solfac[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    o2uptake[i] =
        ((mpbresp[i] * o2[i]) / (o2[i] + kRespirationO2)) * s.solfac[i];
  }
  // O2 production: carbon fixed plus the O2 freed by reducing the NO3 taken
  // up; NO3 release frees none.
  for (int i = 0; i < kLayers; ++i) {
    base.mpbprod[i] = base.mpbprodsolid[i] * s.solfac[i];
    // The product is formed in every layer and then chosen, which lets the
    // pass vectorise; a branch around it would not.
    const double reduced = kO2PerNo3 * base.mpbno3upt[i];
    const double no3o2 = base.mpbno3upt[i] > 0.0 ? reduced : 0.0;
    base.mpbprod[i] = no3o2 + base.mpbprod[i];
  }
}

void base_model_coupling(const Scratch& __restrict s) {
  const BaseOutputs& base = myoutp;
  const MicroalgalOutputs& out = myoutmpb;
  const double* o2uptake = commonzortan.o2uptake;
  const double nh3adsorp = myparmsp.nh3adsorp;
  CommonDuvrin& c = commonduvrin;
  for (int i = 0; i < kLayers; ++i) {
    c.dfdet[i] = c.dfdet[i] + out.mpbmortdet[i];
    c.do2[i] = (c.do2[i] + base.mpbprod[i]) - o2uptake[i];
    // Only the dissolved share of the NH3 change stays in the pore water.
    c.dnh3[i] =
        (out.mpbnh3rel[i] - base.mpbnh3upt[i]) / (nh3adsorp + 1.0) + c.dnh3[i];
    c.dno3[i] = c.dno3[i] - base.mpbno3upt[i];
    // Respiration and EPS degradation release DIC whatever the O2 level.
    c.ddic[i] = ((c.ddic[i] + out.mpbmortdic[i]) - base.mpbprod2[i]) +
                (out.epsdeg[i] + out.mpbresp[i]) * s.solfac[i];
    c.dpo4[i] = (c.dpo4[i] + out.mpbpo4rel[i]) - base.mpbpo4upt[i];
  }
}

}  // namespace microalgae
