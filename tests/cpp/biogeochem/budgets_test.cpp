// Budget outputs: deposition, each depth integral with its own integrand and
// weight, the derived quantities, the two floors and the single-precision
// weight of denitrification, and the slots left to other routines.
#include "biogeochem/budgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "biogeochem/column.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

using Profile = double[kLayers];

// Zeroes the fourteen reaction rate profiles that duvrinout integrates. The state profiles and the
// surface fluxes keep their values.
void clear_rates() {
  BaseOutputs& out = myoutp;
  for (Profile* rate :
       {&out.nprod, &out.pprod, &out.oxicmin, &out.denitrif, &out.anoxicmin,
        &out.nitri1, &out.nitri2, &out.anammox, &out.oduox, &out.fepform,
        &out.feprelease, &out.capprec, &out.capdiss, &out.padsorb}) {
    for (int i = 0; i < kLayers; ++i) (*rate)[i] = 0.0;
  }
}

// The expected values repeat the routine's own order of operations, since EXPECT_EQ allows no
// rounding difference. Writing the slow part as cflux - pfast * cflux is algebraically the same
// but may differ in the last bit.
TEST(Budgets, DepositionSplitsTheCarbonFluxAsOneMinusPfast) {
  load_site(false);
  myforcsp.pfast = 0.67;
  const ForcingVector& f = myforcsp;
  const ParameterVector& p = myparmsp;
  duvrinout();
  const double a = f.cflux * f.pfast;
  const double b = (1.0 - f.pfast) * f.cflux;
  // The fixture tells (1 - pfast) * cflux from cflux - pfast * cflux.
  const double b2 = f.cflux - a;
  // These guards stop the test if a changed site made both forms round alike, because the
  // comparisons below could then no longer tell them apart.
  ASSERT_NE(p.fdetnc * a + p.sdetnc * b, p.fdetnc * a + p.sdetnc * b2);
  ASSERT_NE(a * p.fdetpc + b * p.sdetpc, a * p.fdetpc + b2 * p.sdetpc);
  EXPECT_EQ(myoutp.cfluxout, f.cflux);
  EXPECT_EQ(myoutp.nfluxout, p.fdetnc * a + p.sdetnc * b);
  EXPECT_EQ(myoutp.pfluxout, a * p.fdetpc + b * p.sdetpc);

  // With pfast 1 the slow part is exactly (1 - 1) * cflux = 0, so only the fast detritus ratios
  // remain.
  myforcsp.pfast = 1.0;
  duvrinout();
  EXPECT_EQ(myoutp.nfluxout, f.cflux * p.fdetnc);
  EXPECT_EQ(myoutp.pfluxout, f.cflux * p.fdetpc);
}

// One row of the table below: the profile to fill in the global storage, the member of BaseOutputs
// that receives its integral, and whether it is weighted by dx * (1 - porosity) instead of
// porosity * dx.
struct Integral {
  const char* name;
  double* integrand;
  double BaseOutputs::*slot;
  bool solid;
};

