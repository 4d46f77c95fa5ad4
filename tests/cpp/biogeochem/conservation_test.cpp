// Conservation of carbon, nitrogen and phosphorus by the reaction terms of the
// base model with prescribed production, on random plausible states. The
// derivative profiles start at zero, so they hold only reaction terms; their
// column sums must equal the intended sinks: DIC bound with Ca-bound P, N2
// from denitrification and anammox. The adsorbed NH3 is not a state, so the
// NH3 derivative counts 1 + nh3adsorp times.
#include <gtest/gtest.h>

#include <cmath>

#include "biogeochem/budgets.h"
#include "biogeochem/column.h"
#include "biogeochem/prescribed_production.h"
#include "biogeochem/reactions.h"
#include "biogeochem/stoichiometry.h"
#include "state/outputs.h"
#include "support/site.h"

namespace {

// A column sum and the sum of the magnitudes of its terms, which sets the
// scale of the rounding.
struct Balance {
  double sum = 0.0;
  double scale = 0.0;
  void add(double term) {
    sum += term;
    scale += std::fabs(term);
  }
};

void react(unsigned seed, double ratefactor) {
  load_site(false);
  myforcsp.lightsurf = 400.0;
  myforcsp.ratefactor = ratefactor;
  myparmsp.sedlightext = 5.0;
  myparmsp.oduremoterate = 0.3;
  load_random_profiles(seed);
  zero_derivatives();
  duvrinbiochem();
  zortansimple();
  zortansimpleout();
  duvrinout();
  ASSERT_GT(myoutp.mpbprodtot, 0.0);
  ASSERT_GT(myoutp.oduremotetot, 0.0);
}

constexpr double kTolerance = 1e-12;

TEST(Conservation, CarbonLeavesOnlyWithCaBoundP) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      const BaseOutputs& out = myoutp;
      Balance carbon;
      for (int i = 0; i < kLayers; ++i) {
        carbon.add(c.dfdet[i] * solid_weight(i));
        carbon.add(c.dsdet[i] * solid_weight(i));
        carbon.add(c.ddic[i] * liquid_weight(i));
      }
      const double sink =
          myparmsp.capdicratio * (out.capdisstot - out.capprectot);
      EXPECT_NEAR(carbon.sum, sink, kTolerance * carbon.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

TEST(Conservation, PhosphorusIsConserved) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      const ParameterVector& p = myparmsp;
      Balance phosphorus;
      for (int i = 0; i < kLayers; ++i) {
        phosphorus.add((c.dfdet[i] * p.fdetpc) * solid_weight(i));
        phosphorus.add((c.dsdet[i] * p.sdetpc) * solid_weight(i));
        phosphorus.add(c.dfep[i] * solid_weight(i));
        phosphorus.add(c.dcap[i] * solid_weight(i));
        phosphorus.add(c.dpads[i] * solid_weight(i));
        phosphorus.add(c.dpo4[i] * liquid_weight(i));
      }
      EXPECT_NEAR(phosphorus.sum, 0.0, kTolerance * phosphorus.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

TEST(Conservation, NitrogenLeavesByDenitrificationAndAnammox) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      const ParameterVector& p = myparmsp;
      const BaseOutputs& out = myoutp;
      Balance nitrogen;
      for (int i = 0; i < kLayers; ++i) {
        nitrogen.add((c.dfdet[i] * p.fdetnc) * solid_weight(i));
        nitrogen.add((c.dsdet[i] * p.sdetnc) * solid_weight(i));
        nitrogen.add(c.dno3[i] * liquid_weight(i));
        nitrogen.add(c.dno2[i] * liquid_weight(i));
        nitrogen.add((c.dnh3[i] * (1.0 + p.nh3adsorp)) * liquid_weight(i));
      }
      const double lost = kDenitNC * out.denittot + 2.0 * out.anammoxtot;
      EXPECT_NEAR(nitrogen.sum, -lost, kTolerance * nitrogen.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

}  // namespace
