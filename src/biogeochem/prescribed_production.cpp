// Microalgal production prescribed by light in the base model. Production per
// volume of solids is the smallest of the DIN, PO4 and DIC limitation terms
// times the light at the layer centre, lightsurf * exp(-depthmid *
// sedlightext), without light saturation. The carbon fixed goes to fast
// detritus at once; N (at fdetnc, split between NO3 and NH3 by their shares
// of DIN), P (at fdetpc) and DIC come from the pore water, and O2 is released:
// one mole per carbon fixed and two more per NO3 taken up.
#include "biogeochem/prescribed_production.h"

#include <cmath>

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace {

// Smallest DIN that divides the NH3 share, nmol cm-3.
constexpr double kDinFloor = 1e-10;

void no_production() {
  BaseOutputs& out = myoutp;
  for (int i = 0; i < kLayers; ++i) out.mpbprodsolid[i] = 0.0;
  for (int i = 0; i < kLayers; ++i) out.mpbprod[i] = 0.0;
  for (int i = 0; i < kLayers; ++i) out.mpbno3upt[i] = 0.0;
  for (int i = 0; i < kLayers; ++i) out.mpbnh3upt[i] = 0.0;
  for (int i = 0; i < kLayers; ++i) out.mpbpo4upt[i] = 0.0;
  for (int i = 0; i < kLayers; ++i) out.mpbprod2[i] = 0.0;
}

}  // namespace

extern "C" void zortansimple() {
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  CommonDuvrin& c = commonduvrin;
  BaseOutputs& out = myoutp;

  // Dynamic microalgae replace this production; no light, no production.
  if (dimduvrin.mpbdynamic != 0 || !(forc.lightsurf > 0.0)) {
    no_production();
    return;
  }

  double nh3share[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    const double din = c.no3[i] + c.nh3[i];
    // A DIN that is not a number also takes the floor.
    nh3share[i] = c.nh3[i] / (din >= kDinFloor ? din : kDinFloor);
    const double dinlim = din / (par.ksmpbdin + din);
    const double po4lim = c.po4[i] / (c.po4[i] + par.ksmpbpo4);
    const double diclim = c.dic[i] / (c.dic[i] + par.ksmpbdic);
    // std::fmin passes over a term that is not a number.
    const double lim = std::fmin(std::fmin(dinlim, po4lim), diclim);
    const double prod =
        lim * (std::exp(-(par.depthmid[i] * par.sedlightext)) * forc.lightsurf);
    out.mpbprodsolid[i] = prod > 0.0 ? prod : 0.0;
  }
  if (forc.ratefactor != 1.0) {
    for (int i = 0; i < kLayers; ++i) {
      out.mpbprodsolid[i] = out.mpbprodsolid[i] * forc.ratefactor;
    }
  }
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.mpbprod[i] = ((1.0 - phi) * out.mpbprodsolid[i]) / phi;
  }
  for (int i = 0; i < kLayers; ++i) {
    out.mpbno3upt[i] = (out.mpbprod[i] * par.fdetnc) * (1.0 - nh3share[i]);
  }
  for (int i = 0; i < kLayers; ++i) {
    out.mpbnh3upt[i] = (out.mpbprod[i] * par.fdetnc) * nh3share[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    out.mpbpo4upt[i] = out.mpbprod[i] * par.fdetpc;
  }
  for (int i = 0; i < kLayers; ++i) out.mpbprod2[i] = out.mpbprod[i];

  for (int i = 0; i < kLayers; ++i) {
    c.dfdet[i] = c.dfdet[i] + out.mpbprodsolid[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    c.do2[i] =
        (c.do2[i] + out.mpbprod[i]) + (out.mpbno3upt[i] + out.mpbno3upt[i]);
  }
  // Like every NH3 reaction term, the uptake is shared with the adsorbed pool.
  for (int i = 0; i < kLayers; ++i) {
    c.dnh3[i] = c.dnh3[i] - out.mpbnh3upt[i] / (1.0 + par.nh3adsorp);
  }
  for (int i = 0; i < kLayers; ++i) c.dno3[i] = c.dno3[i] - out.mpbno3upt[i];
  for (int i = 0; i < kLayers; ++i) c.ddic[i] = c.ddic[i] - out.mpbprod2[i];
  for (int i = 0; i < kLayers; ++i) c.dpo4[i] = c.dpo4[i] - out.mpbpo4upt[i];
}

extern "C" void zortansimpleout() {
  const ParameterVector& par = myparmsp;
  BaseOutputs& out = myoutp;

  out.mpbno3upttot = 0.0;
  out.mpbnh3upttot = 0.0;
  out.mpbpo4upttot = 0.0;
  out.mpbprodtot = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.mpbno3upttot += (out.mpbno3upt[i] * phi) * par.dx[i];
    out.mpbnh3upttot += (out.mpbnh3upt[i] * phi) * par.dx[i];
    out.mpbpo4upttot += (out.mpbpo4upt[i] * phi) * par.dx[i];
    out.mpbprodtot += (out.mpbprod[i] * phi) * par.dx[i];
  }
  out.mpbprodtot2 = out.mpbprodtot;
}
