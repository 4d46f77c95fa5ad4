// Carbon production, growth respiration and chlorophyll synthesis.
#include "microalgae/production.h"

#include <algorithm>

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// Half-saturation of the Chl:N regulation in units of the relative Chl:N; a
// single-precision 0.05 widened to double.
constexpr double kChlnregHalf = static_cast<double>(0.05f);

void quota_limitation(Scratch& __restrict s) {
  const double mpbncmin = myparmsp.mpbncmin;
  const double* ncratio = myoutmpb.ncratio;
  for (int i = 0; i < kLayers; ++i) {
    s.nquotalim[i] = std::max(1.0 - mpbncmin / (ncratio[i] + kQuotaGuard), 0.0);
  }
}

void dic_limitation(Scratch& __restrict s) {
  const double* dic = commonduvrin.dic;
  for (int i = 0; i < kLayers; ++i) {
    s.limdic[i] = dic[i] / (dic[i] + myparmsp.ksmpbdic);
  }
}

void carbon_production(Scratch& __restrict s) {
  const MicroalgalOutputs& mpb = myoutmpb;
  double* mpbprodsolid = myoutp.mpbprodsolid;
  s.chlcmax = myparmsp.mpbncmax * myparmsp.chlnmax;
  for (int i = 0; i < kLayers; ++i) {
    const double chlc = std::max(std::min(mpb.chlcratio[i], s.chlcmax), 0.0);
    mpbprodsolid[i] = ((chlc * mpb.cfixchl[i]) * s.limdic[i]) * s.nquotalim[i];
  }
}

void growth_respiration() {
  const double* mpbprodsolid = myoutp.mpbprodsolid;
  double* mpbresp = myoutmpb.mpbresp;
  for (int i = 0; i < kLayers; ++i) {
    mpbresp[i] = mpbprodsolid[i] * myparmsp.mpbgrowthresp + mpbresp[i];
  }
}

void production_per_solids() {
  const double* mpbc = commonzortan.mpbc;
  double* mpbprodsolid = myoutp.mpbprodsolid;
  for (int i = 0; i < kLayers; ++i) {
    mpbprodsolid[i] = mpbprodsolid[i] * mpbc[i];
  }
}

void chlorophyll_regulation(Scratch& __restrict s) {
  const double chlnmax = myparmsp.chlnmax;
  const double* chlnratio = myoutmpb.chlnratio;
  for (int i = 0; i < kLayers; ++i) {
    const double r = std::min(chlnratio[i], chlnmax) / chlnmax;
    s.chlnreg[i] = (1.0 - r) / ((1.0 - r) + kChlnregHalf);
  }
}

void chlorophyll_synthesis(const Scratch& __restrict s) {
  const ParameterVector& par = myparmsp;
  const double* mpbc = commonzortan.mpbc;
  double* chlsynth = myoutmpb.chlsynth;
  for (int i = 0; i < kLayers; ++i) {
    // Potential N uptake, without the quota regulation.
    chlsynth[i] =
        s.limno3[i] * par.mpbno3uptmax + s.limnh3[i] * par.mpbnh3uptmax;
    chlsynth[i] =
        ((((s.psii.psiiopen[i] * par.chlnmax) * s.nquotalim[i]) * chlsynth[i]) *
         s.chlnreg[i]) *
        mpbc[i];
  }
}

}  // namespace microalgae
