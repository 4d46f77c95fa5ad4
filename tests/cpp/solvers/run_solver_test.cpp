// The run solver through the host protocol on a column of 3 layers and 2
// species with a closed-form solution: a is supplied at the forced rate F(t)
// and decays into b, which decays in turn,
//   a' = F(t) - k a,   b' = k a - c b,
// with F(t) = t, given as a two-point series that linear interpolation
// reproduces exactly.
#include "solvers/run/run_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kLayers = 3;
constexpr double kDecay = 2.0;  // k, d-1
constexpr double kLoss = 0.5;   // c, d-1
double run_parms[1];
double run_forcs[1];

void init_run_parms(FillRoutine fill) {
  int n = 1;
  fill(&n, run_parms);
}
void init_run_forcs(FillRoutine fill) {
  int n = 1;
  fill(&n, run_forcs);
}

void chain_model(int*, double*, double* y, double* ydot, double*, int*) {
  for (int i = 0; i < kLayers; ++i) {
    const double a = y[i];
    const double b = y[kLayers + i];
    ydot[i] = run_forcs[0] * run_parms[0] - kDecay * a;
    ydot[kLayers + i] = kDecay * a - kLoss * b;
  }
}

// a(t) = t / k - 1 / k^2 + (a0 + 1 / k^2) e^(-k t) for F(t) = t and b from
// b' = k a - c b by variation of constants, with a0 = 1, b0 = 0.
double exact_a(double t) {
  const double k = kDecay;
  return t / k - 1.0 / (k * k) + (1.0 + 1.0 / (k * k)) * std::exp(-k * t);
}
double exact_b(double t) {
  const double k = kDecay, c = kLoss;
  const double p = 1.0 + 1.0 / (k * k);
  // k (t / k - 1 / k^2) = t - 1 / k: particular part t / c - 1 / c^2 - 1 / (k
  // c).
  const double ramp = t / c - 1.0 / (c * c) - 1.0 / (k * c);
  const double decay = k * p / (c - k) * std::exp(-k * t);
  const double b0 = -1.0 / (c * c) - 1.0 / (k * c) + k * p / (c - k);
  return ramp + decay - b0 * std::exp(-c * t);
}

struct Chain {
  ModelHost host{&chain_model, &init_run_parms, &init_run_forcs, 2 * kLayers,
                 0};
  std::vector<int> rows, cols;
  Chain() {
    for (int i = 0; i < kLayers; ++i) {
      rows.insert(rows.end(), {i, kLayers + i, kLayers + i});
      cols.insert(cols.end(), {i, i, kLayers + i});
    }
    const double parms[1] = {1.0};
    const double forcs[1] = {0.0};
    host.initialise(parms, 1, forcs, 1);
  }
};

TEST(RunSolverTest, FollowsTheClosedFormSolutionAtEveryOutputTime) {
  Chain chain;
  RunSolver solver(&chain.host, ColumnOrder{2, kLayers, false}, chain.rows,
                   chain.cols);
  ASSERT_TRUE(solver.valid());
  ForcingSeries ramp({0.0, 20.0}, {0.0, 20.0}, 1);
  std::vector<double> times;
  for (int k = 0; k <= 40; ++k) times.push_back(0.25 * k);
  const int n = static_cast<int>(times.size());
  std::vector<double> y0 = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  std::vector<double> out(static_cast<std::size_t>(n) * y0.size());
  RunSettings settings;
  settings.rtol = 1e-8;
  settings.atol = 1e-8;
  double* storage = chain.host.forcing_storage(1);
  ASSERT_NE(storage, nullptr);
  const RunResult result =
      solver.integrate(y0.data(), times.data(), n, &ramp, storage, settings,
                       nullptr, out.data());
  ASSERT_EQ(result.status, RunStatus::kReached);
  EXPECT_EQ(result.times, n);
  EXPECT_EQ(result.reached, 10.0);
  EXPECT_GT(result.order, 1);  // the order rose from 1
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < kLayers; ++i) {
      const double a = out[k + static_cast<std::size_t>(i) * n];
      const double b = out[k + static_cast<std::size_t>(kLayers + i) * n];
      worst = std::max(worst, std::fabs(a - exact_a(times[k])) /
                                  (1e-8 + 1e-8 * std::fabs(exact_a(times[k]))));
      worst = std::max(worst, std::fabs(b - exact_b(times[k])) /
                                  (1e-8 + 1e-8 * std::fabs(exact_b(times[k]))));
    }
  }
  // Global error in tolerances: the local error test keeps it to a few tens.
  EXPECT_LT(worst, 50.0);
  EXPECT_EQ(out[0], 1.0);  // the start is handed back as it was
}

