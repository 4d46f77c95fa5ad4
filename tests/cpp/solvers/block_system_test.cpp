// The bordered block-tridiagonal solver against dense Gaussian elimination on
// small systems, with the border given as stored rows and as products.
#include "solvers/linear/block_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Dense {
  int n;
  std::vector<double> a;  // row-major
  double& at(int i, int j) { return a[i * n + j]; }
};

// Solves by Gaussian elimination with partial pivoting.
std::vector<double> dense_solve(Dense m, std::vector<double> b) {
  const int n = m.n;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(m.at(i, k)) > std::fabs(m.at(p, k))) p = i;
    }
    for (int j = 0; j < n; ++j) std::swap(m.at(k, j), m.at(p, j));
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const double l = m.at(i, k) / m.at(k, k);
      for (int j = k; j < n; ++j) m.at(i, j) -= l * m.at(k, j);
      b[i] -= l * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= m.at(i, j) * x[j];
    x[i] = s / m.at(i, i);
  }
  return x;
}

// A reproducible system: 4 blocks of 3 with full diagonal blocks, diagonal
// coupling blocks, a first row that needs pivoting, and a border of 2 that
// couples to one species of every layer.
Dense fixture(int border) {
  const int m = 3, blocks = 4, n = m * blocks + border;
  Dense d{n, std::vector<double>(n * n, 0.0)};
  unsigned state = 12345u;
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 1000) / 100.0 - 5.0;
  };
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) d.at(b * m + i, b * m + j) = next();
      d.at(b * m + i, b * m + i) += 20.0;
      if (b > 0) d.at(b * m + i, (b - 1) * m + i) = next();
      if (b + 1 < blocks) d.at(b * m + i, (b + 1) * m + i) = next();
    }
  }
  d.at(0, 0) = 0.0;  // the first pivot needs a row exchange
  for (int c = 0; c < border; ++c) {
    const int box = m * blocks + c;
    d.at(box, box) = 10.0 + c;
    for (int b = 0; b < blocks; ++b) {
      d.at(b * m + c, box) = next();
      d.at(box, b * m + c) = next();
    }
  }
  return d;
}

BlockSystem load(Dense& d, int border) {
  BlockSystem s(4, 3, border);
  s.clear();
  for (int i = 0; i < d.n; ++i) {
    for (int j = 0; j < d.n; ++j) {
      if (d.at(i, j) != 0.0) {
        EXPECT_TRUE(s.add(i, j, d.at(i, j)));
      }
    }
  }
  return s;
}

// With and without a border, solved within the blocks by elimination (the
// steady-state solver) and by the inverted blocks (the run solver); the
// border of 3 has a box value that no layer depends on (a zero column of
// B), which the factorisation leaves out of the Schur complement.
TEST(BlockSystem, SolvesLikeDenseEliminationWithAndWithoutBorder) {
  for (int border : {0, 2, 3}) {
    for (bool inverted : {false, true}) {
      Dense d = fixture(border);
      if (border == 3) {
        for (int i = 0; i < 12; ++i) d.at(i, 14) = 0.0;
      }
      BlockSystem s = load(d, border);
      s.set_inverted_blocks(inverted);
      ASSERT_TRUE(s.factor());
      std::vector<double> rhs(d.n);
      for (int i = 0; i < d.n; ++i) rhs[i] = 1.0 + i;
      const std::vector<double> expected = dense_solve(d, rhs);
      s.solve(rhs.data());
      for (int i = 0; i < d.n; ++i) {
        EXPECT_NEAR(rhs[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i])))
            << "border " << border << " inverted " << inverted << " unknown "
            << i;
      }
    }
  }
}

TEST(BlockSystem, BorderRowsAsProductsGiveTheStoredRowsResult) {
  Dense d = fixture(2);
  BlockSystem stored = load(d, 2);
  BlockSystem product(4, 3, 2);
  product.clear();
  const int sediment = 12;
  for (int i = 0; i < d.n; ++i) {
    for (int j = 0; j < d.n; ++j) {
      if (i >= sediment && j < sediment) continue;  // C only as products
      if (d.at(i, j) != 0.0) product.add(i, j, d.at(i, j));
    }
  }
  product.set_border_product([&](const double* x, double* out) {
    for (int r = 0; r < 2; ++r) {
      out[r] = 0.0;
      for (int j = 0; j < sediment; ++j) out[r] += d.at(sediment + r, j) * x[j];
    }
  });
  ASSERT_TRUE(stored.factor());
  ASSERT_TRUE(product.factor());
  std::vector<double> a(d.n), b(d.n);
  for (int i = 0; i < d.n; ++i) a[i] = b[i] = std::sin(1.0 + i);
  stored.solve(a.data());
  product.solve(b.data());
  for (int i = 0; i < d.n; ++i) EXPECT_NEAR(a[i], b[i], 1e-13) << i;
}

TEST(BlockSystem, RefusesPositionsOutsideTheStructureAndZeroPivots) {
  BlockSystem s(4, 3, 0);
  s.clear();
  EXPECT_FALSE(s.add(0, 6, 1.0));  // layer 1 to layer 3
  EXPECT_TRUE(s.add(0, 3, 1.0));   // layer 1 to layer 2
  EXPECT_FALSE(s.factor());        // all diagonal blocks zero
}

}  // namespace
