// The dynamic microalgae on the test site: quota edge cases in single layers,
// the fate of dead N-rich and N-poor cells, the O2 production, and the
// carbon and nitrogen balance of the whole column for random states.
#include "microalgae/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"

namespace {

// State of one layer, nmol cm-3 of its phase (chlorophyll ng Chl cm-3).
struct LayerState {
  double mpbc, mpbn, chl, eps, psiiin;
  double o2, no3, nh3, po4, dic;
};

// The derivatives the routine adds to start from 0, so that only the
// microalgal terms remain.
void clear_derivatives() {
  CommonDuvrin& c = commonduvrin;
  CommonZortan& z = commonzortan;
  for (int i = 0; i < kLayers; ++i) {
    c.dfdet[i] = c.do2[i] = c.dno3[i] = c.dnh3[i] = c.ddic[i] = c.dpo4[i] = 0;
    z.dmpbc[i] = z.dmpbn[i] = z.dchl[i] = z.deps[i] = 0;
  }
}

class Dynamics : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(true);
    load_random_profiles(31);
    myforcsp.lightsurf = 300.0;
    clear_derivatives();
  }

  static void set_layer(int i, const LayerState& s) {
    CommonZortan& z = commonzortan;
    CommonDuvrin& c = commonduvrin;
    z.mpbc[i] = s.mpbc;
    z.mpbn[i] = s.mpbn;
    z.chl[i] = s.chl;
    z.eps[i] = s.eps;
    z.psiiin[i] = s.psiiin;
    c.o2[i] = s.o2;
    c.no3[i] = s.no3;
    c.nh3[i] = s.nh3;
    c.po4[i] = s.po4;
    c.dic[i] = s.dic;
  }

  static double solfac(int i) {
    return (1.0 - myparmsp.porosity[i]) / myparmsp.porosity[i];
  }

  // A layer with light, nutrients and N:C 0.12 between the site's limits.
  static constexpr LayerState kGrowing{500, 60, 100, 200, 0.1,
                                       200, 20, 5,   5,   2500};
};

TEST_F(Dynamics, EmptyLayerOnlyDegradesEps) {
  set_layer(0, {0, 0, 0, 200, 0.1, 200, 20, 5, 5, 2500});
  commonzortan.dmpbc[0] = 0.75;
  commonzortan.dmpbn[0] = -0.5;
  commonzortan.dchl[0] = 0.25;
  zortandynamic();
  const MicroalgalOutputs& m = myoutmpb;
  const BaseOutputs& b = myoutp;
  for (double v : {m.chlcratio[0], m.ncratio[0], m.chlnratio[0], m.cnratio[0],
                   b.mpbprodsolid[0], b.mpbno3upt[0], b.mpbnh3upt[0],
                   b.mpbpo4upt[0], m.mpbresp[0], m.chlsynth[0], m.mpbcmort[0],
                   m.mpbnmort[0], m.chlmort[0], commonzortan.o2uptake[0]}) {
    EXPECT_EQ(v, 0.0);
  }
  EXPECT_EQ(commonzortan.dmpbc[0], 0.75);
  EXPECT_EQ(commonzortan.dmpbn[0], -0.5);
  EXPECT_EQ(commonzortan.dchl[0], 0.25);
  const double epsdeg = 200.0 * myparmsp.epsdegrate;
  EXPECT_EQ(m.epsdeg[0], epsdeg);
  EXPECT_EQ(commonzortan.deps[0], -epsdeg);
  EXPECT_EQ(commonduvrin.ddic[0], epsdeg * solfac(0));
}

// Above the maximum N:C the cells release N and P and pay nothing for it; in
// the dark respiration is the basal rate alone.
TEST_F(Dynamics, CellsAboveTheMaximumNcReleaseNutrientsAtNoCost) {
  myforcsp.lightsurf = 0.0;
  set_layer(0, {500, 125, 100, 200, 0.1, 200, 20, 5, 5, 2500});
  zortandynamic();
  const BaseOutputs& b = myoutp;
  EXPECT_LT(b.mpbno3upt[0], 0.0);
  EXPECT_LT(b.mpbnh3upt[0], 0.0);
  EXPECT_LT(b.mpbpo4upt[0], 0.0);
  EXPECT_GT(commonduvrin.dno3[0], 0.0);
  EXPECT_EQ(myoutmpb.mpbresp[0], myparmsp.mpbbasalresp * 500.0);
  EXPECT_EQ(b.mpbprod[0], b.mpbprod2[0]);
}

