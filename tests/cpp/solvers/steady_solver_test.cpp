// The Newton solver through the host protocol on small column models of 3
// layers and 2 species: a linear one, solved by one Newton step, and a
// nonlinear one with a box that couples to every layer.
#include "solvers/steady/steady_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kToyLayers = 3;
double toy_parms[2];
double toy_forcs[1];

void init_toy(FillRoutine fill) {
  int n = 2;
  fill(&n, toy_parms);
}
void init_toy_forcs(FillRoutine fill) {
  int n = 1;
  fill(&n, toy_forcs);
}

// Species a and b per layer (block order a[0..2], b[0..2]): exchange between
// neighbours, a decays into b, a is supplied at the forced rate in layer 1.
void linear_model(int*, double*, double* y, double* ydot, double* yout,
                  int* ip) {
  const double k = toy_parms[0], mix = toy_parms[1];
  for (int i = 0; i < kToyLayers; ++i) {
    const double* a = y;
    const double* b = y + kToyLayers;
    double ta = 0.0, tb = 0.0;
    if (i > 0) {
      ta += mix * (a[i - 1] - a[i]);
      tb += mix * (b[i - 1] - b[i]);
    }
    if (i + 1 < kToyLayers) {
      ta += mix * (a[i + 1] - a[i]);
      tb += mix * (b[i + 1] - b[i]);
    }
    ydot[i] = ta - k * a[i] + (i == 0 ? toy_forcs[0] : 0.0);
    ydot[kToyLayers + i] = tb + k * a[i] - 0.5 * b[i];
  }
  if (ip[0] > 0) yout[0] = ydot[0];
}

// With a box (value 0 of each block) that exchanges with every layer, and a
// Monod uptake of b that makes the model nonlinear.
void box_model(int*, double*, double* y, double* ydot, double*, int*) {
  const int stride = kToyLayers + 1;
  const double k = toy_parms[0], mix = toy_parms[1];
  for (int s = 0; s < 2; ++s) {
    const double* v = y + s * stride;
    double* dv = ydot + s * stride;
    double exchange = 0.0;
    for (int i = 1; i <= kToyLayers; ++i) {
      const double e = mix * (v[0] - v[i]);
      exchange += e;
      dv[i] = e;
    }
    dv[0] = (s == 0 ? toy_forcs[0] : 0.0) - exchange - 0.1 * v[0];
  }
  for (int i = 1; i <= kToyLayers; ++i) {
    const double a = y[i], b = y[stride + i];
    const double uptake = k * a * b / (1.0 + b);
    ydot[i] -= uptake;
    ydot[stride + i] += uptake - 0.2 * b;
  }
}

// Pattern: within a layer every species, neighbours of the same species,
// and with the box every layer to its species' box and back.
void pattern(int species, bool box, std::vector<int>* rows,
             std::vector<int>* cols) {
  const int stride = kToyLayers + (box ? 1 : 0);
  const int first = box ? 1 : 0;
  auto at = [&](int s, int i) { return s * stride + first + i; };
  for (int s = 0; s < species; ++s) {
    for (int i = 0; i < kToyLayers; ++i) {
      for (int t = 0; t < species; ++t) {
        rows->push_back(at(s, i));
        cols->push_back(at(t, i));
      }
      for (int j : {i - 1, i + 1}) {
        if (j < 0 || j >= kToyLayers) continue;
        rows->push_back(at(s, i));
        cols->push_back(at(s, j));
      }
      if (box) {
        rows->push_back(at(s, i));
        cols->push_back(s * stride);
        rows->push_back(s * stride);
        cols->push_back(at(s, i));
      }
    }
    if (box) {
      rows->push_back(s * stride);
      cols->push_back(s * stride);
    }
  }
}

TEST(SteadySolver, LinearModelInOneNewtonStep) {
  ModelHost host(&linear_model, &init_toy, &init_toy_forcs, 6, 1);
  const double parms[2] = {0.5, 2.0};
  const double forcs[1] = {3.0};
  ASSERT_TRUE(host.initialise(parms, 2, forcs, 1));
  std::vector<int> rows, cols;
  pattern(2, false, &rows, &cols);
  SteadySolver solver(&host, ColumnOrder{2, kToyLayers, false}, rows, cols);
  ASSERT_TRUE(solver.valid());
  // a of layer 1 and b of layer 3 share no row (nor b of layer 1 and a of
  // layer 3); each species of layer 2 shares one with every other column.
  EXPECT_EQ(solver.groups(), 4);
  std::vector<double> y(6, 1.0);
  SteadySettings settings;
  settings.atol = 1e-10;
  settings.rtol = 1e-10;
  const SteadyResult result = solver.solve(0.0, y.data(), settings);
  EXPECT_EQ(result.status, SteadyStatus::kConverged);
  EXPECT_EQ(result.iterations, 1);
  // Steady state: total supply 3 = decay 0.5 * sum(a) = 0.5 * sum(b) of b.
  EXPECT_NEAR(y[0] + y[1] + y[2], 6.0, 1e-8);
  EXPECT_NEAR(y[3] + y[4] + y[5], 6.0, 1e-8);
}