TEST(RunSolverTest, StopsAtTheStepLimitWithTheTimeReached) {
  Chain chain;
  RunSolver solver(&chain.host, ColumnOrder{2, kLayers, false}, chain.rows,
                   chain.cols);
  ForcingSeries ramp({0.0, 20.0}, {0.0, 20.0}, 1);
  const double times[2] = {0.0, 10.0};
  std::vector<double> y0 = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  std::vector<double> out(2 * y0.size());
  RunSettings settings;
  settings.maxsteps = 3;
  const RunResult result = solver.integrate(y0.data(), times, 2, &ramp,
                                            chain.host.forcing_storage(1),
                                            settings, nullptr, out.data());
  EXPECT_EQ(result.status, RunStatus::kSteps);
  EXPECT_EQ(result.steps, 3);
  EXPECT_GT(result.reached, 0.0);
  EXPECT_LT(result.reached, 10.0);
  EXPECT_EQ(result.times, 1);
}

// A pulse of supply F = 1 from t = 5 to 6 (ramps of 0.001 d), with output
// times only at 0 and 10: the run must stop at the series' times to see it.
// a(10) = a0 e^(-10 k) + the integral of F(s) e^(-k (10 - s)), by the
// trapezoidal rule on a fine grid.
TEST(RunSolverTest, StopsAtEveryTimeOfTheForcingSeries) {
  Chain chain;
  RunSolver solver(&chain.host, ColumnOrder{2, kLayers, false}, chain.rows,
                   chain.cols);
  const std::vector<double> knots = {0.0, 5.0, 5.001, 6.0, 6.001, 10.0};
  const std::vector<double> supply = {0.0, 0.0, 1.0, 1.0, 0.0, 0.0};
  ForcingSeries pulse(knots, supply, 1);
  const double times[2] = {0.0, 10.0};
  std::vector<double> y0 = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  std::vector<double> out(2 * y0.size());
  RunSettings settings;
  settings.rtol = 1e-8;
  settings.atol = 1e-8;
  const RunResult result = solver.integrate(y0.data(), times, 2, &pulse,
                                            chain.host.forcing_storage(1),
                                            settings, nullptr, out.data());
  ASSERT_EQ(result.status, RunStatus::kReached);
  constexpr int kGrid = 1000000;
  double integral = 0.0;
  double f[1];
  for (int g = 0; g <= kGrid; ++g) {
    const double s = 10.0 * g / kGrid;
    pulse.at(s, f);
    const double weight = (g == 0 || g == kGrid) ? 0.5 : 1.0;
    integral += weight * f[0] * std::exp(-kDecay * (10.0 - s)) * 10.0 / kGrid;
  }
  const double exact = std::exp(-10.0 * kDecay) + integral;
  // Within 20 tolerances; a run that stepped over the pulse would miss it
  // by 14 000.
  EXPECT_LT(std::fabs(out[1] - exact) / (1e-8 + 1e-8 * exact), 20.0);
  EXPECT_GT(integral, 1e-4);
  EXPECT_GE(result.steps, 5);
}

TEST(ForcingSeriesTest, InterpolatesLinearlyAndHoldsTheEnds) {
  // Two forcings over times 0, 2, 6.
  ForcingSeries series({0.0, 2.0, 6.0}, {1.0, 3.0, 5.0, 10.0, 10.0, 2.0}, 2);
  double f[2];
  const struct {
    double t, first, second;
  } cases[] = {{-1.0, 1.0, 10.0}, {0.0, 1.0, 10.0}, {1.0, 2.0, 10.0},
               {4.0, 4.0, 6.0},   {3.0, 3.5, 8.0},  {6.0, 5.0, 2.0},
               {9.0, 5.0, 2.0},   {0.5, 1.5, 10.0}};
  for (const auto& c : cases) {
    series.at(c.t, f);
    EXPECT_EQ(f[0], c.first) << "t = " << c.t;
    EXPECT_EQ(f[1], c.second) << "t = " << c.t;
  }
}

TEST(ForcingSeriesTest, GivesTheNextTimeAfterAnyTime) {
  ForcingSeries series({0.0, 2.0, 6.0}, {1.0, 3.0, 5.0}, 1);
  const struct {
    double t, next;
  } cases[] = {{-1.0, 0.0}, {0.0, 2.0}, {1.0, 2.0}, {2.0, 6.0}, {5.9, 6.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(series.next_time(c.t), c.next) << "t = " << c.t;
  }
  EXPECT_TRUE(std::isinf(series.next_time(6.0)));
}

// Where every forcing goes on along a straight line (a constant among them),
// the series is no stop; where one of them bends, it is.
TEST(ForcingSeriesTest, StopsOnlyWhereAForcingBends) {
  ForcingSeries straight({0.0, 2.0, 6.0, 8.0}, {1.0, 2.0, 4.0, 5.0}, 1);
  EXPECT_EQ(straight.next_time(0.0), 8.0);
  ForcingSeries one_bends({0.0, 2.0, 6.0, 8.0},
                          {7.0, 7.0, 7.0, 7.0, 1.0, 2.0, 4.0, 3.0}, 2);
  EXPECT_EQ(one_bends.next_time(0.0), 6.0);
  EXPECT_EQ(one_bends.next_time(6.0), 8.0);
}

}  // namespace