TEST_F(Dynamics, CellsBelowTheMinimumNcTakeUpNutrientsButDoNotGrow) {
  set_layer(0, {500, 20, 100, 200, 0.1, 200, 20, 5, 5, 2500});
  zortandynamic();
  EXPECT_GT(myoutmpb.cfixchl[0], 0.0);
  EXPECT_EQ(myoutp.mpbprodsolid[0], 0.0);
  EXPECT_EQ(myoutmpb.chlsynth[0], 0.0);
  EXPECT_EQ(myoutmpb.epsexud[0], 0.0);
  EXPECT_GT(myoutp.mpbno3upt[0], 0.0);
  EXPECT_GT(myoutp.mpbnh3upt[0], 0.0);
}

TEST_F(Dynamics, MissingPo4StopsUptakeAndSynthesisButNotProduction) {
  LayerState s = kGrowing;
  s.po4 = 0;
  set_layer(0, s);
  zortandynamic();
  EXPECT_EQ(myoutp.mpbno3upt[0], 0.0);
  EXPECT_EQ(myoutp.mpbnh3upt[0], 0.0);
  EXPECT_EQ(myoutp.mpbpo4upt[0], 0.0);
  EXPECT_EQ(myoutmpb.chlsynth[0], 0.0);
  EXPECT_GT(myoutp.mpbprodsolid[0], 0.0);
}

TEST_F(Dynamics, MissingDicStopsProductionButNotUptake) {
  LayerState s = kGrowing;
  s.dic = 0;
  set_layer(0, s);
  zortandynamic();
  EXPECT_EQ(myoutp.mpbprodsolid[0], 0.0);
  EXPECT_EQ(myoutp.mpbprod2[0], 0.0);
  EXPECT_GT(myoutp.mpbno3upt[0], 0.0);
  EXPECT_GT(myoutmpb.mpbresp[0], 0.0);
}

// Mortality rises by the anoxic rate times 1 - O2 / (O2 + 1); without O2 the
// respiration still releases DIC but uses no O2.
TEST_F(Dynamics, MortalityAndRespirationFollowO2) {
  struct Case {
    double o2, anoxia;
  };
  const ParameterVector& p = myparmsp;
  for (const Case& k : {Case{0.0, 1.0}, Case{1.0, 0.5}, Case{3.0, 0.25}}) {
    clear_derivatives();
    LayerState s = kGrowing;
    s.o2 = k.o2;
    set_layer(0, s);
    zortandynamic();
    const MicroalgalOutputs& m = myoutmpb;
    EXPECT_EQ(m.mpbcmort[0],
              k.anoxia * (500.0 * p.mpbanoxmort) + 500.0 * p.mpbmortrate);
    EXPECT_EQ(m.mpbnmort[0],
              k.anoxia * (60.0 * p.mpbanoxmort) + 60.0 * p.mpbmortrate);
    EXPECT_EQ(m.chlmort[0],
              k.anoxia * (100.0 * p.mpbanoxmort) + 100.0 * p.mpbmortrate);
  }
  const MicroalgalOutputs& m = myoutmpb;
  clear_derivatives();
  LayerState s = kGrowing;
  s.o2 = 0.0;
  set_layer(0, s);
  zortandynamic();
  EXPECT_EQ(commonzortan.o2uptake[0], 0.0);
  EXPECT_GT(m.mpbresp[0], 0.0);
  EXPECT_EQ(commonduvrin.ddic[0],
            ((0.0 + m.mpbmortdic[0]) - myoutp.mpbprod2[0]) +
                (m.epsdeg[0] + m.mpbresp[0]) * solfac(0));
}

