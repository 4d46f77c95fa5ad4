// Microalgal production prescribed by light in the base model. Production per
// volume of solids is the smallest of the DIN, PO4 and DIC limitation terms
// times the light at the layer centre, lightsurf * exp(-depthmid *
// sedlightext), without light saturation. The carbon fixed goes to fast
// detritus at once; N (at fdetnc, split between NO3 and NH3 by their shares
// of DIN), P (at fdetpc) and DIC come from the pore water, and O2 is released:
// one mole per carbon fixed and two more per NO3 taken up.
#include "biogeochem/prescribed_production.h"

#include <cmath>

namespace {

// Smallest DIN that divides the NH3 share, nmol cm-3.
constexpr double kDinFloor = 1e-10;

// The smaller of two limitation terms, passing over one that is not a number
// as std::fmin does, but inline, so that the pass over the layers becomes
// vector instructions instead of a library call per term. It can differ from
// std::fmin only in the sign of a zero minimum and in which of two NaNs it
// returns; production takes both as no production.
inline double smaller_term(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

void no_production(BaseOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.mpbprodsolid[i] = 0.0;
    out.mpbprod[i] = 0.0;
    out.mpbno3upt[i] = 0.0;
    out.mpbnh3upt[i] = 0.0;
    out.mpbpo4upt[i] = 0.0;
    out.mpbprod2[i] = 0.0;
  }
}

// Production per volume of solids and per volume of pore water, and the
// uptake profiles.
void production_rates(const ParameterVector& __restrict par,
                      const ForcingVector& __restrict forc,
                      const CommonDuvrin& __restrict c,
                      BaseOutputs& __restrict out) {
  // The limitation terms in a pass of their own, which vector instructions
  // cover; the exponential, a call into the C library, in the next.
  double nh3share[kLayers];
  double lim[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    const double din = c.no3[i] + c.nh3[i];
    // A DIN that is not a number also takes the floor.
    nh3share[i] = c.nh3[i] / (din >= kDinFloor ? din : kDinFloor);
    const double dinlim = din / (par.ksmpbdin + din);
    const double po4lim = c.po4[i] / (c.po4[i] + par.ksmpbpo4);
    const double diclim = c.dic[i] / (c.dic[i] + par.ksmpbdic);
    lim[i] = smaller_term(smaller_term(dinlim, po4lim), diclim);
  }
  for (int i = 0; i < kLayers; ++i) {
    const double prod =
        lim[i] *
        (std::exp(-(par.depthmid[i] * par.sedlightext)) * forc.lightsurf);
    out.mpbprodsolid[i] = prod > 0.0 ? prod : 0.0;
  }
  if (forc.ratefactor != 1.0) {
    for (int i = 0; i < kLayers; ++i) {
      out.mpbprodsolid[i] = out.mpbprodsolid[i] * forc.ratefactor;
    }
  }
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    const double prod = ((1.0 - phi) * out.mpbprodsolid[i]) / phi;
    out.mpbprod[i] = prod;
    out.mpbno3upt[i] = (prod * par.fdetnc) * (1.0 - nh3share[i]);
    out.mpbnh3upt[i] = (prod * par.fdetnc) * nh3share[i];
    out.mpbpo4upt[i] = prod * par.fdetpc;
    out.mpbprod2[i] = prod;
  }
}

// The carbon fixed to fast detritus; O2 released, one per carbon and two per
// NO3; the nutrients and DIC taken from the pore water.
void add_production_terms(const ParameterVector& __restrict par,
                          const BaseOutputs& __restrict out,
                          CommonDuvrin& __restrict c) {
  for (int i = 0; i < kLayers; ++i) {
    c.dfdet[i] = c.dfdet[i] + out.mpbprodsolid[i];
    c.do2[i] =
        (c.do2[i] + out.mpbprod[i]) + (out.mpbno3upt[i] + out.mpbno3upt[i]);
    // Like every NH3 reaction term, the uptake is shared with the adsorbed
    // pool.
    c.dnh3[i] = c.dnh3[i] - out.mpbnh3upt[i] / (1.0 + par.nh3adsorp);
    c.dno3[i] = c.dno3[i] - out.mpbno3upt[i];
    c.ddic[i] = c.ddic[i] - out.mpbprod[i];
    c.dpo4[i] = c.dpo4[i] - out.mpbpo4upt[i];
  }
}

}  // namespace

void prescribed_production(const ParameterVector& par,
                           const ForcingVector& forc, const DimDuvrin& dim,
                           CommonDuvrin& c, BaseOutputs& out) {
  // Dynamic microalgae replace this production; no light, no production.
  if (dim.mpbdynamic != 0 || !(forc.lightsurf > 0.0)) {
    no_production(out);
    return;
  }
  production_rates(par, forc, c, out);
  add_production_terms(par, out, c);
}

void prescribed_production_budgets(const ParameterVector& __restrict par,
                                   BaseOutputs& __restrict out) {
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

extern "C" void zortansimple() {
  prescribed_production(myparmsp, myforcsp, dimduvrin, commonduvrin, myoutp);
}

extern "C" void zortansimpleout() {
  prescribed_production_budgets(myparmsp, myoutp);
}
