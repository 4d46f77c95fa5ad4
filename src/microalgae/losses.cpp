// Exudation, mortality, respiration-coupled losses, EPS degradation and the
// fate of dead cells.
#include "microalgae/losses.h"

#include <algorithm>
#include <cmath>

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// O2 half-saturation of the relief from anoxic mortality, nmol cm-3.
constexpr double kAnoxicMortalityO2 = 1.0;
// Steepness of the respiration-coupled losses near the maximum quotas.
constexpr double kLossExponent = 5.0;

void exudation() {
  const double* mpbprodsolid = myoutp.mpbprodsolid;
  double* epsexud = myoutmpb.epsexud;
  for (int i = 0; i < kLayers; ++i) {
    epsexud[i] = mpbprodsolid[i] * myparmsp.epsexudfrac;
  }
}

void mortality() {
  const ParameterVector& par = myparmsp;
  const CommonZortan& z = commonzortan;
  const double* o2 = commonduvrin.o2;
  MicroalgalOutputs& out = myoutmpb;
  for (int i = 0; i < kLayers; ++i) {
    const double anoxia = 1.0 - o2[i] / (o2[i] + kAnoxicMortalityO2);
    out.mpbcmort[i] =
        anoxia * (z.mpbc[i] * par.mpbanoxmort) + z.mpbc[i] * par.mpbmortrate;
    out.mpbnmort[i] =
        anoxia * (z.mpbn[i] * par.mpbanoxmort) + z.mpbn[i] * par.mpbmortrate;
    out.chlmort[i] =
        anoxia * (z.chl[i] * par.mpbanoxmort) + z.chl[i] * par.mpbmortrate;
  }
}

void respiration_losses(Scratch& __restrict s) {
  const CommonZortan& z = commonzortan;
  const MicroalgalOutputs& out = myoutmpb;
  const double ncmax5 = std::pow(myparmsp.mpbncmax, kLossExponent);
  const double chlcmax5 = std::pow(s.chlcmax, kLossExponent);
  for (int i = 0; i < kLayers; ++i) {
    const double nc5 = std::pow(out.ncratio[i], kLossExponent);
    s.nresploss[i] = (nc5 / (nc5 + ncmax5)) * (z.mpbn[i] * out.mpbresp[i]);
    const double chlc5 = std::pow(out.chlcratio[i], kLossExponent);
    s.chlresploss[i] =
        (out.mpbresp[i] * z.chl[i]) * (chlc5 / (chlc5 + chlcmax5));
  }
}

void respiration_per_solids() {
  const double* mpbc = commonzortan.mpbc;
  double* mpbresp = myoutmpb.mpbresp;
  for (int i = 0; i < kLayers; ++i) mpbresp[i] = mpbresp[i] * mpbc[i];
}

void eps_degradation() {
  const double* eps = commonzortan.eps;
  double* epsdeg = myoutmpb.epsdeg;
  for (int i = 0; i < kLayers; ++i) epsdeg[i] = eps[i] * myparmsp.epsdegrate;
}

void mortality_partition(const Scratch& __restrict s) {
  const double fdetnc = myparmsp.fdetnc;
  MicroalgalOutputs& out = myoutmpb;
  for (int i = 0; i < kLayers; ++i) {
    // Dead carbon that fast detritus can take with the N available.
    const double d = std::min(out.mpbcmort[i], out.mpbnmort[i] / fdetnc);
    out.mpbmortdet[i] = d;
    out.mpbmortdic[i] = std::max(out.mpbcmort[i] - d, 0.0) * s.solfac[i];
    out.mpbnh3rel[i] =
        std::max(out.mpbnmort[i] - d * fdetnc, 0.0) * s.solfac[i] +
        s.nresploss[i] * s.solfac[i];
    out.mpbpo4rel[i] = out.mpbnh3rel[i] * s.pnratio;
  }
}

}  // namespace microalgae
