// Uptake of NH3, NO3 and PO4 and the respiration it costs.
#include "microalgae/uptake.h"

#include <algorithm>

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

void basal_respiration() {
  double* mpbresp = myoutmpb.mpbresp;
  for (int i = 0; i < kLayers; ++i) mpbresp[i] = myparmsp.mpbbasalresp;
}

void specific_uptake(const Scratch& __restrict s) {
  const ParameterVector& par = myparmsp;
  BaseOutputs& out = myoutp;
  for (int i = 0; i < kLayers; ++i) {
    out.mpbnh3upt[i] = (s.limnh3[i] * par.mpbnh3uptmax) * s.nuptreg[i];
    out.mpbno3upt[i] = (s.limno3[i] * par.mpbno3uptmax) * s.nuptreg[i];
  }
}

void uptake_costs() {
  const ParameterVector& par = myparmsp;
  const BaseOutputs& out = myoutp;
  double* mpbresp = myoutmpb.mpbresp;
  for (int i = 0; i < kLayers; ++i) {
    mpbresp[i] = (mpbresp[i] + std::max(out.mpbno3upt[i], 0.0) *
                                   (par.mpbno3redcost + par.mpbno3resp)) +
                 std::max(out.mpbnh3upt[i], 0.0) * par.mpbnh3resp;
  }
}

void uptake_per_solids() {
  const double* mpbc = commonzortan.mpbc;
  BaseOutputs& out = myoutp;
  for (int i = 0; i < kLayers; ++i) {
    out.mpbnh3upt[i] = out.mpbnh3upt[i] * mpbc[i];
    out.mpbno3upt[i] = out.mpbno3upt[i] * mpbc[i];
  }
}

void phosphorus_uptake(Scratch& __restrict s) {
  BaseOutputs& out = myoutp;
  s.pnratio = myparmsp.fdetpc / myparmsp.fdetnc;
  for (int i = 0; i < kLayers; ++i) {
    out.mpbpo4upt[i] = (out.mpbnh3upt[i] + out.mpbno3upt[i]) * s.pnratio;
  }
}

}  // namespace microalgae
