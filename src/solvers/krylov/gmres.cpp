// GMRES without restarts; see gmres.h.
#include "solvers/krylov/gmres.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

int Gmres::solve(int n, const double* b, double* x, int most, double forcing,
                 const Operator& apply) {
  // h() uses this as its row stride, so it is set before the first access.
  most_ = most;
  const std::size_t size = static_cast<std::size_t>(n);
  basis_.resize((most + 1) * size);
  hessenberg_.assign(static_cast<std::size_t>(most + 1) * most, 0.0);
  cosines_.resize(most);
  sines_.resize(most);
  coefficients_.resize(most);
  g_.assign(most + 1, 0.0);
  double beta = 0.0;
  for (int i = 0; i < n; ++i) beta += b[i] * b[i];
  beta = std::sqrt(beta);
  if (beta == 0.0) {
    std::fill(x, x + n, 0.0);
    return 0;
  }
  for (int i = 0; i < n; ++i) basis_[i] = b[i] / beta;
  g_[0] = beta;
  int k = 0;
  while (k < most) {
    const double norm = arnoldi(n, k, apply);
    ++k;
    // After the rotations |g_[k]| is the residual norm, known without another product with A. A
    // zero norm means that A v_k added no new direction, and there is no next basis vector to
    // continue from.
    if (std::fabs(g_[k]) <= forcing * beta || norm == 0.0) break;
  }
  combine(n, k, x);
  return k;
}

double Gmres::arnoldi(int n, int k, const Operator& apply) {
  const std::size_t size = static_cast<std::size_t>(n);
  double* w = &basis_[(k + 1) * size];
  apply(&basis_[k * size], w);
  for (int j = 0; j <= k; ++j) {
    const double* vj = &basis_[j * size];
    // Taken from w as already reduced by the earlier vectors, which loses less orthogonality to
    // rounding than using the raw product.
    double dot = 0.0;
    for (int i = 0; i < n; ++i) dot += w[i] * vj[i];
    h(j, k) = dot;
    for (int i = 0; i < n; ++i) w[i] -= dot * vj[i];
  }
  double norm = 0.0;
  for (int i = 0; i < n; ++i) norm += w[i] * w[i];
  norm = std::sqrt(norm);
  h(k + 1, k) = norm;
  if (norm > 0.0) {
    for (int i = 0; i < n; ++i) w[i] /= norm;
  }
  // Earlier rotations act on the new column first, in order, because they already shaped the
  // columns before it.
  for (int j = 0; j < k; ++j) {
    const double a = h(j, k);
    const double c = h(j + 1, k);
    h(j, k) = cosines_[j] * a + sines_[j] * c;
    h(j + 1, k) = -sines_[j] * a + cosines_[j] * c;
  }
  // The new rotation removes the subdiagonal element: 3 and 4 give r = 5, cosine 0.6 and sine 0.8,
  // and a g_[k] of 2 becomes 1.2, leaving -1.6 in g_[k + 1].
  const double r = std::hypot(h(k, k), h(k + 1, k));
  cosines_[k] = r > 0.0 ? h(k, k) / r : 1.0;
  sines_[k] = r > 0.0 ? h(k + 1, k) / r : 0.0;
  h(k, k) = r;
  h(k + 1, k) = 0.0;
  g_[k + 1] = -sines_[k] * g_[k];
  g_[k] = cosines_[k] * g_[k];
  return norm;
}

void Gmres::combine(int n, int k, double* x) {
  const std::size_t size = static_cast<std::size_t>(n);
  std::vector<double>& c = coefficients_;
  // Back substitution in the triangle the rotations left; a zero diagonal gets coefficient 0
  // instead of a division by zero.
  for (int i = k - 1; i >= 0; --i) {
    double sum = g_[i];
    for (int j = i + 1; j < k; ++j) sum -= h(i, j) * c[j];
    c[i] = h(i, i) != 0.0 ? sum / h(i, i) : 0.0;
  }
  for (int i = 0; i < n; ++i) {
    double u = 0.0;
    for (int j = 0; j < k; ++j) u += basis_[j * size + i] * c[j];
    x[i] = u;
  }
}