// The half-saturation of respiratory O2 use is the single-precision 0.1: at
// that O2 exactly half of the respiration uses O2.
TEST_F(Dynamics, RespirationUsesO2WithSinglePrecisionHalfSaturation) {
  LayerState s = kGrowing;
  s.o2 = static_cast<double>(0.1f);
  set_layer(0, s);
  zortandynamic();
  const double half = 0.5 * myoutmpb.mpbresp[0] * solfac(0);
  EXPECT_NEAR(commonzortan.o2uptake[0], half, 1e-14 * half);
}

// Chlorophyll synthesis in the dark with all PSII open and NH3 the only N
// source: chlnmax * nquotalim * potential uptake * chlnreg * mpbc, with the
// Chl:N regulation at r = 0 equal to 1 / (1 + single-precision 0.05).
TEST_F(Dynamics, ChlorophyllSynthesisRegulatedByChlN) {
  myforcsp.lightsurf = 0.0;
  set_layer(0, {500, 60, 0, 200, 0, 200, 0, 1, 100, 2500});
  set_layer(1, {500, 60, 300, 200, 0, 200, 0, 1, 100, 2500});
  set_layer(2, {500, 60, 0, 200, 0.5, 200, 0, 1, 100, 2500});
  zortandynamic();
  const ParameterVector& p = myparmsp;
  const double nquotalim = 1.0 - p.mpbncmin / (60.0 / (500.0 + 1e-8) + 1e-8);
  const double potential = 0.5 * p.mpbnh3uptmax;
  const double chlnreg = 1.0 / (1.0 + static_cast<double>(0.05f));
  const double expected = p.chlnmax * nquotalim * potential * chlnreg * 500.0;
  EXPECT_NEAR(myoutmpb.chlsynth[0], expected, 1e-14 * expected);
  // Chl:N 5 is above chlnmax 4.2.
  EXPECT_EQ(myoutmpb.chlsynth[1], 0.0);
  // Half the PSII inhibited, so half of them open in the dark.
  EXPECT_EQ(myoutmpb.chlsynth[2], 0.5 * myoutmpb.chlsynth[0]);
}

TEST_F(Dynamics, ProductionUsesAtMostTheMaximumChlC) {
  myparmsp.chllightext = 0.0;
  const double chlcmax = myparmsp.mpbncmax * myparmsp.chlnmax;
  LayerState s = kGrowing;
  s.chl = 2.0 * chlcmax * s.mpbc;
  set_layer(0, s);
  zortandynamic();
  const double capped = myoutp.mpbprodsolid[0];
  EXPECT_GT(capped, 0.0);
  clear_derivatives();
  s.chl = 3.0 * chlcmax * s.mpbc;
  set_layer(0, s);
  zortandynamic();
  EXPECT_EQ(myoutp.mpbprodsolid[0], capped);
}

// Production pays growth respiration and is partly exuded as EPS; without N
// in the pore water uptake costs nothing.
TEST_F(Dynamics, ProductionFeedsGrowthRespirationAndExudation) {
  LayerState s = kGrowing;
  s.no3 = s.nh3 = 0.0;
  set_layer(0, s);
  zortandynamic();
  const ParameterVector& p = myparmsp;
  const MicroalgalOutputs& m = myoutmpb;
  const double production = myoutp.mpbprodsolid[0];
  ASSERT_GT(production, 0.0);
  const double resp = production * p.mpbgrowthresp + p.mpbbasalresp * 500.0;
  EXPECT_NEAR(m.mpbresp[0], resp, 1e-14 * resp);
  EXPECT_EQ(m.epsexud[0], production * p.epsexudfrac);
  EXPECT_EQ(commonzortan.deps[0], (0.0 + m.epsexud[0]) - m.epsdeg[0]);
}

