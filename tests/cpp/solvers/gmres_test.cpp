// GMRES on small dense systems whose answers are known: with as many
// iterations as unknowns it solves the system; after one iteration its
// iterate minimises the residual along b; the forcing ends it early.
#include "solvers/krylov/gmres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A nonsymmetric, non-normal 4 x 4 matrix, row by row.
const double kMatrix[4][4] = {{4.0, 1.0, 0.0, 2.0},
                              {-1.0, 3.0, 1.0, 0.0},
                              {0.5, 0.0, 2.0, -1.0},
                              {0.0, 2.0, 1.0, 5.0}};

// Computes w = A v row by row. The two arrays must not overlap, because w[i] is cleared and summed
// while v is still being read.
void product(const double* v, double* w) {
  for (int i = 0; i < 4; ++i) {
    w[i] = 0.0;
    for (int j = 0; j < 4; ++j) w[i] += kMatrix[i][j] * v[j];
  }
}

TEST(Gmres, SolvesTheSystemInAsManyIterationsAsUnknowns) {
  const std::vector<double> truth = {1.0, -2.0, 0.5, 3.0};
  std::vector<double> b(4), x(4);
  // Building b from the chosen solution, here {8, -6.5, -1.5, 11.5}, lets the test check the error
  // in x itself and not only the residual.
  product(truth.data(), b.data());
  Gmres gmres;
  const int used = gmres.solve(4, b.data(), x.data(), 4, 1e-14, product);
  EXPECT_LE(used, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], truth[i], 1e-12);
}

TEST(Gmres, OneIterationMinimisesTheResidualAlongTheRightHandSide) {
  const std::vector<double> b = {1.0, 0.0, -1.0, 2.0};
  std::vector<double> ab(4), x(4);
  product(b.data(), ab.data());
  // The residual |b - c A b| is smallest at c = (b . A b) / (A b . A b), here 29.5 / 161.25, about
  // 0.183.
  double bab = 0.0, abab = 0.0;
  for (int i = 0; i < 4; ++i) {
    bab += b[i] * ab[i];
    abab += ab[i] * ab[i];
  }
  Gmres gmres;
  // With a tolerance of zero, the limit of one iteration is what ends the solve.
  EXPECT_EQ(gmres.solve(4, b.data(), x.data(), 1, 0.0, product), 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], bab / abab * b[i], 1e-14);
}

TEST(Gmres, ZeroRightHandSideGivesZeroWithoutProducts) {
  const std::vector<double> b(4, 0.0);
  // Starts at 7 so that the zeros expected below must have been written by the solver.
  std::vector<double> x(4, 7.0);
  int products = 0;
  Gmres gmres;
  EXPECT_EQ(gmres.solve(4, b.data(), x.data(), 4, 1e-8,
                        [&](const double* v, double* w) {
                          ++products;
                          product(v, w);
                        }),
            0);
  EXPECT_EQ(products, 0);
  for (double v : x) EXPECT_EQ(v, 0.0);
}

TEST(Gmres, IdentityEndsAfterOneIteration) {
  const std::vector<double> b = {3.0, -1.0, 2.0, 0.5};
  std::vector<double> x(4);
  Gmres gmres;
  // For the identity, A b = b, so the first search direction already holds the solution. The limit
  // of 4 leaves room for more iterations, so a count of 1 shows that the tolerance ended the
  // solve.
  const int used = gmres.solve(4, b.data(), x.data(), 4, 1e-10,
                               [](const double* v, double* w) {
                                 for (int i = 0; i < 4; ++i) w[i] = v[i];
                               });
  EXPECT_EQ(used, 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], b[i], 1e-15);
}

}  // namespace
