// Detritus decay and the three mineralisation pathways, by hand on single
// layers, and the split of cprod on random states.
#include <gtest/gtest.h>

#include <cmath>

#include "biogeochem/column.h"
#include "biogeochem/reactions.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

struct LayerCase {
  const char* name;
  double fdet, sdet, o2, no3;
};

// The expected values are rebuilt with the routine's own grouping, because the comparisons are
// exact. Regrouping a product on either side can change the last bit.
TEST(Mineralisation, DecayAndPathwaysInOneLayerExactly) {
  const LayerCase cases[] = {{"oxic", 120.0, 2500.0, 7.5, 12.0},
                             {"suboxic", 300.0, 4000.0, 0.2, 25.0},
                             {"negative O2 and NO3", 50.0, 900.0, -0.5, -0.25}};
  const int i = 3;
  for (const LayerCase& k : cases) {
    load_site(false);
    load_random_profiles(11);
    CommonDuvrin& c = commonduvrin;
    // Set after load_random_profiles, which would otherwise replace the chosen values.
    c.fdet[i] = k.fdet;
    c.sdet[i] = k.sdet;
    c.o2[i] = k.o2;
    c.no3[i] = k.no3;
    duvrinbiochem();

    const ParameterVector& p = myparmsp;
    const ForcingVector& f = myforcsp;
    const double phi = p.porosity[i];
    const double fast = k.fdet * f.rfdet;
    const double slow = k.sdet * f.rsdet;
    // The factor (1 - phi) / phi turns a rate per volume of solids into one per volume of pore
    // water: at porosity 0.8 a decay of 4 becomes 1.
    const double cprod = ((fast + slow) * (1.0 - phi)) / phi;
    const double nprod =
        ((fast * p.fdetnc + slow * p.sdetnc) * (1.0 - phi)) / phi;
    const double pprod =
        ((fast * p.fdetpc + slow * p.sdetpc) * (1.0 - phi)) / phi;
    // Concentrations enter unclipped, so in the third case the negative O2 and NO3 go through
    // these fractions with their sign.
    const double oxic = k.o2 / (k.o2 + p.ksoxico2);
    const double denit =
        ((1.0 - k.o2 / (k.o2 + p.indenito2)) * k.no3) / (k.no3 + p.ksdenitno3);
    const double anox = (1.0 - k.no3 / (k.no3 + p.inanoxno3)) *
                        (1.0 - k.o2 / (k.o2 + p.inanoxo2));
    // Rescales the three limitations to shares that add up to 1: 0.6, 0.1 and 0.1 give norm 1.25
    // and shares 0.75, 0.125 and 0.125.
    const double norm = 1.0 / ((oxic + denit) + anox);
    EXPECT_EQ(myoutp.cprod[i], cprod) << k.name;
    EXPECT_EQ(myoutp.nprod[i], nprod) << k.name;
    EXPECT_EQ(myoutp.pprod[i], pprod) << k.name;
    // The limitation profiles hold the values before norm is applied; only the rates below include
    // it.
    EXPECT_EQ(c.oxicminlim[i], oxic) << k.name;
    EXPECT_EQ(c.denitrilim[i], denit) << k.name;
    EXPECT_EQ(c.anoxiclim[i], anox) << k.name;
    EXPECT_EQ(myoutp.oxicmin[i], (cprod * oxic) * norm) << k.name;
    EXPECT_EQ(myoutp.denitrif[i], (cprod * denit) * norm) << k.name;
    EXPECT_EQ(myoutp.anoxicmin[i], (cprod * anox) * norm) << k.name;
  }
}

TEST(Mineralisation, OxidantsDecideThePathway) {
  load_site(false);
  load_random_profiles(12);
  CommonDuvrin& c = commonduvrin;
  c.o2[0] = 0.0;  // no oxidant at all: everything anoxic
  c.no3[0] = 0.0;
  c.o2[1] = 0.0;  // nitrate only
  c.no3[1] = 1e7;
  c.o2[2] = 1e7;  // oxygen dominates
  c.no3[2] = 0.0;
  duvrinbiochem();
  const BaseOutputs& out = myoutp;
  // Exact equality holds because the oxic and denitrification terms are 0 and the anoxic term is
  // 1, so norm is 1 too. The large but finite oxidants in the other layers only approach a full
  // share, hence the bounds.
  EXPECT_EQ(out.anoxicmin[0], out.cprod[0]);
  EXPECT_EQ(out.oxicmin[0], 0.0);
  EXPECT_EQ(out.denitrif[0], 0.0);
  EXPECT_GT(out.denitrif[1], 0.9999 * out.cprod[1]);
  EXPECT_GT(out.oxicmin[2], 0.9999 * out.cprod[2]);
}

// The rate factor must scale cprod and its three parts alike, or the sum would miss. The relative
// tolerance of 2e-15 is about nine double-precision epsilons and covers only the rounding of the
// split.
TEST(Mineralisation, PathwaysShareCprodInEveryLayer) {
  for (double ratefactor : {1.0, 2.0, 0.37}) {
    for (int seed = 1; seed <= 5; ++seed) {
      load_site(false);
      myforcsp.ratefactor = ratefactor;
      load_random_profiles(seed);
      duvrinbiochem();
      const BaseOutputs& out = myoutp;
      for (int i = 0; i < kLayers; ++i) {
        const double sum =
            (out.oxicmin[i] + out.denitrif[i]) + out.anoxicmin[i];
        EXPECT_NEAR(sum, out.cprod[i], 2e-15 * out.cprod[i])
            << "seed " << seed << " layer " << i << " ratefactor "
            << ratefactor;
      }
    }
  }
}

}  // namespace
