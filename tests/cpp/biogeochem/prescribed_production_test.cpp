// Prescribed microalgal production: the switches, single layers by hand
// (including the NaN rules of the limitation minimum and the DIN floor), the
// rate factor, the depth integrals and the O2 released.
#include "biogeochem/prescribed_production.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "biogeochem/column.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

using Profile = double[kLayers];

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pointers to members let one loop read the same profile from myoutp and from a saved copy of it.
constexpr Profile BaseOutputs::*kProfiles[] = {
    &BaseOutputs::mpbprodsolid, &BaseOutputs::mpbprod,
    &BaseOutputs::mpbno3upt,    &BaseOutputs::mpbnh3upt,
    &BaseOutputs::mpbpo4upt,    &BaseOutputs::mpbprod2};
constexpr double BaseOutputs::*kTotals[] = {
    &BaseOutputs::mpbno3upttot, &BaseOutputs::mpbnh3upttot,
    &BaseOutputs::mpbpo4upttot, &BaseOutputs::mpbprodtot2,
    &BaseOutputs::mpbprodtot};

// Gives a site on which production runs: surface light above zero, an extinction coefficient and
// random concentrations. Tests change single values afterwards, since a reload would overwrite
// them.
void lit_site(unsigned seed) {
  load_site(false);
  myforcsp.lightsurf = 500.0;
  myparmsp.sedlightext = 2.0;
  load_random_profiles(seed);
}

// The order matters: the first call fills the layer profiles and the second integrates whatever
// profiles are in myoutp into the totals. Swapped, the totals would belong to the previous call.
void produce() {
  zortansimple();
  zortansimpleout();
}

// Each case first runs with light, so that the outputs hold nonzero values which the switched-off
// call has to overwrite with zeros.
TEST(PrescribedProduction, SwitchedOffGivesZerosAndLeavesDerivativesAlone) {
  struct Case {
    const char* name;
    int mpbdynamic;
    double lightsurf;
  };
  const Case cases[] = {{"dark", 0, 0.0},
                        {"negative light", 0, -5.0},
                        {"light not a number", 0, kNaN},
                        {"dynamic microalgae", 1, 500.0}};
  for (const Case& k : cases) {
    lit_site(71);
    produce();
    // Without production here, the zeros expected below would prove nothing.
    ASSERT_GT(myoutp.mpbprodtot, 0.0);

    dimduvrin.mpbdynamic = k.mpbdynamic;
    myforcsp.lightsurf = k.lightsurf;
    // Taken after the lit call and before the switched-off one, so the derivatives compared
    // already contain the production of the first call.
    const CommonDuvrin before = commonduvrin;
    produce();
    for (Profile BaseOutputs::*profile : kProfiles) {
      for (int i = 0; i < kLayers; ++i) {
        EXPECT_EQ((myoutp.*profile)[i], 0.0) << k.name << " layer " << i;
      }
    }
    for (double BaseOutputs::*total : kTotals) {
      EXPECT_EQ(myoutp.*total, 0.0) << k.name;
    }
    // Comparing bytes is stricter than comparing values: even a change from 0.0 to -0.0 would
    // show.
    for (int s = 0; s < kBaseSpecies; ++s) {
      EXPECT_EQ(std::memcmp(before.*kBaseDerivative[s],
                            commonduvrin.*kBaseDerivative[s], sizeof(Profile)),
                0)
          << k.name << " species " << s;
    }
  }
}

// Limitation terms of the test: ksmpbdin 1, ksmpbpo4 0.1, ksmpbdic 10.
struct LayerCase {
  const char* name;
  double no3, nh3, po4, dic;
  // Also the index into lim[] of the test below; -1 must be tested for before it is used as one.
  int limiting;  // 0 DIN, 1 PO4, 2 DIC, -1 none (no production)
};