// The nonlinear toy with a box, initialised, with its local pattern.
class BoxToy : public ::testing::Test {
 protected:
  void SetUp() override {
    const double parms[2] = {2.0, 1.5};
    const double forcs[1] = {4.0};
    ASSERT_TRUE(host.initialise(parms, 2, forcs, 1));
    pattern(2, true, &rows, &cols);
  }
  ModelHost host{&box_model, &init_toy, &init_toy_forcs, 8, 0};
  const ColumnOrder order{2, kToyLayers, true};
  std::vector<int> rows, cols;
};

TEST_F(BoxToy, NonlinearModelWithBoxMeetsTheCriterion) {
  SteadySolver solver(&host, order, rows, cols);
  ASSERT_TRUE(solver.valid());
  std::vector<double> y(8, 0.0);
  SteadySettings settings;
  const SteadyResult result = solver.solve(0.0, y.data(), settings);
  ASSERT_EQ(result.status, SteadyStatus::kConverged);
  std::vector<double> f(8);
  host.derivatives(0.0, y.data(), f.data());
  double worst = 0.0;
  for (int i = 0; i < 8; ++i) {
    worst =
        std::fmax(worst, std::fabs(f[i]) /
                             (settings.atol + settings.rtol * std::fabs(y[i])));
    EXPECT_GE(y[i], 0.0);
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(result.precision.back(), worst);
}

// Kept matrices (chord steps) reach the state of the iteration that
// estimates a fresh Jacobian at every step, with fewer derivative calls.
TEST_F(BoxToy, KeptMatricesReachTheStateOfFreshOnes) {
  SteadySolver solver(&host, order, rows, cols);
  SteadySettings settings;
  settings.atol = 1e-12;
  settings.rtol = 1e-12;
  std::vector<double> kept(8, 0.0);
  const SteadyResult chord = solver.solve(0.0, kept.data(), settings);
  settings.scaled_merit = true;  // never keeps the matrix
  std::vector<double> fresh(8, 0.0);
  const SteadyResult newton = solver.solve(0.0, fresh.data(), settings);
  ASSERT_EQ(chord.status, SteadyStatus::kConverged);
  ASSERT_EQ(newton.status, SteadyStatus::kConverged);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(kept[i], fresh[i], 1e-9) << i;
  // A fresh Jacobian costs one call per group; a kept one none.
  EXPECT_LT(chord.evaluations * newton.iterations,
            newton.evaluations * chord.iterations);
  EXPECT_LT(chord.evaluations, newton.evaluations);
}

TEST_F(BoxToy, ReportsTheIterationLimitAndRefusesForeignPatterns) {
  const double parms[2] = {2.0, 1.5};
  const double forcs[1] = {4.0};
  EXPECT_FALSE(host.initialise(parms, 1, forcs, 1));  // the model wants 2
  SteadySolver solver(&host, order, rows, cols);
  std::vector<double> y(8, 0.0);
  SteadySettings settings;
  settings.maxiter = 1;
  const SteadyResult result = solver.solve(0.0, y.data(), settings);
  EXPECT_EQ(result.status, SteadyStatus::kIterations);
  EXPECT_EQ(result.precision.size(), 2u);
  // Layer 1 of species a depending on layer 3: outside the block structure.
  SteadySolver foreign(&host, order, {1}, {3});
  EXPECT_FALSE(foreign.valid());
}

int keep_going_calls = 0;
bool stop_at_second_look() { return ++keep_going_calls < 2; }

// An interrupted solve ends before its next iteration, and the solver then
// solves as a fresh one does, bit for bit.
TEST_F(BoxToy, StopsWhenInterruptedAndSolvesAfterwardsAsFresh) {
  SteadySolver solver(&host, order, rows, cols);
  SteadySettings settings;
  settings.keep_going = &stop_at_second_look;
  std::vector<double> y(8, 0.0);
  const SteadyResult stopped = solver.solve(0.0, y.data(), settings);
  EXPECT_EQ(stopped.status, SteadyStatus::kInterrupted);
  EXPECT_EQ(stopped.iterations, 1);
  EXPECT_EQ(keep_going_calls, 2);
  settings.keep_going = nullptr;
  std::vector<double> again(8, 0.0);
  const SteadyResult after = solver.solve(0.0, again.data(), settings);
  SteadySolver fresh_solver(&host, order, rows, cols);
  std::vector<double> fresh(8, 0.0);
  const SteadyResult first = fresh_solver.solve(0.0, fresh.data(), settings);
  EXPECT_EQ(after.status, SteadyStatus::kConverged);
  EXPECT_EQ(after.iterations, first.iterations);
  EXPECT_EQ(again, fresh);
}

}  // namespace