// Each pore-water rate reaches its solute once, with its sign: O2 gains the
// O2 production and loses the respiratory use, NO3 and PO4 lose their uptake
// and PO4 gains the release.
TEST_F(Dynamics, PoreWaterReceivesEachRateOnce) {
  zortandynamic();
  const BaseOutputs& b = myoutp;
  const MicroalgalOutputs& m = myoutmpb;
  const CommonDuvrin& c = commonduvrin;
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(c.do2[i], (0.0 + b.mpbprod[i]) - commonzortan.o2uptake[i]);
    EXPECT_EQ(c.dno3[i], 0.0 - b.mpbno3upt[i]);
    EXPECT_EQ(c.dpo4[i], (0.0 + m.mpbpo4rel[i]) - b.mpbpo4upt[i]);
    EXPECT_EQ(c.dnh3[i],
              (m.mpbnh3rel[i] - b.mpbnh3upt[i]) / (myparmsp.nh3adsorp + 1.0));
  }
}

// Dead cells go to fast detritus at fdetnc; the excess of C goes to DIC, the
// excess of N to NH3 together with the N lost with respiration. In the dark
// and without N in the pore water respiration is the basal rate.
TEST_F(Dynamics, DeadCellsPartitionByTheirNc) {
  myforcsp.lightsurf = 0.0;
  const ParameterVector& p = myparmsp;
  set_layer(0, {400, 76, 100, 200, 0.1, 200, 0, 0, 5, 2500});  // N:C 0.19
  set_layer(1, {400, 40, 100, 200, 0.1, 200, 0, 0, 5, 2500});  // N:C 0.1
  zortandynamic();
  const MicroalgalOutputs& m = myoutmpb;
  auto nresploss = [&](int i, double mpbn) {
    const double nc5 = std::pow(m.ncratio[i], 5.0);
    return nc5 / (nc5 + std::pow(p.mpbncmax, 5.0)) * (mpbn * p.mpbbasalresp);
  };

  EXPECT_EQ(m.mpbmortdet[0], m.mpbcmort[0]);
  EXPECT_EQ(commonduvrin.dfdet[0], m.mpbcmort[0]);
  EXPECT_EQ(m.mpbmortdic[0], 0.0);
  const double rich =
      (m.mpbnmort[0] - m.mpbcmort[0] * p.fdetnc + nresploss(0, 76.0)) *
      solfac(0);
  EXPECT_NEAR(m.mpbnh3rel[0], rich, 1e-13 * rich);

  EXPECT_EQ(m.mpbmortdet[1], m.mpbnmort[1] / p.fdetnc);
  EXPECT_EQ(m.mpbmortdic[1],
            (m.mpbcmort[1] - m.mpbnmort[1] / p.fdetnc) * solfac(1));
  const double poor = nresploss(1, 40.0) * solfac(1);
  EXPECT_NEAR(m.mpbnh3rel[1], poor, 1e-13 * poor);
}

// Near the maximum Chl:C respiration carries off chlorophyll: with Chl:C at
// the maximum about half the respiration rate times Chl. In the dark and
// without N there is no synthesis and respiration is the basal rate.
TEST_F(Dynamics, RespirationCarriesOffChlorophyllNearTheMaximumChlC) {
  myforcsp.lightsurf = 0.0;
  const ParameterVector& p = myparmsp;
  const double chlcmax = p.mpbncmax * p.chlnmax;
  set_layer(0, {400, 60, 400 * chlcmax, 200, 0.1, 200, 0, 0, 5, 2500});
  zortandynamic();
  const MicroalgalOutputs& m = myoutmpb;
  EXPECT_EQ(m.chlsynth[0], 0.0);
  const double c5 = std::pow(m.chlcratio[0], 5.0);
  const double loss =
      (p.mpbbasalresp * (400 * chlcmax)) * (c5 / (c5 + std::pow(chlcmax, 5.0)));
  EXPECT_NEAR(loss, 0.5 * p.mpbbasalresp * (400 * chlcmax), 1e-9 * loss);
  const double expected = -(m.chlmort[0] + loss);
  EXPECT_NEAR(commonzortan.dchl[0], expected, 1e-14 * -expected);
}