TEST(PrescribedProduction, OneLayerByHand) {
  // A term that is not a number is passed over and the smallest of the others limits. With DIN not
  // a number, PO4 gives 2 / 2.1 = 0.952 and DIC 2500 / 2510 = 0.996, so PO4 limits. A negative DIN
  // of -0.5 gives -0.5 / 0.5 = -1, and a smallest term that is not above zero means no production.
  const LayerCase cases[] = {
      {"DIN limits", 3.0, 1.0, 2.0, 2500.0, 0},
      {"PO4 limits", 3.0, 1.0, 0.01, 2500.0, 1},
      {"DIC limits", 300.0, 100.0, 20.0, 5.0, 2},
      {"DIN not a number", kNaN, 1.0, 2.0, 2500.0, 1},
      {"PO4 not a number", 3.0, 1.0, kNaN, 2500.0, 0},
      {"DIC not a number", 300.0, 100.0, 2.0, kNaN, 1},
      {"all not a number", kNaN, 1.0, kNaN, kNaN, -1},
      {"negative DIN", -1.5, 1.0, 2.0, 2500.0, -1},
      {"no DIN", 0.0, 0.0, 2.0, 2500.0, -1},
      {"DIN below the floor", 0.0, 5e-11, 2.0, 2500.0, 0},
  };
  const int i = 2;
  for (const LayerCase& k : cases) {
    lit_site(72);
    CommonDuvrin& c = commonduvrin;
    c.no3[i] = k.no3;
    c.nh3[i] = k.nh3;
    c.po4[i] = k.po4;
    c.dic[i] = k.dic;
    const CommonDuvrin before = commonduvrin;
    produce();

    const ParameterVector& p = myparmsp;
    const double din = k.no3 + k.nh3;
    // The floor keeps the division finite when there is no DIN. A DIN that is not a number also
    // fails the comparison and takes the floor, so an NH3 of 1 then gives a share of 1e10 and a
    // negative nitrate part; the expected uptakes follow that.
    const double share = din >= 1e-10 ? k.nh3 / din : k.nh3 / 1e-10;
    const double lim[3] = {din / (p.ksmpbdin + din),
                           k.po4 / (k.po4 + p.ksmpbpo4),
                           k.dic / (k.dic + p.ksmpbdic)};
    // Light at the middle of the layer, falling exponentially with depth from the surface value.
    const double light =
        std::exp(-(p.depthmid[i] * p.sedlightext)) * myforcsp.lightsurf;
    const double solid = k.limiting < 0 ? 0.0 : lim[k.limiting] * light;
    const double phi = p.porosity[i];
    // Production is computed per volume of solids; (1 - phi) / phi turns it into a rate per volume
    // of pore water, the basis of the solutes.
    const double prod = ((1.0 - phi) * solid) / phi;
    const BaseOutputs& out = myoutp;
    EXPECT_EQ(out.mpbprodsolid[i], solid) << k.name;
    EXPECT_EQ(out.mpbprod[i], prod) << k.name;
    expect_same((prod * p.fdetnc) * (1.0 - share), out.mpbno3upt[i], k.name, i);
    expect_same((prod * p.fdetnc) * share, out.mpbnh3upt[i], k.name, i);
    EXPECT_EQ(out.mpbpo4upt[i], prod * p.fdetpc) << k.name;
    EXPECT_EQ(out.mpbprod2[i], prod) << k.name;

    // Fast detritus is a solid and gains the solid-phase rate, while the solutes below change by
    // the pore-water rate.
    EXPECT_EQ(c.dfdet[i], before.dfdet[i] + solid) << k.name;
    // Each unit of nitrate taken up releases two more of O2, written as a sum of the uptake with
    // itself.
    expect_same((before.do2[i] + prod) + (out.mpbno3upt[i] + out.mpbno3upt[i]),
                c.do2[i], k.name, i);
    // Only the dissolved part of ammonium is tracked, so its change is divided by 1 + nh3adsorp.
    expect_same(before.dnh3[i] - out.mpbnh3upt[i] / (1.0 + p.nh3adsorp),
                c.dnh3[i], k.name, i);
    expect_same(before.dno3[i] - out.mpbno3upt[i], c.dno3[i], k.name, i);
    EXPECT_EQ(c.ddic[i], before.ddic[i] - prod) << k.name;
    EXPECT_EQ(c.dpo4[i], before.dpo4[i] - prod * p.fdetpc) << k.name;
  }
  // Reads what the last case of the loop left in the globals, so "DIN below the floor" has to stay
  // at the end of the table.
  EXPECT_EQ(myoutp.mpbnh3upt[i], (myoutp.mpbprod[i] * myparmsp.fdetnc) * 0.5)
      << "5e-11 over the floor 1e-10 is an NH3 share of exactly one half";
}

