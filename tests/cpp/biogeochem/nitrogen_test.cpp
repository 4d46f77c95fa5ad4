// Nitrification, anammox, local ODU oxidation and removal by hand on single
// layers, and the remote ODU oxidation: switched off, all O2 in layer 1, a
// column without O2, and the balance between the O2 taken and the ODU removed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "biogeochem/column.h"
#include "biogeochem/reactions.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// do2 and dodu of updates 3 and 7 from zero transport terms.
double local_o2_terms(int i) {
  const BaseOutputs& out = myoutp;
  return (((0.0 - out.oxicmin[i]) - 1.5 * out.nitri1[i]) -
          0.5 * out.nitri2[i]) -
         out.oduox[i];
}
double local_odu_terms(int i) {
  const BaseOutputs& out = myoutp;
  return ((0.0 + out.anoxicmin[i]) - out.oduox[i]) - out.oduprecip[i];
}

struct LayerCase {
  const char* name;
  double nh3, no2, o2, odu;
};

TEST(Nitrogen, SecondaryRatesInOneLayerExactly) {
  const LayerCase cases[] = {{"oxic", 40.0, 0.7, 12.0, 300.0},
                             {"no O2", 40.0, 0.7, 0.0, 300.0},
                             {"no NO2", 40.0, 0.0, 12.0, 300.0}};
  const int i = 6;
  for (const LayerCase& k : cases) {
    load_site(false);
    load_random_profiles(21);
    CommonDuvrin& c = commonduvrin;
    c.nh3[i] = k.nh3;
    c.no2[i] = k.no2;
    c.o2[i] = k.o2;
    c.odu[i] = k.odu;
    duvrinbiochem();
    const ParameterVector& p = myparmsp;
    const BaseOutputs& out = myoutp;
    EXPECT_EQ(out.nitri1[i],
              ((k.nh3 * p.nitri1rate) * k.o2) / (k.o2 + p.ksnitrio2))
        << k.name;
    EXPECT_EQ(out.nitri2[i],
              ((k.no2 * p.nitri2rate) * k.o2) / (k.o2 + p.ksnitrio2))
        << k.name;
    EXPECT_EQ(out.anammox[i],
              ((k.nh3 * p.anammoxrate) * k.no2) / (k.no2 + p.ksanammoxno2))
        << k.name;
    EXPECT_EQ(out.oduox[i],
              ((k.odu * p.oduoxrate) * k.o2) / (k.o2 + p.ksoduoxo2))
        << k.name;
    EXPECT_EQ(out.oduprecip[i],
              out.anoxicmin[i] * p.oduprecipfrac + k.odu * p.oduprecipconst)
        << k.name;
  }
  EXPECT_EQ(myoutp.nitri2[i], 0.0);
  EXPECT_EQ(myoutp.anammox[i], 0.0);
}

TEST(RemoteOxidation, SwitchedOffWritesZerosAfterARunWithItOn) {
  for (double rate : {0.0, -1.0, kNaN}) {
    load_site(false);
    load_random_profiles(22);
    myparmsp.oduremoterate = 0.5;
    duvrinbiochem();
    ASSERT_GT(myoutp.oduremotetot, 0.0);

    myparmsp.oduremoterate = rate;
    zero_derivatives();
    duvrinbiochem();
    EXPECT_EQ(myoutp.oduremotetot, 0.0) << rate;
    EXPECT_FALSE(std::signbit(myoutp.oduremotetot)) << rate;
    for (int i = 0; i < kLayers; ++i) {
      EXPECT_EQ(myoutp.oduremote[i], 0.0) << rate << " layer " << i;
      EXPECT_EQ(commonduvrin.do2[i], local_o2_terms(i)) << rate << " " << i;
      EXPECT_EQ(commonduvrin.dodu[i], local_odu_terms(i)) << rate << " " << i;
    }
  }
  // The rate factor still scales the zeros; a negative one makes them -0.
  myforcsp.ratefactor = -1.0;
  duvrinbiochem();
  EXPECT_TRUE(std::signbit(myoutp.oduremotetot));
  EXPECT_TRUE(std::signbit(myoutp.oduremote[0]));
}