// Each integrand is nonzero in a layer of its own, so every slot must hold
// exactly its own value times its own weight, the weight formed first.
TEST(Budgets, EachIntegralTakesItsProfileAndWeight) {
  load_site(false);
  BaseOutputs& o = myoutp;
  CommonDuvrin& c = commonduvrin;
  // The solid flag follows the units of the profile and not its subject: the rate padsorb takes
  // the pore-water weight, while the stock pads takes the solid weight.
  const Integral integrals[] = {
      {"oxicmin", o.oxicmin, &BaseOutputs::oxicmintot, false},
      {"denitrif", o.denitrif, &BaseOutputs::denittot, false},
      {"anoxicmin", o.anoxicmin, &BaseOutputs::anoxmintot, false},
      {"nitri1", o.nitri1, &BaseOutputs::nitri1tot, false},
      {"nitri2", o.nitri2, &BaseOutputs::nitri2tot, false},
      {"anammox", o.anammox, &BaseOutputs::anammoxtot, false},
      {"oduox", o.oduox, &BaseOutputs::oduoxtot, false},
      {"fepform", o.fepform, &BaseOutputs::fepformtot, false},
      {"capprec", o.capprec, &BaseOutputs::capprectot, false},
      {"feprelease", o.feprelease, &BaseOutputs::fepreleasetot, true},
      {"capdiss", o.capdiss, &BaseOutputs::capdisstot, true},
      {"padsorb", o.padsorb, &BaseOutputs::padsorbtot, false},
      {"nprod", o.nprod, &BaseOutputs::nprodtot, false},
      {"pprod", o.pprod, &BaseOutputs::pprodtot, false},
      {"fdet", c.fdet, &BaseOutputs::fdettot, true},
      {"sdet", c.sdet, &BaseOutputs::sdettot, true},
      {"o2", c.o2, &BaseOutputs::o2tot, false},
      {"no3", c.no3, &BaseOutputs::no3tot, false},
      {"no2", c.no2, &BaseOutputs::no2tot, false},
      {"nh3", c.nh3, &BaseOutputs::nh3tot, false},
      {"odu", c.odu, &BaseOutputs::odutot, false},
      {"dic", c.dic, &BaseOutputs::dictot, false},
      {"po4", c.po4, &BaseOutputs::po4tot, false},
      {"fep", c.fep, &BaseOutputs::feptot, true},
      {"cap", c.cap, &BaseOutputs::captot, true},
      {"pads", c.pads, &BaseOutputs::padstot, true},
  };
  // The 26 rows use layers 1, 4, 7 and so on up to 76. With 100 layers the spacing of three has
  // room for 33 rows; a 34th would index layer 100, past the end.
  const int count = sizeof(integrals) / sizeof(integrals[0]);
  // All listed profiles are emptied first, so that each sum is left with a single nonzero term and
  // needs no rounding allowance.
  for (const Integral& k : integrals) {
    for (int i = 0; i < kLayers; ++i) k.integrand[i] = 0.0;
  }
  const ParameterVector& p = myparmsp;
  double value[count];
  for (int n = 0; n < count; ++n) {
    const int i = 3 * n + 1;
    // The factors are passed in the order of the matching weight function. The start grows with n,
    // and telling_value raises it in steps of 0.0625 until (v * a) * b and v * (a * b) differ, so
    // a routine that multiplied the value in before forming the weight would fail.
    value[n] = integrals[n].solid
                   ? telling_value(1.5 + n, p.dx[i], 1.0 - p.porosity[i])
                   : telling_value(1.5 + n, p.porosity[i], p.dx[i]);
    integrals[n].integrand[i] = value[n];
  }
  duvrinout();
  for (int n = 0; n < count; ++n) {
    const Integral& k = integrals[n];
    const int i = 3 * n + 1;
    const double weight = k.solid ? solid_weight(i) : liquid_weight(i);
    EXPECT_EQ(o.*k.slot, value[n] * weight) << k.name;
  }
}

