// Phosphorus binding by hand on single layers: adsorption at, below and above
// the capacity and its floor, the O2 factor of iron binding with its floor,
// and calcium binding.
#include <gtest/gtest.h>

#include <limits>

#include "biogeochem/column.h"
#include "biogeochem/reactions.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Below the capacity the expected rate falls linearly with the share already filled; at or above
// it the sign turns and the solid-phase release is converted to pore water by (1 - phi) / phi.
// EXPECT_EQ compares doubles exactly, so the grouping of the products in the expected value is
// part of what is checked.
TEST(Phosphorus, AdsorptionAroundTheCapacity) {
  struct Case {
    const char* name;
    double padsmax, pads;
    bool adsorbs;
    double capacity;  // the divisor of the adsorption branch
  };
  // In the floor case 5e-10 over 1e-8 is 0.05, which leaves a factor of 0.95; dividing by padsmax
  // itself would leave 0.5. A capacity that is not a number compares false with pads and so ends
  // in the desorption branch.
  const Case cases[] = {
      {"empty", 100.0, 0.0, true, 100.0},
      {"below", 100.0, 40.0, true, 100.0},
      {"just below", 100.0, 99.999, true, 100.0},
      {"at", 100.0, 100.0, false, 0.0},
      {"above", 100.0, 130.0, false, 0.0},
      {"tiny capacity takes the floor", 1e-9, 5e-10, true, 1e-8},
      {"zero capacity", 0.0, 0.0, false, 0.0},
      {"capacity not a number", kNaN, 10.0, false, 0.0},
  };
  const int i = 9;
  for (const Case& k : cases) {
    load_site(false);
    load_random_profiles(41);
    myparmsp.padsmax = k.padsmax;
    commonduvrin.pads[i] = k.pads;
    commonduvrin.po4[i] = 3.5;
    duvrinbiochem();
    const ParameterVector& p = myparmsp;
    const double phi = p.porosity[i];
    // For "below" this is (1 - 40 / 100) = 0.6 times 3.5 * padsrate.
    const double expected =
        k.adsorbs ? (1.0 - k.pads / k.capacity) * (3.5 * p.padsrate)
                  : -(((k.pads * p.pdesorbrate) * (1.0 - phi)) / phi);
    EXPECT_EQ(myoutp.padsorb[i], expected) << k.name;
  }
}

TEST(Phosphorus, O2FactorOfIronBinding) {
  struct Case {
    double o2, factor;
  };
  // The factor is o2 / (o2 + 0.1), kept only when above zero. So -0.05 / 0.05 = -1 becomes 0,
  // while -0.2 / -0.1 = 2 stays.
  const Case cases[] = {
      {0.0, 0.0},
      {-0.05, 0.0},  // negative quotient
      {-0.1, 0.0},   // -0.1 / 0 is -infinity
      {kNaN, 0.0},
      {0.1, 0.5},   // exact
      {-0.2, 2.0},  // above 1: passes, and the release turns negative
      {1000.0, 1000.0 / (1000.0 + 0.1)},
  };
  const int i = 14;
  for (const Case& k : cases) {
    load_site(false);
    load_random_profiles(42);
    CommonDuvrin& c = commonduvrin;
    c.o2[i] = k.o2;
    duvrinbiochem();
    const ParameterVector& p = myparmsp;
    EXPECT_EQ(myoutp.fepform[i], (k.factor * p.fepformrate) * c.po4[i]) << k.o2;
    EXPECT_EQ(myoutp.feprelease[i],
              ((1.0 - k.factor) * p.fepreleaserate) * c.fep[i])
        << k.o2;
  }
}

TEST(Phosphorus, CalciumBinding) {
  load_site(false);
  load_random_profiles(43);
  CommonDuvrin& c = commonduvrin;
  // With a half-saturation of 1, a DIC of 1 gives exactly one half, and 2400 gives 2400 / 2401.
  c.dic[0] = 1.0;
  c.dic[1] = 2400.0;
  duvrinbiochem();
  const ParameterVector& p = myparmsp;
  EXPECT_EQ(myoutp.capprec[0], (c.po4[0] * p.capprecrate) / 2.0);
  EXPECT_EQ(myoutp.capprec[1],
            ((c.po4[1] * p.capprecrate) * 2400.0) / (2400.0 + 1.0));
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(myoutp.capdiss[i], c.cap[i] * p.capdissrate) << i;
  }
}

}  // namespace
