// The transport kernel on small hand-computed columns: boundary codes at both
// ends, both flow directions, a single layer, irrigation and the flux balance.
#include "transport/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A three-layer column with unequal geometry; values chosen so that every
// product and quotient below is computed in the kernel's own order.
struct Column {
  int n = 3;
  std::vector<double> conc{4.0, 2.0, 1.0};
  double cup = 10.0;
  double cdown = 0.5;
  double aup = 0.25;
  double adown = 0.75;
  double vadv = 0.3;
  std::vector<double> dcoef{1.5, 0.7, 0.9, 1.1};
  std::vector<double> irrcoef{0.0, 0.0, 0.0};
  std::vector<double> area{1.0, 0.9, 0.8, 0.6};
  std::vector<double> vfint{0.9, 0.8, 0.75, 0.7};
  std::vector<double> vfmid{0.85, 0.78, 0.72};
  std::vector<double> thick{0.1, 0.3, 0.7};
  std::vector<double> dist{0.05, 0.2, 0.5, 0.35};
  // The -99 marks entries the kernel has not written, so a skipped or stray write shows up.
  std::vector<double> fluxint = std::vector<double>(4, -99.0);
  std::vector<double> dconc = std::vector<double>(3, -99.0);
  double irrflux = -99.0;

  void run(int bcup, int bcdown) {
    diff1d(n, conc.data(), cup, cdown, aup, adown, bcup, bcdown, vadv,
           dcoef.data(), irrcoef.data(), area.data(), vfint.data(),
           vfmid.data(), thick.data(), dist.data(), fluxint.data(),
           dconc.data(), irrflux);
  }
};

// Flux through interface j, between layers j-1 and j counted from zero: advection carries the
// upstream value, diffusion runs down the gradient. For j = 1 and vadv = 0.3 this is 0.24 * 4 +
// 0.56 * 2 / 0.2 = 0.96 + 5.6 = 6.56.
double interior(const Column& c, int j) {
  const double upstream = c.vadv >= 0 ? c.conc[j - 1] : c.conc[j];
  return (c.vadv * c.vfint[j]) * upstream -
         ((c.vfint[j] * c.dcoef[j]) * (c.conc[j] - c.conc[j - 1])) / c.dist[j];
}

// Rate of layer i: area-weighted outflow less inflow, divided by mean area, volume fraction and
// thickness, then negated. With a closed top and 6.56 leaving layer 0, the rate is -(0.9 * 6.56 /
// 0.95) / 0.85 / 0.1, about -73.1.
double divergence(const Column& c, int i) {
  return -(((c.area[i + 1] * c.fluxint[i + 1] - c.fluxint[i] * c.area[i]) /
            ((c.area[i] + c.area[i + 1]) * 0.5)) /
           c.vfmid[i] / c.thick[i]);
}

// Upper and lower flux of every code, for both signs of vadv, by hand.
struct BoundaryCase {
  const char* name;
  double vadv;
  int code;
  double upper;  // expected fluxint(1)
  double lower;  // expected fluxint(N+1)
};

std::vector<BoundaryCase> boundary_cases() {
  Column c;
  const double v = 0.3, w = -0.3;
  // For upward flow the upstream value is layer 0, not cup. Downward flow gives 10 * 0.27 + 6 *
  // 1.35 / 0.05 = 164.7, upward flow -1.08 + 162 = 160.92.
  auto up2 = [&](double vel) {
    const double u = vel >= 0 ? c.cup : c.conc[0];
    return u * (vel * c.vfint[0]) -
           ((c.conc[0] - c.cup) * (c.vfint[0] * c.dcoef[0])) / c.dist[0];
  };
  // Downward flow gives 0.21 + 0.5 * 0.77 / 0.35 = 1.31; upward flow brings in cdown and gives
  // -0.105 + 1.1 = 0.995.
  auto down2 = [&](double vel) {
    const double u = vel >= 0 ? c.conc[2] : c.cdown;
    return u * (vel * c.vfint[3]) -
           ((c.cdown - c.conc[2]) * (c.vfint[3] * c.dcoef[3])) / c.dist[3];
  };
  // With code 3 the lower flux uses the last layer's value for either sign of vadv, while the
  // upper one switches between cup and layer 0. Codes outside 1 to 4 close the boundary.
  return {
      {"flux imposed, down", v, 1, 10.0, 0.5},
      {"flux imposed, up", w, 1, 10.0, 0.5},
      {"concentration, down", v, 2, up2(v), down2(v)},
      {"concentration, up", w, 2, up2(w), down2(w)},
      {"advection, down", v, 3, 10.0 * (0.9 * v), 1.0 * (v * 0.7)},
      {"advection, up", w, 3, 4.0 * (0.9 * w), 1.0 * (w * 0.7)},
      {"exchange", v, 4, (10.0 - 4.0) * 0.25, -((0.5 - 1.0) * 0.75)},
      {"closed 0", v, 0, 0.0, 0.0},
      {"closed 5", w, 5, 0.0, 0.0},
      {"closed negative", v, -3, 0.0, 0.0},
  };
}