TEST(RemoteOxidation, AllO2InLayerOneTakesTheWholeDemandThere) {
  load_site(false);
  load_random_profiles(23);
  myparmsp.oduremoterate = 0.5;
  CommonDuvrin& c = commonduvrin;
  c.o2[0] = 50.0;
  for (int i = 1; i < kLayers; ++i) c.o2[i] = 0.0;
  zero_derivatives();
  duvrinbiochem();
  const ParameterVector& p = myparmsp;
  const BaseOutputs& out = myoutp;
  ASSERT_GT(out.oduremotetot, 0.0);
  EXPECT_EQ(c.do2[0], local_o2_terms(0) -
                          ((1.0 * out.oduremotetot) / p.dx[0]) / p.porosity[0]);
  for (int i = 1; i < kLayers; ++i) {
    EXPECT_EQ(c.do2[i], local_o2_terms(i)) << i;
  }
  for (int i = 0; i < kLayers; ++i) {
    const double remote =
        (((c.odu[i] * p.oduremoterate) * 50.0) / (p.ksoduoxo2 + 50.0)) *
        p.remoteprof[i];
    EXPECT_EQ(out.oduremote[i], remote) << i;
    EXPECT_EQ(c.dodu[i], local_odu_terms(i) - remote) << i;
  }
}

// With every other O2 and ODU process off, do2 and dodu hold only the remote
// terms: the column loses as much O2 as it loses ODU, both oduremotetot.
TEST(RemoteOxidation, ColumnO2TakenEqualsOduremotetot) {
  for (double ratefactor : {1.0, 2.0}) {
    for (int seed = 31; seed <= 34; ++seed) {
      load_site(false);
      load_random_profiles(seed);
      ParameterVector& p = myparmsp;
      p.oduremoterate = 0.5;
      p.nitri1rate = 0.0;
      p.nitri2rate = 0.0;
      p.oduoxrate = 0.0;
      p.oduprecipconst = 0.0;
      myforcsp.rfdet = 0.0;
      myforcsp.rsdet = 0.0;
      myforcsp.ratefactor = ratefactor;
      zero_derivatives();
      duvrinbiochem();
      const BaseOutputs& out = myoutp;
      double tot = 0.0;
      double o2taken = 0.0;
      double odutaken = 0.0;
      for (int i = 0; i < kLayers; ++i) {
        tot = tot + (out.oduremote[i] * p.porosity[i]) * p.dx[i];
        o2taken += -commonduvrin.do2[i] * liquid_weight(i);
        odutaken += -commonduvrin.dodu[i] * liquid_weight(i);
      }
      // Scaling by 2 is exact, so the scaled total is the scaled profile's.
      EXPECT_EQ(out.oduremotetot, tot) << seed;
      EXPECT_NEAR(o2taken, out.oduremotetot, 1e-13 * out.oduremotetot) << seed;
      EXPECT_NEAR(odutaken, out.oduremotetot, 1e-13 * out.oduremotetot) << seed;
    }
  }
}

// Without O2 anywhere the O2 inventory is 0; the weights are taken as 0
// instead of 0/0, so every derivative stays finite.
TEST(RemoteOxidation, ColumnWithoutO2GivesZeroWeights) {
  load_site(false);
  load_random_profiles(24);
  myparmsp.oduremoterate = 0.5;
  for (int i = 0; i < kLayers; ++i) commonduvrin.o2[i] = 0.0;
  zero_derivatives();
  duvrinbiochem();
  EXPECT_EQ(myoutp.oduremotetot, 0.0);
  for (int k = 0; k < kBaseSpecies; ++k) {
    for (int i = 0; i < kLayers; ++i) {
      EXPECT_TRUE(std::isfinite((commonduvrin.*kBaseDerivative[k])[i]))
          << "species " << k << " layer " << i;
    }
  }
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(myoutp.oduremote[i], 0.0) << i;
    EXPECT_EQ(commonduvrin.do2[i], local_o2_terms(i)) << i;
  }
}

}  // namespace
