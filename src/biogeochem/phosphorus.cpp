// Phosphorus binding. Below the capacity padsmax phosphate adsorbs, slowing
// linearly as the adsorbed pool fills; at or above it the pool desorbs first
// order. Iron binds phosphate in proportion to an O2 factor o2 / (o2 + 0.1)
// and releases it in proportion to the rest. Calcium-bound P precipitates
// with a fixed DIC half-saturation of 1 nmol cm-3.
#include "biogeochem/phosphorus.h"

// Smallest adsorption capacity that divides, nmol cm-3 of solids.
constexpr double kPadsmaxFloor = 1e-8;
// O2 at which iron binding and release are equal, nmol cm-3.
constexpr double kFeO2Half = 0.1;
// DIC half-saturation of Ca-bound P precipitation, nmol cm-3.
constexpr double kCapDicHalf = 1.0;

void phosphate_adsorption(const ParameterVector& __restrict par,
                          const CommonDuvrin& __restrict c,
                          BaseOutputs& __restrict out) {
  // A capacity that is not a number also takes the floor.
  const double capacity =
      par.padsmax > kPadsmaxFloor ? par.padsmax : kPadsmaxFloor;
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    if (par.padsmax > c.pads[i]) {
      out.padsorb[i] = (1.0 - c.pads[i] / capacity) * (c.po4[i] * par.padsrate);
    } else {
      out.padsorb[i] = -(((c.pads[i] * par.pdesorbrate) * (1.0 - phi)) / phi);
    }
  }
}

void iron_bound_phosphorus(const ParameterVector& __restrict par,
                           const CommonDuvrin& __restrict c,
                           BaseOutputs& __restrict out) {
  // The floor acts on the quotient: a slightly negative o2 gives 0, an o2
  // below -0.1 a factor above 1. The factor has its own pass, which the
  // compiler turns into vector instructions with the floor as a select.
  double o2factor[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    const double f = c.o2[i] / (c.o2[i] + kFeO2Half);
    o2factor[i] = f > 0.0 ? f : 0.0;
  }
  for (int i = 0; i < kLayers; ++i) {
    out.fepform[i] = (o2factor[i] * par.fepformrate) * c.po4[i];
    out.feprelease[i] = ((1.0 - o2factor[i]) * par.fepreleaserate) * c.fep[i];
  }
}

void calcium_bound_phosphorus(const ParameterVector& __restrict par,
                              const CommonDuvrin& __restrict c,
                              BaseOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.capprec[i] =
        ((c.po4[i] * par.capprecrate) * c.dic[i]) / (c.dic[i] + kCapDicHalf);
    out.capdiss[i] = c.cap[i] * par.capdissrate;
  }
}