// Derived quantities on random profiles and fluxes, with the sums formed in
// layer order as the routine forms them.
TEST(Budgets, DerivedQuantitiesFromTheIntegrals) {
  load_site(false);
  load_random_profiles(61);
  BaseOutputs& o = myoutp;
  // x runs from 1.00 to 1.99, so no profile is constant over depth. The adsorption rate changes
  // sign on the way: it is negative from index 31 and reaches -0.0069 in the last layer, so the
  // total mixes uptake and release.
  for (int i = 0; i < kLayers; ++i) {
    const double x = 1.0 + 0.01 * i;
    o.nprod[i] = 3.0 * x;
    o.pprod[i] = 0.2 * x;
    o.oxicmin[i] = 5.0 * x;
    o.denitrif[i] = 1.0 / x;
    o.anoxicmin[i] = 7.0 + x;
    o.nitri1[i] = 0.3 * x;
    o.anammox[i] = 0.05 / x;
    o.fepform[i] = 0.01 * x;
    o.capprec[i] = 0.002 * x;
    o.padsorb[i] = 0.003 - 0.0001 * i;
    o.feprelease[i] = 0.004 * x;
    o.capdiss[i] = 0.001 / x;
  }
  // The surface fluxes are set by hand because duvrinout only reads them; no transport routine
  // runs here.
  o.o2flux = 9.5;
  o.no3flux = -0.3;
  o.no2flux = 0.07;
  o.nh3flux = -1.9;
  o.oduflux = 0.8;
  o.po4flux = -0.11;
  o.dicflux = -10.2;
  duvrinout();

  const ParameterVector& p = myparmsp;
  const CommonDuvrin& c = commonduvrin;
  // Fe-bound and Ca-bound release are added within each layer and then weighted. Subtracting
  // feprleasetot and capdisstot instead could round differently and break the exact comparison of
  // pburialeff.
  double released = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    released += (o.feprelease[i] + o.capdiss[i]) * solid_weight(i);
  }
  const double totmin = (o.denittot + o.anoxmintot) + o.oxicmintot;
  EXPECT_EQ(o.totmin, totmin);
  EXPECT_EQ(o.fracoxic, o.oxicmintot / totmin);
  EXPECT_EQ(o.fracdenit, o.denittot / totmin);
  EXPECT_EQ(o.fracanoxic, o.anoxmintot / totmin);
  EXPECT_EQ(
      o.pburialeff,
      (((o.fepformtot + o.capprectot) + o.padsorbtot) - released) / o.pprodtot);
  // The denitrification weight is 0.8 in single precision widened to double. Anammox counts twice
  // because each turnover joins one NH3 and one NO2 into N2.
  EXPECT_EQ(o.nremovaleff,
            (0.800000011920929 * o.denittot + (o.anammoxtot + o.anammoxtot)) /
                o.nprodtot);
  EXPECT_EQ(o.dindipdeep, ((c.nh3[99] + c.no3[99]) + c.no2[99]) / c.po4[99]);
  EXPECT_EQ(o.dindipinv, ((o.no3tot + o.no2tot) + o.nh3tot) / o.po4tot);
  // Dissolved inorganic nitrogen over phosphate: -2.13 / -0.11, about 19.4.
  EXPECT_EQ(o.dindipflux, ((-0.3 + -1.9) + 0.07) / -0.11);
  EXPECT_EQ(o.o2dicratio, 9.5 / -10.2);
  EXPECT_EQ(o.o2odudicratio, (9.5 + 0.8) / -10.2);
  EXPECT_EQ(o.nh3adsorbtot, ((o.nprodtot - o.nitri1tot) - o.anammoxtot) *
                                (1.0 - 1.0 / (1.0 + p.nh3adsorp)));
}

// Unit weights (porosity 0.5, dx 2) make every integral the plain sum.
void unit_column() {
  load_site(false);
  load_random_profiles(62);
  for (int i = 0; i < kLayers; ++i) {
    myparmsp.porosity[i] = 0.5;
    myparmsp.dx[i] = 2.0;
  }
  // Clearing comes last, so a test starts from zero rates and sets just those it needs, while the
  // concentrations stay random.
  clear_rates();
}

