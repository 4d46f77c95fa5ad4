// Derivative terms of the microalgae and of the pore water and detritus they
// exchange with. The sums keep the order of the model equations.
#include "microalgae/coupling.h"

namespace microalgae {

// O2 half-saturation of respiratory O2 use, nmol cm-3; a single-precision 0.1
// widened to double.
constexpr double kRespirationO2 = static_cast<double>(0.1f);
// O2 released per NO3 taken up, mol O2 (mol N)-1.
constexpr double kO2PerNo3 = 2.0;

void add_microalgal_terms(const BaseOutputs& __restrict base,
                          const MicroalgalOutputs& __restrict out,
                          const Scratch& __restrict s,
                          CommonZortan& __restrict z) {
  for (int i = 0; i < kLayers; ++i) {
    z.dmpbc[i] = (((z.dmpbc[i] + base.mpbprodsolid[i]) - out.mpbresp[i]) -
                  out.mpbcmort[i]) -
                 out.epsexud[i];
    // The uptake per volume of solids.
    z.dmpbn[i] = (((z.dmpbn[i] + s.nh3uptsolid[i]) + s.no3uptsolid[i]) -
                  s.nresploss[i]) -
                 out.mpbnmort[i];
    z.dchl[i] =
        ((z.dchl[i] + out.chlsynth[i]) - out.chlmort[i]) - s.chlresploss[i];
    z.deps[i] = (z.deps[i] + out.epsexud[i]) - out.epsdeg[i];
  }
}

void porewater_rates(const CommonDuvrin& __restrict c,
                     const MicroalgalOutputs& __restrict out,
                     const Scratch& __restrict s, BaseOutputs& __restrict base,
                     CommonZortan& __restrict z) {
  for (int i = 0; i < kLayers; ++i) {
    base.mpbno3upt[i] = s.no3uptsolid[i] * s.solfac[i];
    base.mpbnh3upt[i] = s.nh3uptsolid[i] * s.solfac[i];
    base.mpbpo4upt[i] = s.po4uptsolid[i] * s.solfac[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    base.mpbprod2[i] = base.mpbprodsolid[i] * s.solfac[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    z.o2uptake[i] =
        ((out.mpbresp[i] * c.o2[i]) / (c.o2[i] + kRespirationO2)) * s.solfac[i];
  }
  // O2 production: carbon fixed plus the O2 freed by reducing the NO3 taken
  // up; NO3 release frees none.
  for (int i = 0; i < kLayers; ++i) {
    const double fixed = base.mpbprodsolid[i] * s.solfac[i];
    // The product is formed in every layer and then chosen, which lets the
    // pass vectorise; a branch around it would not.
    const double reduced = kO2PerNo3 * base.mpbno3upt[i];
    const double no3o2 = base.mpbno3upt[i] > 0.0 ? reduced : 0.0;
    base.mpbprod[i] = no3o2 + fixed;
  }
}

void add_porewater_terms(const ParameterVector& __restrict par,
                         const BaseOutputs& __restrict base,
                         const MicroalgalOutputs& __restrict out,
                         const CommonZortan& __restrict z,
                         const Scratch& __restrict s,
                         CommonDuvrin& __restrict c) {
  for (int i = 0; i < kLayers; ++i) {
    c.dfdet[i] = c.dfdet[i] + out.mpbmortdet[i];
    c.do2[i] = (c.do2[i] + base.mpbprod[i]) - z.o2uptake[i];
    // Only the dissolved share of the NH3 change stays in the pore water.
    c.dnh3[i] = (out.mpbnh3rel[i] - base.mpbnh3upt[i]) / (par.nh3adsorp + 1.0) +
                c.dnh3[i];
    c.dno3[i] = c.dno3[i] - base.mpbno3upt[i];
    // Respiration and EPS degradation release DIC whatever the O2 level.
    c.ddic[i] = ((c.ddic[i] + out.mpbmortdic[i]) - base.mpbprod2[i]) +
                (out.epsdeg[i] + out.mpbresp[i]) * s.solfac[i];
    c.dpo4[i] = (c.dpo4[i] + out.mpbpo4rel[i]) - base.mpbpo4upt[i];
  }
}

}  // namespace microalgae