TEST(Diff1d, BoundaryCodesAtBothEndsGiveTheirFluxesExactly) {
  for (const BoundaryCase& bc : boundary_cases()) {
    Column c;
    c.vadv = bc.vadv;
    c.run(bc.code, bc.code);
    EXPECT_EQ(c.fluxint[0], bc.upper) << bc.name;
    EXPECT_EQ(c.fluxint[3], bc.lower) << bc.name;
    EXPECT_EQ(c.fluxint[1], interior(c, 1)) << bc.name;
    EXPECT_EQ(c.fluxint[2], interior(c, 2)) << bc.name;
    // divergence reads the fluxes just computed, so this checks the rate step apart from the
    // boundary codes.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(c.dconc[i], divergence(c, i)) << bc.name;
    EXPECT_EQ(c.irrflux, 0.0) << bc.name;
  }
}

// -((cdown - conc) * adown) is -0 where adown * (conc - cdown) would be +0.
TEST(Diff1d, LowerExchangeOfEqualValuesIsNegativeZero) {
  Column c;
  c.cdown = c.conc[2];
  c.run(1, 4);
  // Passes for either zero, as -0 == 0; signbit tells them apart.
  EXPECT_EQ(c.fluxint[3], 0.0);
  EXPECT_TRUE(std::signbit(c.fluxint[3]));
}

TEST(Diff1d, SingleLayerHasOnlyBoundaryFluxes) {
  Column c;
  // The arrays keep their three-layer size, so the lower boundary now lies at interface 1 and the
  // later entries reveal a write beyond it.
  c.n = 1;
  c.run(2, 3);
  const double upper =
      c.cup * (c.vadv * c.vfint[0]) -
      ((c.conc[0] - c.cup) * (c.vfint[0] * c.dcoef[0])) / c.dist[0];
  const double lower = c.conc[0] * (c.vadv * c.vfint[1]);
  EXPECT_EQ(c.fluxint[0], upper);
  EXPECT_EQ(c.fluxint[1], lower);
  EXPECT_EQ(c.dconc[0], -(((c.area[1] * lower - upper * c.area[0]) /
                           ((c.area[0] + c.area[1]) * 0.5)) /
                          c.vfmid[0] / c.thick[0]));
  EXPECT_EQ(c.fluxint[2], -99.0) << "nothing written past interface N+1";
  EXPECT_EQ(c.dconc[1], -99.0) << "nothing written past layer N";
}

TEST(Diff1d, IrrigationRunsOnlyWhenTheCoefficientSumIsPositive) {
  struct Case {
    std::vector<double> irrcoef;
    bool applied;
  };
  // The sums are 0, 0, -0.3, 0.5 and 0.4. The last case shows that a negative entry still counts
  // once the sum is positive.
  const Case cases[] = {{{0.0, 0.0, 0.0}, false},
                        {{1.0, -1.0, 0.0}, false},
                        {{0.5, -1.0, 0.2}, false},
                        {{0.4, 0.0, 0.1}, true},
                        {{0.5, -0.2, 0.1}, true}};
  for (const Case& k : cases) {
    Column plain, irrigated;
    plain.run(2, 3);
    irrigated.irrcoef = k.irrcoef;
    irrigated.run(2, 3);
    double expected = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double t = (irrigated.cup - irrigated.conc[i]) * k.irrcoef[i];
      const double dconc = k.applied ? t + plain.dconc[i] : plain.dconc[i];
      EXPECT_EQ(irrigated.dconc[i], dconc);
      if (k.applied)
        expected = expected + (irrigated.thick[i] * t) * irrigated.vfmid[i];
    }
    EXPECT_EQ(irrigated.irrflux, expected);
    EXPECT_EQ(irrigated.fluxint, plain.fluxint);
  }
}

TEST(Diff1d, AreaWeightedRatesBalanceTheBoundaryFluxes) {
  for (double vadv : {0.3, 0.0, -0.3}) {
    Column c;
    c.vadv = vadv;
    c.run(2, 2);
    double stored = 0.0;
    // Each term undoes the divisions in the rate, so interior fluxes cancel in pairs and only the
    // boundary ones remain.
    for (int i = 0; i < 3; ++i) {
      stored += c.dconc[i] * c.vfmid[i] * c.thick[i] *
                (c.area[i] + c.area[i + 1]) / 2;
    }
    const double crossing = c.area[0] * c.fluxint[0] - c.area[3] * c.fluxint[3];
    EXPECT_NEAR(stored, crossing, 1e-12 * std::abs(c.fluxint[0]));
  }
}

TEST(Diff1d, UniformColumnAtRestIsStill) {
  Column c;
  c.conc = {3.0, 3.0, 3.0};
  c.cup = c.cdown = 3.0;
  // With flow, even a uniform column would change, because area times volume fraction differs
  // between interfaces: 0.9 at the top, 0.72 at the next.
  c.vadv = 0.0;
  c.irrcoef = {0.2, 0.1, 0.05};
  c.run(2, 2);
  for (double f : c.fluxint) EXPECT_EQ(f, 0.0);
  for (double d : c.dconc) EXPECT_EQ(d, 0.0);
  EXPECT_EQ(c.irrflux, 0.0);
}

}  // namespace
