// Base solid transport: imposed surface fluxes, burial of layer 100 at the
// lower boundary for either sign of wsed, the organic carbon profile and the
// deep-flux outputs.
#include "transport/solids.h"

#include <gtest/gtest.h>

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"

namespace {

class SolidTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(false);
    load_random_profiles(11);
  }
};

TEST_F(SolidTransport, SurfaceFluxIsTheArgumentAndBurialTakesLayer100) {
  const CommonDuvrin& c = commonduvrin;
  for (double wsed : {1.1e-3, -2e-3}) {
    myforcsp.wsed = wsed;
    const double vf = 1.0 - myparmsp.porint[kLayers];
    duvrintransolid(640.0, 160.0, 1.25, 0.5);
    EXPECT_EQ(myoutp.fdetdeepflux, c.fdet[kLayers - 1] * (wsed * vf));
    EXPECT_EQ(myoutp.sdetdeepflux, c.sdet[kLayers - 1] * (wsed * vf));
    EXPECT_EQ(myoutp.fepdeepflux, c.fep[kLayers - 1] * (wsed * vf));
    EXPECT_EQ(myoutp.capdeepflux, c.cap[kLayers - 1] * (wsed * vf));
    // The kernel's fluxes of the last species, adsorbed P, stay behind.
    EXPECT_EQ(c.flux[0], 0.0);
    EXPECT_EQ(c.flux[kLayers], c.pads[kLayers - 1] * (wsed * vf));
  }
}

TEST_F(SolidTransport, DepositionOnlyEntersLayerOne) {
  // With no burial and no mixing, a surface flux F changes only layer 1:
  // -((a2*0 - F*a1) / ((a1 + a2)*0.5)) / (1 - phi1) / dx1.
  myforcsp.wsed = 0;
  myforcsp.biotcoef = 0;
  duvrintransolid(640.0, 0.0, 0.0, 0.0);
  const ParameterVector& p = myparmsp;
  const double a1 = p.interfacearea[0], a2 = p.interfacearea[1];
  const double expected = -(((a2 * 0.0 - 640.0 * a1) / ((a1 + a2) * 0.5)) /
                            (1.0 - p.porosity[0]) / p.dx[0]);
  EXPECT_EQ(commonduvrin.dfdet[0], expected);
  for (int i = 1; i < kLayers; ++i) EXPECT_EQ(commonduvrin.dfdet[i], 0.0);
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(commonduvrin.dsdet[i], 0.0);
    EXPECT_EQ(commonduvrin.dpads[i], 0.0);
  }
}

TEST_F(SolidTransport, TocProfileUsesTheStateBeforeTransport) {
  myparmsp.tocbackground = 0.4;
  commonduvrin.fdet[3] = 250.0;
  commonduvrin.sdet[3] = 4000.0;
  duvrintransolid(640.0, 160.0, 1.25, 0.5);
  const double s = static_cast<double>(1e-9f);
  EXPECT_EQ(myoutp.tocprof[3], (((250.0 + 4000.0) * 1200.0) * s) / 2.5 + 0.4);
  for (int i = 0; i < kLayers; ++i)
    commonduvrin.fdet[i] = commonduvrin.sdet[i] = 0;
  duvrintransolid(640.0, 160.0, 1.25, 0.5);
  for (int i = 0; i < kLayers; ++i) EXPECT_EQ(myoutp.tocprof[i], 0.4);
}

TEST_F(SolidTransport, RepeatedCallsGiveTheSameDerivatives) {
  duvrintransolid(640.0, 160.0, 1.25, 0.5);
  const CommonDuvrin first = commonduvrin;
  duvrintransolid(640.0, 160.0, 1.25, 0.5);
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(commonduvrin.dfdet[i], first.dfdet[i]);
    EXPECT_EQ(commonduvrin.dcap[i], first.dcap[i]);
  }
}

}  // namespace
