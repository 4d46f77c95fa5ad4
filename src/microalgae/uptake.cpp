// Uptake of NH3, NO3 and PO4 and the respiration it costs.
#include "microalgae/uptake.h"

#include <algorithm>

namespace microalgae {

void basal_respiration(const ParameterVector& __restrict par,
                       Scratch& __restrict s) {
  // Assigns where uptake_costs and growth_respiration add, so it must run before both or their
  // terms are lost.
  for (int i = 0; i < kLayers; ++i) s.respspecific[i] = par.mpbbasalresp;
}

void specific_uptake(const ParameterVector& __restrict par,
                     Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // The sign comes from nuptreg: with N:C limits of 0.05 and 0.2, a quota of 0.2 stops uptake
    // and 0.23 gives a factor of -0.2, a release.
    s.nh3uptspecific[i] = (s.limnh3[i] * par.mpbnh3uptmax) * s.nuptreg[i];
    s.no3uptspecific[i] = (s.limno3[i] * par.mpbno3uptmax) * s.nuptreg[i];
  }
}

void uptake_costs(const ParameterVector& __restrict par,
                  Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    // The clamps keep a release from being credited as negative respiration. NO3 pays for its
    // reduction as well as its uptake.
    s.respspecific[i] =
        (s.respspecific[i] + std::max(s.no3uptspecific[i], 0.0) *
                                 (par.mpbno3redcost + par.mpbno3resp)) +
        std::max(s.nh3uptspecific[i], 0.0) * par.mpbnh3resp;
  }
}

void uptake_per_solids(const CommonZortan& __restrict z,
                       Scratch& __restrict s) {
  for (int i = 0; i < kLayers; ++i) {
    s.nh3uptsolid[i] = s.nh3uptspecific[i] * z.mpbc[i];
    s.no3uptsolid[i] = s.no3uptspecific[i] * z.mpbc[i];
  }
}

void phosphorus_uptake(const ParameterVector& __restrict par,
                       Scratch& __restrict s) {
  // Also read by mortality_partition for the PO4 released by dead cells.
  s.pnratio = par.fdetpc / par.fdetnc;
  for (int i = 0; i < kLayers; ++i) {
    // Follows the net N uptake, so PO4 is released when the sum is negative.
    s.po4uptsolid[i] = (s.nh3uptsolid[i] + s.no3uptsolid[i]) * s.pnratio;
  }
}

}  // namespace microalgae
