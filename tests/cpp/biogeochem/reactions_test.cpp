// The frame of the base-model reactions: the rate factor (what it scales and
// what it leaves alone) and the fourteen derivative updates, checked exactly
// against the rate profiles on top of arbitrary transport terms.
#include "biogeochem/reactions.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "biogeochem/column.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

using Profile = double[kLayers];

// Stand-ins for the transport terms, of either sign.
void random_derivatives(unsigned seed) {
  // A fixed seed gives the same terms on every run, so a failure can be repeated.
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> draw(-50.0, 50.0);
  for (int k = 0; k < kBaseSpecies; ++k) {
    for (int i = 0; i < kLayers; ++i) {
      (commonduvrin.*kBaseDerivative[k])[i] = draw(engine);
    }
  }
}

// Every update of the reaction table, from the transport terms in `before`
// and the rate profiles the routine left in myoutp.
void expect_reaction_terms(const CommonDuvrin& before) {
  // Rebuilds each derivative from `before` and the rates in myoutp, so it checks how rates are
  // combined and not the rates themselves. The order of additions follows the routine; regrouping
  // a line here can change the last bits.
  const ParameterVector& p = myparmsp;
  const ForcingVector& f = myforcsp;
  const CommonDuvrin& s = commonduvrin;
  const BaseOutputs& out = myoutp;
  // The remote oxidation terms enter the O2 and ODU updates only for a rate above zero.
  const bool remote = p.oduremoterate > 0.0;
  double o2weight[kLayers];
  // The O2 used by remote oxidation is shared out by the O2 each layer holds, so the whole column
  // has to be summed before the first update. A layer with a quarter of the inventory supplies a
  // quarter of oduremotetot.
  double inventory = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    o2weight[i] = (s.o2[i] * p.porosity[i]) * p.dx[i];
    inventory = inventory + o2weight[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    const double phi = p.porosity[i];
    // Detritus decay has no output profile of its own on the solid basis, so the rate factor is
    // applied here; the profiles in myoutp already contain it.
    expect_same(before.dfdet[i] - (s.fdet[i] * f.rfdet) * f.ratefactor,
                s.dfdet[i], "dfdet", i);
    expect_same(before.dsdet[i] - (s.sdet[i] * f.rsdet) * f.ratefactor,
                s.dsdet[i], "dsdet", i);
    // The two nitrification steps use 1.5 and 0.5 O2, together 2 for each ammonium taken all the
    // way to nitrate.
    double do2 = (((before.do2[i] - out.oxicmin[i]) - 1.5 * out.nitri1[i]) -
                  0.5 * out.nitri2[i]) -
                 out.oduox[i];
    if (remote) {
      // Dividing by dx and then phi turns the layer's share of the column total back into a
      // pore-water concentration rate.
      do2 = do2 -
            (((o2weight[i] / inventory) * out.oduremotetot) / p.dx[i]) / phi;
    }
    expect_same(do2, s.do2[i], "do2", i);
    // The sum of sources and sinks is divided by 1 + nh3adsorp before the transport term is added,
    // so the transport term itself is not divided.
    expect_same(((out.nprod[i] - out.nitri1[i]) - out.anammox[i]) /
                        (p.nh3adsorp + 1.0) +
                    before.dnh3[i],
                s.dnh3[i], "dnh3", i);
    expect_same(
        ((before.dno2[i] - out.anammox[i]) + out.nitri1[i]) - out.nitri2[i],
        s.dno2[i], "dno2", i);
    expect_same((before.dno3[i] - 0.8 * out.denitrif[i]) + out.nitri2[i],
                s.dno3[i], "dno3", i);
    double dodu =
        ((before.dodu[i] + out.anoxicmin[i]) - out.oduox[i]) - out.oduprecip[i];
    if (remote) dodu = dodu - out.oduremote[i];
    expect_same(dodu, s.dodu[i], "dodu", i);
    // Dissolution happens per volume of solids and precipitation per volume of pore water, so only
    // the first is converted. At a porosity of 0.8 the factor (1 - phi) / phi is 0.25.
    expect_same((((1.0 - phi) * out.capdiss[i]) / phi - out.capprec[i]) *
                        p.capdicratio +
                    (before.ddic[i] + out.cprod[i]),
                s.ddic[i], "ddic", i);
    expect_same(
        ((((before.dpo4[i] + out.pprod[i]) - out.fepform[i]) - out.capprec[i]) +
         ((out.feprelease[i] + out.capdiss[i]) * (1.0 - phi)) / phi) -
            out.padsorb[i],
        s.dpo4[i], "dpo4", i);
    // The opposite conversion for the solids: what leaves the pore water gains phi / (1 - phi),
    // which is 4 at a porosity of 0.8.
    expect_same(((out.fepform[i] * phi) / (1.0 - phi) + before.dfep[i]) -
                    out.feprelease[i],
                s.dfep[i], "dfep", i);
    expect_same(((out.capprec[i] * phi) / (1.0 - phi) + before.dcap[i]) -
                    out.capdiss[i],
                s.dcap[i], "dcap", i);
    // A negative padsorb is desorption: the same term then lowers pads and raises dpo4.
    expect_same((out.padsorb[i] * phi) / (1.0 - phi) + before.dpads[i],
                s.dpads[i], "dpads", i);
  }
}