TEST(PrescribedProduction, RateFactorHalvesEverything) {
  lit_site(73);
  produce();
  // The reference run uses the rate factor that load_site sets, and the comparison holds only if
  // that is 1. Halving is exact in binary floating point, so the sums can be compared without a
  // tolerance.
  const BaseOutputs unit = myoutp;
  myforcsp.ratefactor = 0.5;
  produce();
  for (Profile BaseOutputs::*profile : kProfiles) {
    for (int i = 0; i < kLayers; ++i) {
      EXPECT_EQ((myoutp.*profile)[i], (unit.*profile)[i] * 0.5) << i;
    }
  }
  for (double BaseOutputs::*total : kTotals) {
    EXPECT_EQ(myoutp.*total, unit.*total * 0.5);
  }
}

// Each total weighs by (X * porosity) * dx: one nonzero layer per profile,
// with values for which the other grouping differs.
TEST(PrescribedProduction, TotalsWeighByPorosityThenThickness) {
  load_site(false);
  BaseOutputs& o = myoutp;
  const ParameterVector& p = myparmsp;
  // With the other layers at zero, each total is a single product and no rounding of a sum can
  // hide the grouping.
  for (Profile BaseOutputs::*profile : kProfiles) {
    for (int i = 0; i < kLayers; ++i) (o.*profile)[i] = 0.0;
  }
  struct Total {
    double* profile;
    double BaseOutputs::*slot;
    int layer;
  };
  const Total totals[] = {{o.mpbno3upt, &BaseOutputs::mpbno3upttot, 5},
                          {o.mpbnh3upt, &BaseOutputs::mpbnh3upttot, 17},
                          {o.mpbpo4upt, &BaseOutputs::mpbpo4upttot, 40},
                          {o.mpbprod, &BaseOutputs::mpbprodtot, 88}};
  double value[4];
  for (int n = 0; n < 4; ++n) {
    const int i = totals[n].layer;
    value[n] = telling_value(0.7 + n, p.porosity[i], p.dx[i]);
    totals[n].profile[i] = value[n];
  }
  // Called without zortansimple, which would overwrite the profiles set by hand.
  zortansimpleout();
  for (int n = 0; n < 4; ++n) {
    const int i = totals[n].layer;
    EXPECT_EQ(o.*totals[n].slot, (value[n] * p.porosity[i]) * p.dx[i]) << n;
  }
  // mpbprod2 was left at zero and only mpbprod was filled, so equality shows that both totals come
  // from mpbprod.
  EXPECT_EQ(o.mpbprodtot2, o.mpbprodtot);
}

TEST(PrescribedProduction, O2ReleasedIsProductionPlusTwiceNitrateUptake) {
  for (int seed = 74; seed <= 77; ++seed) {
    lit_site(seed);
    // Clears the derivatives so that do2 afterwards holds the production terms alone.
    zero_derivatives();
    produce();
    double released = 0.0;
    for (int i = 0; i < kLayers; ++i) {
      released += commonduvrin.do2[i] * liquid_weight(i);
    }
    const double expected = myoutp.mpbprodtot + 2.0 * myoutp.mpbno3upttot;
    ASSERT_GT(expected, 0.0);
    // The two sides add the same terms in different orders and groupings, so they agree only up to
    // rounding; the tolerance is relative to the expected sum.
    EXPECT_NEAR(released, expected, 1e-13 * expected) << seed;
  }
}

}  // namespace
