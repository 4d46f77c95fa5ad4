// Light field and photosystem II on small columns: darkness, a sediment that
// absorbs nothing, uniform layers (two exponentials per layer, no squaring),
// fully inhibited PSII, and the fractions and rates of one lit layer.
#include "microalgae/light.h"

#include <gtest/gtest.h>

#include <cmath>

#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"

namespace {

using microalgae::Photosystem;

class Light : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(true);
    load_random_profiles(23);
    myforcsp.lightsurf = 350.0;
  }

  void run() {
    microalgae::light_field(myparmsp, myforcsp, commonzortan, myoutmpb);
    microalgae::psii_fractions(myparmsp, commonzortan, myoutmpb, psii);
    microalgae::carbon_fixation(myparmsp, psii, myoutmpb);
    for (double& d : commonzortan.dpsiiin) d = -99.0;
    microalgae::psii_derivative(psii, commonzortan);
  }

  Photosystem psii;
};

TEST_F(Light, DarknessLeavesOnlyRepair) {
  myforcsp.lightsurf = 0.0;
  run();
  const CommonZortan& z = commonzortan;
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(myoutmpb.lightmid[i], 0.0);
    EXPECT_EQ(psii.psiiopen[i], 1.0 - z.psiiin[i]);
    EXPECT_EQ(psii.psiiclosed[i], 0.0);
    EXPECT_EQ(myoutmpb.cfixchl[i], 0.0);
    EXPECT_EQ(z.dpsiiin[i], -(z.psiiin[i] * myparmsp.psiirepair));
  }
}

// Without chlorophyll or background extinction every layer sees the light at
// the sediment surface; the water column attenuates over bwheight as given,
// negative heights included.
TEST_F(Light, TransparentSedimentSeesTheSurfaceLight) {
  struct Case {
    double waterlightext, bwheight, surface;
  };
  const Case cases[] = {
      {0.005, 0.0, 86400.0 * 350.0},
      {0.0, 1000.0, 86400.0 * 350.0},
      {0.005, 1000.0, (86400.0 * 350.0) * std::exp(-(0.005 * 1000.0))},
      {0.005, -10.0, (86400.0 * 350.0) * std::exp(-(0.005 * -10.0))},
  };
  myparmsp.sedlightext = 0.0;
  for (double& c : commonzortan.chl) c = 0.0;
  for (const Case& k : cases) {
    myparmsp.waterlightext = k.waterlightext;
    myforcsp.bwheight = k.bwheight;
    run();
    for (int i = 0; i < kLayers; ++i) {
      EXPECT_EQ(myoutmpb.lightmid[i], k.surface) << k.bwheight << " " << i;
    }
  }
}

TEST_F(Light, UniformLayersAttenuateGeometrically) {
  myparmsp.sedlightext = 5.0;
  myparmsp.chllightext = 0.002;
  myparmsp.waterlightext = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    myparmsp.dx[i] = 0.1;
    commonzortan.chl[i] = 50.0;
  }
  run();
  const double surface = 86400.0 * 350.0;
  const double k = (0.002 * 50.0 + 5.0) * 0.1;
  const double half = std::exp(-(0.5 * k));
  const double whole = std::exp(-k);
  // The fixture tells the two exponentials from a squared half-layer one.
  ASSERT_NE(half * (surface * whole), half * (surface * (half * half)));
  EXPECT_EQ(myoutmpb.lightmid[0], half * surface);
  EXPECT_EQ(myoutmpb.lightmid[1], half * (surface * whole));
  EXPECT_EQ(myoutmpb.lightmid[2], half * ((surface * whole) * whole));
  for (int i = 0; i < kLayers; ++i) {
    const double closed_form = surface * std::exp(-(i + 0.5) * k);
    EXPECT_NEAR(myoutmpb.lightmid[i], closed_form, 1e-13 * closed_form) << i;
  }
}

TEST_F(Light, FullyInhibitedPsiiFixesNothing) {
  for (double& h : commonzortan.psiiin) h = 1.0;
  run();
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(psii.psiiopen[i], 0.0);
    EXPECT_EQ(psii.psiiclosed[i], 0.0);
    EXPECT_EQ(psii.psiidamrate[i], 0.0);
    EXPECT_EQ(myoutmpb.cfixchl[i], 0.0);
    EXPECT_EQ(commonzortan.dpsiiin[i], -myparmsp.psiirepair);
  }
}

// One lit layer with the site's PSII constants: sigma 3, tau 5.8e-8,
// damage 1e-7, repair 20, density 1e-3, yield 1.6e-3.
TEST_F(Light, FractionsAndRatesOfALitLayer) {
  myparmsp.sedlightext = 0.0;
  myparmsp.waterlightext = 0.0;
  for (double& c : commonzortan.chl) c = 0.0;
  commonzortan.psiiin[4] = 0.25;
  run();
  const double light = 86400.0 * 350.0;
  const double open = 0.75 / (light * (5.8e-8 * 3.0) + 1.0);
  const double closed = 0.75 - open;
  EXPECT_EQ(psii.psiiopen[4], open);
  EXPECT_EQ(psii.psiiclosed[4], closed);
  EXPECT_EQ(psii.psiidamrate[4], light * (3.0 * 1e-7) * closed);
  EXPECT_EQ(psii.psiireprate[4], 0.25 * 20.0);
  EXPECT_EQ(myoutmpb.cfixchl[4], ((open * 1e-3) * 1.6e-3) * light);
  EXPECT_EQ(commonzortan.dpsiiin[4], light * (3.0 * 1e-7) * closed - 5.0);
  EXPECT_NEAR(psii.psiiopen[4] + psii.psiiclosed[4] + 0.25, 1.0, 1e-15);
}

}  // namespace