TEST(Reactions, DerivativeUpdatesAddToTheTransportTerms) {
  // Runs with remote oxidation off and on, since it adds a term to both do2 and dodu.
  for (double remoterate : {0.0, 0.5}) {
    for (int seed = 51; seed <= 53; ++seed) {
      load_site(false);
      myparmsp.oduremoterate = remoterate;
      // A factor other than 1 makes a missing or doubled scaling of the detritus decay visible.
      myforcsp.ratefactor = 1.3;
      load_random_profiles(seed);
      random_derivatives(seed);
      // Must be copied between filling the derivatives and the call, which adds to them in place.
      const CommonDuvrin before = commonduvrin;
      duvrinbiochem();
      expect_reaction_terms(before);
    }
  }
}

constexpr Profile BaseOutputs::*kScaled[] = {
    &BaseOutputs::cprod,   &BaseOutputs::nprod,    &BaseOutputs::pprod,
    &BaseOutputs::nitri1,  &BaseOutputs::nitri2,   &BaseOutputs::anammox,
    &BaseOutputs::oxicmin, &BaseOutputs::denitrif, &BaseOutputs::anoxicmin,
    &BaseOutputs::oduox,   &BaseOutputs::oduremote};
constexpr Profile BaseOutputs::*kUnscaled[] = {
    &BaseOutputs::oduprecip,  &BaseOutputs::padsorb, &BaseOutputs::fepform,
    &BaseOutputs::feprelease, &BaseOutputs::capprec, &BaseOutputs::capdiss};
constexpr Profile CommonDuvrin::*kLimitations[] = {&CommonDuvrin::oxicminlim,
                                                   &CommonDuvrin::denitrilim,
                                                   &CommonDuvrin::anoxiclim};

// Scaled: mineralisation, nitrification, anammox, both ODU oxidations.
// Not scaled: binding, ODU removal (from the unscaled anoxic mineralisation),
// limitation terms. The updates then combine both kinds.
TEST(Reactions, RateFactorScalesTheMicrobialRatesOnly) {
  // The factor that is not a number marks all it touches: a scaled rate must turn into NaN, and an
  // unscaled one must not.
  for (double factor :
       {0.0, 1.0, 2.0, 0.7, std::numeric_limits<double>::quiet_NaN()}) {
    load_site(false);
    myparmsp.oduremoterate = 0.5;
    load_random_profiles(54);
    duvrinbiochem();
    // Both copies are needed because the second call overwrites the globals: the rates live in
    // myoutp, the limitation terms in commonduvrin.
    const BaseOutputs unit = myoutp;
    const CommonDuvrin unitlim = commonduvrin;

    myforcsp.ratefactor = factor;
    random_derivatives(54);
    const CommonDuvrin before = commonduvrin;
    duvrinbiochem();
    const BaseOutputs& out = myoutp;
    const ParameterVector& p = myparmsp;
    for (Profile BaseOutputs::*rate : kScaled) {
      for (int i = 0; i < kLayers; ++i) {
        // At a NaN factor both sides are NaN, which EXPECT_EQ would reject because NaN never
        // equals itself.
        expect_same((unit.*rate)[i] * factor, (out.*rate)[i], "scaled", i);
      }
    }
    expect_same(unit.oduremotetot * factor, out.oduremotetot, "oduremotetot",
                0);
    for (Profile BaseOutputs::*rate : kUnscaled) {
      for (int i = 0; i < kLayers; ++i) {
        EXPECT_EQ((unit.*rate)[i], (out.*rate)[i]) << factor << " " << i;
      }
    }
    for (Profile CommonDuvrin::*lim : kLimitations) {
      for (int i = 0; i < kLayers; ++i) {
        EXPECT_EQ((unitlim.*lim)[i], (commonduvrin.*lim)[i]) << factor;
      }
    }
    for (int i = 0; i < kLayers; ++i) {
      // Uses the anoxic mineralisation of the unit run on purpose. With a factor of 2,
      // out.anoxicmin is twice as large while the removal stays the same.
      EXPECT_EQ(out.oduprecip[i], unit.anoxicmin[i] * p.oduprecipfrac +
                                      commonduvrin.odu[i] * p.oduprecipconst)
          << factor << " " << i;
    }
    expect_reaction_terms(before);
  }
}

}  // namespace
