// Carbon production, growth respiration and chlorophyll synthesis.
#include "microalgae/production.h"

#include <algorithm>

namespace microalgae {

// Half-saturation of the Chl:N regulation in units of the relative Chl:N; a
// single-precision 0.05 widened to double.
constexpr double kChlnregHalf = static_cast<double>(0.05f);

void quota_limitation(const ParameterVector& __restrict par,
                      const MicroalgalOutputs& __restrict out,
                      Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // With mpbncmin 0.05 the factor is about 0.5 at N:C 0.1 and 0.75 at 0.2. In an empty layer the
    // guard avoids a division by zero and the large negative result is clipped to 0.
    s.nquotalim[i] =
        std::max(1.0 - par.mpbncmin / (out.ncratio[i] + kQuotaGuard), 0.0);
  }
}

void dic_limitation(const ParameterVector& __restrict par,
                    const CommonDuvrin& __restrict c, Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // Half of the full rate is reached where DIC equals ksmpbdic.
    s.limdic[i] = c.dic[i] / (c.dic[i] + par.ksmpbdic);
  }
}

void carbon_production(const ParameterVector& __restrict par,
                       const MicroalgalOutputs& __restrict out,
                       Scratch& __restrict s) {
  // Kept in the scratch because respiration_losses reads it later as the maximum Chl:C.
  s.chlcmax = par.mpbncmax * par.chlnmax;
  for (int i = 0; i < kLayers; ++i) {
    // Chlorophyll above the maximum Chl:C adds no production, and a negative ratio counts as zero,
    // so it cannot turn production negative.
    const double chlc = std::max(std::min(out.chlcratio[i], s.chlcmax), 0.0);
    s.prodspecific[i] =
        ((chlc * out.cfixchl[i]) * s.limdic[i]) * s.nquotalim[i];
  }
}

void growth_respiration(const ParameterVector& __restrict par,
                        Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // Adds in place to the basal and uptake terms, so it must run exactly once per evaluation,
    // after carbon_production.
    s.respspecific[i] =
        s.prodspecific[i] * par.mpbgrowthresp + s.respspecific[i];
  }
}

void production_per_solids(const CommonZortan& __restrict z,
                           const Scratch& __restrict s,
                           BaseOutputs& __restrict base) {
  for (int i = 0; i < kLayers; ++i) {
    base.mpbprodsolid[i] = s.prodspecific[i] * z.mpbc[i];
  }
}

void chlorophyll_regulation(const ParameterVector& __restrict par,
                            const MicroalgalOutputs& __restrict out,
                            Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // The cap keeps r at or below 1, so synthesis stops at chlnmax and does not turn negative
    // above it. The regulation is 1/1.05, about 0.95, without chlorophyll, 0.5 at r = 0.95 and 0
    // at r = 1.
    const double r = std::min(out.chlnratio[i], par.chlnmax) / par.chlnmax;
    s.chlnreg[i] = (1.0 - r) / ((1.0 - r) + kChlnregHalf);
  }
}

void chlorophyll_synthesis(const ParameterVector& __restrict par,
                           const CommonZortan& __restrict z,
                           const Scratch& __restrict s,
                           MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    // Potential N uptake, without the quota regulation.
    const double potential =
        s.limno3[i] * par.mpbno3uptmax + s.limnh3[i] * par.mpbnh3uptmax;
    // Built on the potential uptake and not on nh3uptspecific and no3uptspecific, which turn
    // negative when cells release N. The quota enters through nquotalim instead, and psiiopen must
    // already be set by psii_fractions.
    out.chlsynth[i] =
        ((((s.psii.psiiopen[i] * par.chlnmax) * s.nquotalim[i]) * potential) *
         s.chlnreg[i]) *
        z.mpbc[i];
  }
}

}  // namespace microalgae
