// The base-model reactions as one sequence: all rates from the current state,
// the rate factor on the microbial rates, then the reaction terms added to
// the twelve derivative profiles. Rates per volume of pore water enter the
// solid-phase derivatives times porosity / (1 - porosity), rates per volume
// of solids the pore-water derivatives times (1 - porosity) / porosity.
#include "biogeochem/reactions.h"

#include "biogeochem/mineralisation.h"
#include "biogeochem/nitrogen.h"
#include "biogeochem/phosphorus.h"
#include "biogeochem/stoichiometry.h"

namespace {

// O2 used per NH3 oxidised to NO2, mol O2 (mol N)-1.
constexpr double kNitri1O2 = 1.5;
// O2 used per NO2 oxidised to NO3, mol O2 (mol N)-1.
constexpr double kNitri2O2 = 0.5;

void scale(double (&profile)[kLayers], double factor) {
  for (int i = 0; i < kLayers; ++i) profile[i] = profile[i] * factor;
}

// Scales mineralisation, nitrification, anammox and both ODU oxidations; the
// binding rates, ODU removal, limitation terms and O2 weights stay as they
// are. A factor that is not a number is applied.
void apply_ratefactor(const ForcingVector& __restrict forc,
                      BaseOutputs& __restrict out) {
  const double factor = forc.ratefactor;
  if (factor == 1.0) return;
  scale(out.cprod, factor);
  scale(out.nprod, factor);
  scale(out.pprod, factor);
  scale(out.nitri1, factor);
  scale(out.nitri2, factor);
  scale(out.anammox, factor);
  scale(out.oxicmin, factor);
  scale(out.denitrif, factor);
  scale(out.anoxicmin, factor);
  scale(out.oduox, factor);
  out.oduremotetot = out.oduremotetot * factor;
  scale(out.oduremote, factor);
}

// Decay, mineralisation, nitrification, anammox, local ODU oxidation, ODU
// removal and phosphorus binding. The groupings below are the model's own;
// regrouping changes the last bit.
void add_reaction_terms(const ParameterVector& __restrict par,
                        const ForcingVector& __restrict forc,
                        const BaseOutputs& __restrict out,
                        CommonDuvrin& __restrict c) {
  // One pass over the layers adds every term: the profiles are read once, and
  // the memory traffic runs while the divisions of the phase conversions are
  // computed. Each derivative keeps its own formula.
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    // Detritus decay always carries ratefactor, also when it is 1.
    c.dfdet[i] = c.dfdet[i] - (c.fdet[i] * forc.rfdet) * forc.ratefactor;
    c.dsdet[i] = c.dsdet[i] - (c.sdet[i] * forc.rsdet) * forc.ratefactor;
    c.do2[i] = (((c.do2[i] - out.oxicmin[i]) - kNitri1O2 * out.nitri1[i]) -
                kNitri2O2 * out.nitri2[i]) -
               out.oduox[i];
    // Only 1 / (1 + nh3adsorp) of the net NH3 production stays dissolved.
    c.dnh3[i] = ((out.nprod[i] - out.nitri1[i]) - out.anammox[i]) /
                    (par.nh3adsorp + 1.0) +
                c.dnh3[i];
    c.dno2[i] = ((c.dno2[i] - out.anammox[i]) + out.nitri1[i]) - out.nitri2[i];
    c.dno3[i] = (c.dno3[i] - kDenitNC * out.denitrif[i]) + out.nitri2[i];
    c.dodu[i] =
        ((c.dodu[i] + out.anoxicmin[i]) - out.oduox[i]) - out.oduprecip[i];
    c.ddic[i] = (((1.0 - phi) * out.capdiss[i]) / phi - out.capprec[i]) *
                    par.capdicratio +
                (c.ddic[i] + out.cprod[i]);
    c.dpo4[i] =
        ((((c.dpo4[i] + out.pprod[i]) - out.fepform[i]) - out.capprec[i]) +
         ((out.feprelease[i] + out.capdiss[i]) * (1.0 - phi)) / phi) -
        out.padsorb[i];
    c.dfep[i] =
        ((out.fepform[i] * phi) / (1.0 - phi) + c.dfep[i]) - out.feprelease[i];
    c.dcap[i] =
        ((out.capprec[i] * phi) / (1.0 - phi) + c.dcap[i]) - out.capdiss[i];
    c.dpads[i] = (out.padsorb[i] * phi) / (1.0 - phi) + c.dpads[i];
  }
}

// The O2 of the remote ODU oxidation, shared over the layers by o2weight and
// converted from per area to per volume of pore water, and the ODU it removes.
void add_remote_oxidation_terms(const ParameterVector& __restrict par,
                                const BaseOutputs& __restrict out,
                                const double (&__restrict o2weight)[kLayers],
                                CommonDuvrin& __restrict c) {
  for (int i = 0; i < kLayers; ++i) {
    c.do2[i] = c.do2[i] -
               ((o2weight[i] * out.oduremotetot) / par.dx[i]) / par.porosity[i];
  }
  for (int i = 0; i < kLayers; ++i) c.dodu[i] = c.dodu[i] - out.oduremote[i];
}

}  // namespace

void base_reactions(const ParameterVector& par, const ForcingVector& forc,
                    CommonDuvrin& c, BaseOutputs& out) {
  // Share of the remote oxidation's O2 demand taken from each layer.
  double o2weight[kLayers];
  detritus_mineralisation(par, forc, c, out);
  mineralisation_pathways(par, c, out);
  nitrification_and_anammox(par, c, out);
  odu_oxidation(par, c, out);
  remote_odu_oxidation(par, c, out, o2weight);
  odu_removal(par, c, out);
  phosphate_adsorption(par, c, out);
  iron_bound_phosphorus(par, c, out);
  calcium_bound_phosphorus(par, c, out);
  apply_ratefactor(forc, out);
  add_reaction_terms(par, forc, out, c);
  if (par.oduremoterate > 0.0) {
    add_remote_oxidation_terms(par, out, o2weight, c);
  }
}

extern "C" void duvrinbiochem() {
  base_reactions(myparmsp, myforcsp, commonduvrin, myoutp);
}
