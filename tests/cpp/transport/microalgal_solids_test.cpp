// Transport of the microalgal solids: the same kernel call as the base solids
// for each of the four species, imposed surface fluxes, burial of layer 100
// at the lower boundary for either sign of wsed, and each species' own deep
// flux.
#include "transport/microalgal_solids.h"

#include <gtest/gtest.h>

#include <cmath>

#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"

namespace {

class MicroalgalSolids : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(true);
    load_random_profiles(47);
    for (int i = 0; i < kLayers; ++i) {
      commonzortan.dmpbc[i] = commonzortan.dmpbn[i] = -99.0;
      commonzortan.dchl[i] = commonzortan.deps[i] = -99.0;
    }
  }
};

TEST_F(MicroalgalSolids, DeepFluxIsBurialOfLayer100ForEitherSign) {
  const CommonZortan& z = commonzortan;
  const MicroalgalOutputs& m = myoutmpb;
  for (double wsed : {1.1e-3, -2e-3}) {
    myforcsp.wsed = wsed;
    zortantransolid(2.0, 0.3, 0.25, 0.0);
    const double vf = 1.0 - myparmsp.porint[kLayers];
    EXPECT_EQ(m.mpbcdeepflux, wsed * vf * z.mpbc[kLayers - 1]);
    EXPECT_EQ(m.mpbndeepflux, wsed * vf * z.mpbn[kLayers - 1]);
    EXPECT_EQ(m.chldeepflux, wsed * vf * z.chl[kLayers - 1]);
    EXPECT_EQ(m.epsdeepflux, wsed * vf * z.eps[kLayers - 1]);
    // The kernel's fluxes of the last species, EPS, stay behind.
    EXPECT_EQ(commonduvrin.flux[0], 0.0);
    EXPECT_EQ(commonduvrin.flux[kLayers], m.epsdeepflux);
  }
}

// With no burial and no mixing a surface flux F changes only layer 1, by
// -((a2*0 - F*a1) / ((a1 + a2)*0.5)) / (1 - phi1) / dx1.
TEST_F(MicroalgalSolids, SurfaceFluxIsTheArgument) {
  myforcsp.wsed = 0.0;
  myforcsp.biotcoef = 0.0;
  const double up[4] = {2.0, 0.3, 0.25, 0.125};
  zortantransolid(up[0], up[1], up[2], up[3]);
  const ParameterVector& p = myparmsp;
  const double a1 = p.interfacearea[0], a2 = p.interfacearea[1];
  const CommonZortan& z = commonzortan;
  const double* d[4] = {z.dmpbc, z.dmpbn, z.dchl, z.deps};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(d[k][0], -(((a2 * 0.0 - up[k] * a1) / ((a1 + a2) * 0.5)) /
                         (1.0 - p.porosity[0]) / p.dx[0]))
        << k;
    for (int i = 1; i < kLayers; ++i) EXPECT_EQ(d[k][i], 0.0) << k << " " << i;
  }
  EXPECT_EQ(commonduvrin.flux[0], 0.125);
}

TEST_F(MicroalgalSolids, NothingMovesWithoutFluxesBurialOrMixing) {
  myforcsp.wsed = 0.0;
  myforcsp.biotcoef = 0.0;
  zortantransolid(0.0, 0.0, 0.0, 0.0);
  const CommonZortan& z = commonzortan;
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(z.dmpbc[i], 0.0);
    EXPECT_EQ(z.dmpbn[i], 0.0);
    EXPECT_EQ(z.dchl[i], 0.0);
    EXPECT_EQ(z.deps[i], 0.0);
  }
  const MicroalgalOutputs& m = myoutmpb;
  for (double f :
       {m.mpbcdeepflux, m.mpbndeepflux, m.chldeepflux, m.epsdeepflux}) {
    EXPECT_EQ(f, 0.0);
  }
}

// Mixing and burial together: what enters at the surface less what is buried
// equals the change stored in the column (interface areas are 1 at the site).
TEST_F(MicroalgalSolids, ColumnChangeBalancesTheBoundaryFluxes) {
  zortantransolid(2.0, 0.3, 0.25, 0.0);
  const ParameterVector& p = myparmsp;
  const CommonZortan& z = commonzortan;
  const MicroalgalOutputs& m = myoutmpb;
  struct Transported {
    const double* d;
    double up, deep;
  };
  const Transported all[] = {{z.dmpbc, 2.0, m.mpbcdeepflux},
                             {z.dmpbn, 0.3, m.mpbndeepflux},
                             {z.dchl, 0.25, m.chldeepflux},
                             {z.deps, 0.0, m.epsdeepflux}};
  for (const Transported& s : all) {
    double stored = 0.0, scale = 0.0;
    for (int i = 0; i < kLayers; ++i) {
      const double change = s.d[i] * (1.0 - p.porosity[i]) * p.dx[i];
      stored += change;
      scale += std::abs(change);
    }
    EXPECT_NEAR(stored, s.up - s.deep, 1e-12 * scale);
  }
}

}  // namespace
