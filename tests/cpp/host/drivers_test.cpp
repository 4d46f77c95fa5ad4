// The base-model drivers: where each state value is read and each derivative
// written, the deposition split, and the bottom-water box of brundexmodbw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "state/layout.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/variants.h"

namespace {

// The sizes are compared first, so memcmp never reads past the shorter vector. Equal NaN bits
// count as the same, while 0.0 and -0.0 differ.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// 1-based positions of the state vector as the host numbers them.
TEST(BaseDrivers, StateValuesAreReadFromTheirBlockPositions) {
  struct Case {
    Variant v;
    Species k;
    int layer;     // 1-based
    int position;  // 1-based
  };
  // Without a box each species takes 100 places, so layer 1 of O2, the third species, is 2 * 100 +
  // 1 = 201. With the box each block has 101 places and starts with the box value, which gives 2 *
  // 101 + 2 = 204.
  const Case cases[] = {{Variant::kBrundexmodp, kO2, 1, 201},
                        {Variant::kBrundexmodp, kPads, 100, 1200},
                        {Variant::kBrundexmodp, kFdet, 1, 1},
                        {Variant::kBrundexmodbw, kO2, 1, 204},
                        {Variant::kBrundexmodbw, kFdet, 1, 2},
                        {Variant::kBrundexmodbw, kPads, 100, 1212},
                        {Variant::kBrundexmodbw, kNh3, 37, 506 + 37}};
  for (const Case& c : cases) {
    load_site(c.v);
    std::vector<double> y = random_state(c.v, 21);
    // 123.25 is exact in binary and merely copied, so it can be found again by exact comparison.
    y[c.position - 1] = 123.25;
    evaluate(c.v, y);
    EXPECT_EQ((commonduvrin.*kBaseState[c.k])[c.layer - 1], 123.25)
        << "position " << c.position;
  }
}

TEST(BaseDrivers, DerivativesLeaveInTheStateOrder) {
  for (Variant v : {Variant::kBrundexmodp, Variant::kBrundexmodbw}) {
    load_site(v);
    const StateLayout layout = variant_info(v).layout;
    const Evaluation e = evaluate(v, random_state(v, 4));
    for (int k = 0; k < kBaseSpecies; ++k) {
      for (int i = 0; i < kLayers; ++i) {
        ASSERT_EQ(e.ydot[layout.layer(k, i)],
                  (commonduvrin.*kBaseDerivative[k])[i]);
      }
    }
  }
}

TEST(BaseDrivers, DepositionSplitFromOneProduct) {
  load_site(false);
  struct Case {
    double pfast, cflux, fdet, sdet;
  };
  // The slow part is the total minus the fast product, not (1 - pfast) * cflux. With 0.7 and 0.3
  // the two forms may round differently, and the first keeps the parts tied to one product.
  const Case cases[] = {{1.0, 800.0, 800.0, 0.0},
                        {0.0, 800.0, 0.0, 800.0},
                        {0.7, 0.3, 0.7 * 0.3, 0.3 - 0.7 * 0.3}};
  for (const Case& c : cases) {
    myforcsp.pfast = c.pfast;
    myforcsp.cflux = c.cflux;
    const Evaluation e =
        evaluate(Variant::kBrundexmodp, random_state(Variant::kBrundexmodp, 2));
    EXPECT_EQ(e.yout[15 - 1], c.fdet);
    EXPECT_EQ(e.yout[17 - 1], c.sdet);
    // The forcings are copied behind the outputs.
    EXPECT_EQ(e.yout[kBaseOutputCount +
                     offsetof(ForcingVector, cflux) / sizeof(double)],
              c.cflux);
  }
}

// SetUp runs before each test, so changes to the globals or to y in one test do not reach the
// next. The state includes the box values, whose positions boxvalue gives for y and ydot alike.
class BottomWaterBox : public ::testing::Test {
 protected:
  const Variant v = Variant::kBrundexmodbw;
  const StateLayout layout = kBrundexmodbwLayout;
  std::vector<double> y;
  void SetUp() override {
    load_site(v);
    y = random_state(v, 9);
  }
  double box(const Evaluation& e, Species k) const {
    return e.ydot[layout.boxvalue(k)];
  }
};

TEST_F(BottomWaterBox, WithoutHeightSolidsStillAndSolutesRelaxOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero, negative and not a number are all "not above zero". Dividing a flux by such a height
  // would give infinities, NaN or a wrong sign, so the flux terms have to drop out.
  for (double h : {0.0, -5.0, nan}) {
    myforcsp.bwheight = h;
    const Evaluation e = evaluate(v, y);
    for (Species k : {kFdet, kSdet, kFep, kCap, kPads})
      EXPECT_EQ(box(e, k), 0.0);
    const double r = myparmsp.bwexchrate;
    // Relaxation pulls the box towards the prescribed bottom water: it is positive while the box
    // lies below that value.
    EXPECT_EQ(box(e, kO2), (myforcsp.o2bw - y[layout.boxvalue(kO2)]) * r);
    EXPECT_EQ(box(e, kNo2), (myforcsp.no2bw - y[layout.boxvalue(kNo2)]) * r);
    EXPECT_EQ(box(e, kDic), (myforcsp.dicbw - y[layout.boxvalue(kDic)]) * r);
    // The sediment still receives what settles from the box.
    EXPECT_NE(commonduvrin.dfdet[0], 0.0);
  }
}

TEST_F(BottomWaterBox, SolutesLoseTheReportedSurfaceFluxes) {
  // With the exchange off, the surface flux is all that changes the solutes in the box.
  myparmsp.bwexchrate = 0;
  const double h = myforcsp.bwheight;
  const Evaluation e = evaluate(v, y);
  // A flux into the sediment counts as positive and so lowers the box value; dividing by the
  // height turns an amount per area into a concentration.
  EXPECT_EQ(box(e, kO2), 0.0 - e.yout[0] / h);
  EXPECT_EQ(box(e, kNh3), 0.0 - e.yout[6] / h) << "flux times 1 + nh3adsorp";
  EXPECT_EQ(box(e, kOdu), 0.0 - e.yout[8] / h);
  EXPECT_EQ(box(e, kPo4), 0.0 - e.yout[10] / h);
}

TEST_F(BottomWaterBox, DetritusWithoutSettlingAccumulatesInTheBox) {
  // No detritus leaves the box, so the whole deposition stays in it and its derivative is the flux
  // over the height.
  myparmsp.detsettle = 0;
  const double h = myforcsp.bwheight;
  const Evaluation e = evaluate(v, y);
  EXPECT_EQ(box(e, kFdet), (e.yout[14] - 0.0) / h);
  EXPECT_EQ(box(e, kSdet), (e.yout[16] - 0.0) / h);
  EXPECT_EQ(e.yout[14], myforcsp.pfast * myforcsp.cflux);
  // Settling of iron-bound phosphorus is still on, so its loss, the settling rate times the box
  // value, is taken from the supply.
  const double settled = myparmsp.fepsettle * y[layout.boxvalue(kFep)];
  EXPECT_EQ(box(e, kFep), (myforcsp.fepflux - settled) / h);
}

TEST_F(BottomWaterBox, AdsorbedPhosphorusBoxValueIsNeverRead) {
  // Evaluated before y is changed. A NaN spreads through arithmetic, so using the value in a
  // result would show as a difference in the bits.
  const Evaluation reference = evaluate(v, y);
  y[layout.boxvalue(kPads)] = std::numeric_limits<double>::quiet_NaN();
  const Evaluation e = evaluate(v, y);
  EXPECT_TRUE(same_bits(e.ydot, reference.ydot));
  EXPECT_TRUE(same_bits(e.yout, reference.yout));
  EXPECT_EQ(box(e, kPads), 0.0);
}

TEST(BaseDrivers, CallingTwiceGivesTheSameBits) {
  for (Variant v : {Variant::kBrundexmodp, Variant::kBrundexmodbw}) {
    load_site(v);
    // Remote oxidation and light are switched on so that the optional processes also take part.
    // The model keeps its state in globals, and a value carried from the first call into the
    // second would change the bits.
    myparmsp.oduremoterate = 2;
    myforcsp.lightsurf = 300;
    const std::vector<double> y = random_state(v, 8);
    const Evaluation first = evaluate(v, y);
    const Evaluation second = evaluate(v, y);
    EXPECT_TRUE(same_bits(first.ydot, second.ydot));
    EXPECT_TRUE(same_bits(first.yout, second.yout));
  }
}

}  // namespace