// NH3 inhibits NO3 uptake by exp(-1.5 NH3); without NH3 there is neither
// inhibition nor NH3 uptake.
TEST_F(Dynamics, Nh3InhibitsNo3Uptake) {
  LayerState s = kGrowing;
  s.nh3 = 0.0;
  s.no3 = 1.0;
  s.po4 = 100.0;
  set_layer(0, s);
  zortandynamic();
  EXPECT_EQ(myoutp.mpbnh3upt[0], 0.0);
  const double uninhibited = myoutp.mpbno3upt[0];
  EXPECT_GT(uninhibited, 0.0);
  s.nh3 = 1.0;
  set_layer(0, s);
  zortandynamic();
  EXPECT_NEAR(myoutp.mpbno3upt[0], uninhibited * std::exp(-1.5),
              1e-14 * uninhibited);
}

// Microalgal P is no state: PO4 follows N at fdetpc / fdetnc on uptake and on
// release.
TEST_F(Dynamics, PhosphorusFollowsNitrogen) {
  zortandynamic();
  const ParameterVector& p = myparmsp;
  const BaseOutputs& b = myoutp;
  const MicroalgalOutputs& m = myoutmpb;
  const double pn = p.fdetpc / p.fdetnc;
  for (int i = 0; i < kLayers; ++i) {
    const double n = b.mpbnh3upt[i] + b.mpbno3upt[i];
    EXPECT_NEAR(b.mpbpo4upt[i], n * pn, 1e-14 * std::abs(n * pn)) << i;
    EXPECT_EQ(m.mpbpo4rel[i], m.mpbnh3rel[i] * pn) << i;
  }
}

// mpbprod is the O2 released: carbon production per pore water plus twice the
// NO3 taken up; NO3 release adds nothing.
TEST_F(Dynamics, O2ProductionAddsTwiceThePositiveNo3Uptake) {
  zortandynamic();
  const BaseOutputs& b = myoutp;
  int uptake = 0, release = 0;
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(b.mpbprod2[i], b.mpbprodsolid[i] * solfac(i));
    if (b.mpbno3upt[i] > 0.0) {
      ++uptake;
      EXPECT_NEAR(b.mpbprod[i] - b.mpbprod2[i], 2.0 * b.mpbno3upt[i],
                  1e-14 * b.mpbprod[i])
          << i;
    } else {
      ++release;
      EXPECT_EQ(b.mpbprod[i], b.mpbprod2[i]) << i;
    }
  }
  ASSERT_GT(uptake, 0);
  ASSERT_GT(release, 0);
}

// Carbon between microalgae, EPS, fast detritus and DIC, and nitrogen between
// microalgae, fast detritus at fdetnc, NO3 and NH3 with its adsorbed share,
// balance over the column.
TEST(DynamicsBalance, CarbonAndNitrogenAreConserved) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    load_site(true);
    load_random_profiles(seed);
    myforcsp.lightsurf = 300.0;
    clear_derivatives();
    zortandynamic();
    const ParameterVector& p = myparmsp;
    const CommonDuvrin& c = commonduvrin;
    const CommonZortan& z = commonzortan;
    double carbon = 0.0, carbonscale = 0.0;
    double nitrogen = 0.0, nitrogenscale = 0.0;
    for (int i = 0; i < kLayers; ++i) {
      const double solid = (1.0 - p.porosity[i]) * p.dx[i];
      const double pore = p.porosity[i] * p.dx[i];
      const double solidc = (z.dmpbc[i] + z.deps[i] + c.dfdet[i]) * solid;
      carbon += solidc + c.ddic[i] * pore;
      carbonscale += std::abs(solidc) + std::abs(c.ddic[i] * pore) +
                     myoutp.mpbprodsolid[i] * solid;
      const double solidn = (z.dmpbn[i] + c.dfdet[i] * p.fdetnc) * solid;
      const double poren = (c.dno3[i] + c.dnh3[i] * (1.0 + p.nh3adsorp)) * pore;
      nitrogen += solidn + poren;
      nitrogenscale += std::abs(solidn) + std::abs(poren) +
                       std::abs(myoutp.mpbno3upt[i] * pore);
    }
    ASSERT_GT(carbonscale, 0.0);
    ASSERT_GT(nitrogenscale, 0.0);
    EXPECT_NEAR(carbon, 0.0, 1e-13 * carbonscale) << seed;
    EXPECT_NEAR(nitrogen, 0.0, 1e-13 * nitrogenscale) << seed;
  }
}

}  // namespace
