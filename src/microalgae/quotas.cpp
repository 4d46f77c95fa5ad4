// Cell quotas, nutrient limitation and uptake regulation.
#include "microalgae/quotas.h"

#include <algorithm>
#include <cmath>

namespace microalgae {

// NH3 inhibition of NO3 uptake, (nmol cm-3)-1.
constexpr double kNh3Inhibition = 1.5;

void solid_to_porewater_factor(const ParameterVector& __restrict par,
                               Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    s.solfac[i] = (1.0 - par.porosity[i]) / par.porosity[i];
  }
}

void cell_quotas(const CommonZortan& __restrict z,
                 MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.chlcratio[i] = z.chl[i] / (z.mpbc[i] + kQuotaGuard);
    out.ncratio[i] = z.mpbn[i] / (z.mpbc[i] + kQuotaGuard);
    out.chlnratio[i] = z.chl[i] / (z.mpbn[i] + kQuotaGuard);
    out.cnratio[i] = z.mpbc[i] / (z.mpbn[i] + kQuotaGuard);
  }
}

void nutrient_limitation(const ParameterVector& __restrict par,
                         const CommonDuvrin& __restrict c,
                         Scratch& __restrict s) {
  // The exponentials in a pass of their own, so that the quotients of the
  // next pass vectorise.
  double nh3inhibition[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    nh3inhibition[i] = std::exp(-(c.nh3[i] * kNh3Inhibition));
  }
  for (int i = 0; i < kLayers; ++i) {
    s.limnh3[i] = c.nh3[i] / (c.nh3[i] + par.ksmpbdin);
    s.limno3[i] = (c.no3[i] / (c.no3[i] + par.ksmpbno3)) * nh3inhibition[i];
    s.limpo4[i] = c.po4[i] / (c.po4[i] + par.ksmpbpo4);
  }
  // PO4 caps both N factors; a NaN factor passes the cap unchanged.
  for (int i = 0; i < kLayers; ++i) {
    s.limnh3[i] = std::min(s.limnh3[i], s.limpo4[i]);
    s.limno3[i] = std::min(s.limno3[i], s.limpo4[i]);
  }
}

void uptake_regulation(const ParameterVector& __restrict par,
                       const MicroalgalOutputs& __restrict out,
                       Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    s.nuptreg[i] =
        (par.mpbncmax - out.ncratio[i]) / (par.mpbncmax - par.mpbncmin);
  }
}

}  // namespace microalgae