TEST(Budgets, FloorsAndWeightsOfTheRatios) {
  unit_column();
  BaseOutputs& o = myoutp;
  CommonDuvrin& c = commonduvrin;
  o.denitrif[0] = 1.0;
  o.nprod[0] = 0.8;
  for (int i = 0; i < kLayers; ++i) c.po4[i] = 0.0;
  myparmsp.nh3adsorp = 1.0;
  o.nitri1[0] = 0.2;
  duvrinout();
  // One unit denitrified against 0.8 produced gives 0.8f / 0.8, slightly above 1; a
  // double-precision weight would give exactly 1.
  EXPECT_EQ(o.nremovaleff, 1.0000000149011612);
  const double deepdin = (c.nh3[99] + c.no3[99]) + c.no2[99];
  // With PO4 at zero both ratios fall back on a floor, but not the same one: the deep ratio uses
  // 1e-8 in single precision, the inventory ratio 1e-8 in double. The EXPECT_NE confirms that the
  // two are distinguishable here.
  EXPECT_EQ(o.dindipdeep, deepdin / 9.99999993922529e-9);
  EXPECT_NE(o.dindipdeep, deepdin / 1e-8);
  EXPECT_EQ(o.dindipinv, ((o.no3tot + o.no2tot) + o.nh3tot) / 1e-8);
  // With nh3adsorp 1 the adsorbed share is 1 - 1/2, and anammox is zero, which leaves 0.3.
  EXPECT_EQ(o.nh3adsorbtot, (0.8 - 0.2) * 0.5);

  struct DeepCase {
    double po4, divisor;
  };
  // A value above the floor is used as it is; smaller, negative and NaN values must all give the
  // floor, so the order of operands in that comparison matters. Only the deepest PO4 changes,
  // which keeps deepdin valid.
  const DeepCase deep[] = {{2e-8, 2e-8},
                           {5e-9, 9.99999993922529e-9},
                           {-3.0, 9.99999993922529e-9},
                           {std::nan(""), 9.99999993922529e-9}};
  for (const DeepCase& k : deep) {
    c.po4[99] = k.po4;
    duvrinout();
    EXPECT_EQ(o.dindipdeep, deepdin / k.divisor) << k.po4;
  }
}

// All rates are zero here, so the fractions and efficiencies become 0/0 and must stay NaN without
// disturbing other slots. The two ratios with a floored divisor remain finite.
TEST(Budgets, ZeroDenominatorsSpoilOnlyTheirOwnSlot) {
  unit_column();
  BaseOutputs& o = myoutp;
  o.po4flux = 0.0;
  o.no3flux = 1.0;
  o.dicflux = 0.0;
  o.o2flux = 0.0;
  o.oduflux = 0.0;
  myparmsp.nh3adsorp = 0.0;
  duvrinout();
  EXPECT_EQ(o.totmin, 0.0);
  EXPECT_EQ(o.oxicmintot, 0.0);
  EXPECT_TRUE(std::isnan(o.fracoxic));
  EXPECT_TRUE(std::isnan(o.fracdenit));
  EXPECT_TRUE(std::isnan(o.fracanoxic));
  EXPECT_TRUE(std::isnan(o.pburialeff));
  EXPECT_TRUE(std::isnan(o.nremovaleff));
  EXPECT_TRUE(std::isnan(o.o2dicratio));
  EXPECT_TRUE(std::isinf(o.dindipflux));
  EXPECT_EQ(o.nh3adsorbtot, 0.0);
  EXPECT_TRUE(std::isfinite(o.dindipdeep));
  EXPECT_TRUE(std::isfinite(o.dindipinv));
}

TEST(Budgets, LeavesTheRemoteAndMicroalgalTotalsAlone) {
  load_site(false);
  load_random_profiles(63);
  BaseOutputs& o = myoutp;
  double BaseOutputs::*others[] = {
      &BaseOutputs::oduremotetot, &BaseOutputs::mpbno3upttot,
      &BaseOutputs::mpbnh3upttot, &BaseOutputs::mpbpo4upttot,
      &BaseOutputs::mpbprodtot2,  &BaseOutputs::mpbprodtot};
  // The slots get -123.25, -124.25 and so on to -128.25, all exact in binary. Distinct values
  // reveal a swap as well as an overwrite, and the second loop must visit the slots in the same
  // order.
  double sentinel = -123.25;
  for (double BaseOutputs::*slot : others) o.*slot = sentinel--;
  duvrinout();
  sentinel = -123.25;
  for (double BaseOutputs::*slot : others) EXPECT_EQ(o.*slot, sentinel--);
}

}  // namespace
