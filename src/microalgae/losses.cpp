// Exudation, mortality, respiration-coupled losses, EPS degradation and the
// fate of dead cells.
#include "microalgae/losses.h"

#include <algorithm>
#include <cmath>

namespace microalgae {

// O2 half-saturation of the relief from anoxic mortality, nmol cm-3.
constexpr double kAnoxicMortalityO2 = 1.0;
// Steepness of the respiration-coupled losses near the maximum quotas.
constexpr double kLossExponent = 5.0;

void exudation(const ParameterVector& __restrict par,
               const BaseOutputs& __restrict base,
               MicroalgalOutputs& __restrict out) {
  // Exuded EPS is a fixed fraction of production, so production_per_solids must have filled
  // mpbprodsolid first.
  for (int i = 0; i < kLayers; ++i) {
    out.epsexud[i] = base.mpbprodsolid[i] * par.epsexudfrac;
  }
}

void mortality(const ParameterVector& __restrict par,
               const CommonDuvrin& __restrict c,
               const CommonZortan& __restrict z,
               MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    // Runs from 1 without O2 towards 0 in oxic layers: 0.5 at 1 nmol cm-3 of O2 and 0.25 at 3.
    const double anoxia = 1.0 - c.o2[i] / (c.o2[i] + kAnoxicMortalityO2);
    // The anoxic rate comes on top of the background rate. C, N and chlorophyll die at the same
    // specific rate, so mortality by itself leaves the cell quotas unchanged.
    out.mpbcmort[i] =
        anoxia * (z.mpbc[i] * par.mpbanoxmort) + z.mpbc[i] * par.mpbmortrate;
    out.mpbnmort[i] =
        anoxia * (z.mpbn[i] * par.mpbanoxmort) + z.mpbn[i] * par.mpbmortrate;
    out.chlmort[i] =
        anoxia * (z.chl[i] * par.mpbanoxmort) + z.chl[i] * par.mpbmortrate;
  }
}

// Needs the quotas from cell_quotas, s.chlcmax from carbon_production and s.respspecific with all
// its terms, hence after growth_respiration.
void respiration_losses(const ParameterVector& __restrict par,
                        const CommonZortan& __restrict z,
                        const MicroalgalOutputs& __restrict out,
                        Scratch& __restrict s) {
  const double ncmax5 = std::pow(par.mpbncmax, kLossExponent);
  const double chlcmax5 = std::pow(s.chlcmax, kLossExponent);
  for (int i = 0; i < kLayers; ++i) {
    const double nc5 = std::pow(out.ncratio[i], kLossExponent);
    // The fifth power makes the loss a steep switch: the factor is 1/33, about 0.03, at half the
    // maximum N:C, 0.5 at the maximum and 32/33 at twice the maximum.
    s.nresploss[i] = (nc5 / (nc5 + ncmax5)) * (z.mpbn[i] * s.respspecific[i]);
    const double chlc5 = std::pow(out.chlcratio[i], kLossExponent);
    s.chlresploss[i] =
        (s.respspecific[i] * z.chl[i]) * (chlc5 / (chlc5 + chlcmax5));
  }
}

void respiration_per_solids(const CommonZortan& __restrict z,
                            const Scratch& __restrict s,
                            MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    // Takes s.respspecific as it stands, so basal, uptake and growth respiration must all be in it
    // by now.
    out.mpbresp[i] = s.respspecific[i] * z.mpbc[i];
  }
}

void eps_degradation(const ParameterVector& __restrict par,
                     const CommonZortan& __restrict z,
                     MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) out.epsdeg[i] = z.eps[i] * par.epsdegrate;
}

void mortality_partition(const ParameterVector& __restrict par,
                         const Scratch& __restrict s,
                         MicroalgalOutputs& __restrict out) {
  const double fdetnc = par.fdetnc;
  for (int i = 0; i < kLayers; ++i) {
    // Dead carbon that fast detritus can take with the N available.
    const double d = std::min(out.mpbcmort[i], out.mpbnmort[i] / fdetnc);
    // With mpbcmort 10, mpbnmort 1 and fdetnc 0.2, N suffices for 5 of C: d is 5 and the other 5
    // of C go to DIC. With mpbnmort 3, d is 10 and 1 of N is left over.
    out.mpbmortdet[i] = d;
    out.mpbmortdic[i] = std::max(out.mpbcmort[i] - d, 0.0) * s.solfac[i];
    // N lost with respiration joins the N that detritus cannot take. The clamp keeps rounding in d
    // * fdetnc from giving a slightly negative release.
    out.mpbnh3rel[i] =
        std::max(out.mpbnmort[i] - d * fdetnc, 0.0) * s.solfac[i] +
        s.nresploss[i] * s.solfac[i];
    // Uses s.pnratio, which phosphorus_uptake forms, so that step must come first.
    out.mpbpo4rel[i] = out.mpbnh3rel[i] * s.pnratio;
  }
}

}  // namespace microalgae
