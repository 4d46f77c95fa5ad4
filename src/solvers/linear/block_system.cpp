// Block tridiagonal factorisation with a dense border. Blocks are stored row
// by row; the factored diagonal blocks hold L and U of the pivoted block, the
// upper blocks are replaced by D'^-1 U, the multipliers of block elimination,
// stored column by column so that the solves walk them in order.
#include "solvers/linear/block_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The kernels take the block size as a template argument where it is one of
// the model's (12 or 17 species), so that the compiler knows the loop
// lengths; 0 means a size known only at run time. Updates run as whole rows
// or columns of independent sums (each element still subtracts its terms in
// the order of the textbook loops), which the processor overlaps instead of
// waiting for one long chain of additions.

// dst[j] -= l * src[j] for j < n; the rows are distinct.
template <int N>
inline void subtract_row(double* __restrict dst, const double* __restrict src,
                         double l, int runtime_n) {
  const int n = N > 0 ? N : runtime_n;
  for (int j = 0; j < n; ++j) dst[j] -= l * src[j];
}
// LU with partial pivoting of an n x n row-major matrix, in place.
template <int N>
void factor_block(double* a, int* pivot, int runtime_n, bool* ok) {
  const int n = N > 0 ? N : runtime_n;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    }
    pivot[k] = p;
    if (a[p * n + k] == 0.0) {
      *ok = false;
      return;
    }
    if (p != k) {
      for (int j = 0; j < n; ++j) {
        const double t = a[k * n + j];
        a[k * n + j] = a[p * n + j];
        a[p * n + j] = t;
      }
    }
    for (int i = k + 1; i < n; ++i) {
      const double l = a[i * n + k] / a[k * n + k];
      a[i * n + k] = l;
      for (int j = k + 1; j < n; ++j) a[i * n + j] -= l * a[k * n + j];
    }
  }
}

// Solves LU X = P B for the n x n row-major B in place, all columns at once:
// each step updates a whole row, skipping the zero multipliers that the
// diagonal coupling blocks leave.
template <int N>
void solve_rows(const double* lu, const int* pivot, int runtime_n, double* b) {
  const int n = N > 0 ? N : runtime_n;
  for (int k = 0; k < n; ++k) {
    if (pivot[k] != k) {
      for (int j = 0; j < n; ++j) {
        const double t = b[k * n + j];
        b[k * n + j] = b[pivot[k] * n + j];
        b[pivot[k] * n + j] = t;
      }
    }
  }
  for (int i = 1; i < n; ++i) {
    for (int k = 0; k < i; ++k) {
      const double l = lu[i * n + k];
      if (l == 0.0) continue;
      subtract_row<N>(&b[i * n], &b[k * n], l, n);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) {
      const double u = lu[i * n + k];
      if (u == 0.0) continue;
      subtract_row<N>(&b[i * n], &b[k * n], u, n);
    }
    const double pivotvalue = lu[i * n + i];
    for (int j = 0; j < n; ++j) b[i * n + j] /= pivotvalue;
  }
}

template <int N>
void solve_block(const double* lu, const int* pivot, int runtime_n, double* x) {
  const int n = N > 0 ? N : runtime_n;
  for (int k = 0; k < n; ++k) {
    if (pivot[k] != k) {
      const double t = x[k];
      x[k] = x[pivot[k]];
      x[pivot[k]] = t;
    }
  }
  for (int j = 0; j < n; ++j) {
    const double xj = x[j];
    for (int i = j + 1; i < n; ++i) x[i] -= lu[i * n + j] * xj;
  }
  for (int j = n - 1; j >= 0; --j) {
    const double xj = x[j] / lu[j * n + j];
    x[j] = xj;
    for (int i = 0; i < j; ++i) x[i] -= lu[i * n + j] * xj;
  }
}

template <int N>
bool is_diagonal(const double* a, int runtime_n) {
  const int n = N > 0 ? N : runtime_n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i != j && a[i * n + j] != 0.0) return false;
    }
  }
  return true;
}

// x -= A p for the m x m row-major block A, column by column.
template <int N>
inline void subtract_product(const double* a, const double* p, int runtime_n,
                             double* __restrict x) {
  const int n = N > 0 ? N : runtime_n;
  for (int k = 0; k < n; ++k) {
    const double pk = p[k];
    for (int i = 0; i < n; ++i) x[i] -= a[i * n + k] * pk;
  }
}

// x -= A p (kSubtract) or x = A p for the n x n block A stored column by
// column, four rows at a time in registers: each element still takes its
// terms in the order of the columns, without a store and reload between
// them.
template <int N, bool kSubtract>
inline void apply_by_columns(const double* at, const double* p, int runtime_n,
                             double* __restrict x) {
  const int n = N > 0 ? N : runtime_n;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    double a0 = kSubtract ? x[i] : 0.0;
    double a1 = kSubtract ? x[i + 1] : 0.0;
    double a2 = kSubtract ? x[i + 2] : 0.0;
    double a3 = kSubtract ? x[i + 3] : 0.0;
    for (int k = 0; k < n; ++k) {
      const double pk = kSubtract ? -p[k] : p[k];
      const double* c = at + k * n + i;
      a0 += c[0] * pk;
      a1 += c[1] * pk;
      a2 += c[2] * pk;
      a3 += c[3] * pk;
    }
    x[i] = a0;
    x[i + 1] = a1;
    x[i + 2] = a2;
    x[i + 3] = a3;
  }
  for (; i < n; ++i) {
    double a = kSubtract ? x[i] : 0.0;
    for (int k = 0; k < n; ++k) a += at[k * n + i] * (kSubtract ? -p[k] : p[k]);
    x[i] = a;
  }
}

// Transposes the n x n block a in place.
void transpose(double* a, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) std::swap(a[i * n + j], a[j * n + i]);
  }
}

}  // namespace

BlockSystem::BlockSystem(int blocks, int blocksize, int border)
    : blocks_(blocks),
      m_(blocksize),
      nb_(border),
      lower_(static_cast<std::size_t>(blocks) * blocksize * blocksize),
      diagonal_(lower_.size()),
      upper_(lower_.size()),
      pivots_(static_cast<std::size_t>(blocks) * blocksize),
      lower_is_diagonal_(blocks, 0),
      right_(static_cast<std::size_t>(blocks) * blocksize * border),
      bottom_(right_.size()),
      corner_(static_cast<std::size_t>(border) * border),
      corner_pivots_(border),
      reduced_(right_.size()),
      work_(static_cast<std::size_t>(blocks) * blocksize + border),
      border_work_(2 * static_cast<std::size_t>(border)) {}

void BlockSystem::set_inverted_blocks(bool inverted) {
  inverted_ = inverted;
  const std::size_t mm = static_cast<std::size_t>(m_) * m_;
  inverse_.assign(inverted ? blocks_ * mm : 0, 0.0);
  block_work_.assign(inverted ? mm : 0, 0.0);
}

void BlockSystem::border_product(const double* x, double* out) const {
  if (product_) {
    product_(x, out);
    return;
  }
  // After factor(): only the listed non-zero elements of C.
  const int n = blocks_ * m_;
  for (int r = 0; r < nb_; ++r) {
    const double* crow = &bottom_[static_cast<std::size_t>(r) * n];
    double sum = 0.0;
    for (int k = bottom_start_[r]; k < bottom_start_[r + 1]; ++k) {
      const int i = bottom_columns_[k];
      sum += crow[i] * x[i];
    }
    out[r] = sum;
  }
}

void BlockSystem::clear() {
  for (auto* v : {&lower_, &diagonal_, &upper_, &right_, &bottom_, &corner_}) {
    for (double& x : *v) x = 0.0;
  }
}

double* BlockSystem::block_at(int row, int col) {
  const int n = blocks_ * m_;
  if (row >= n || col >= n) return nullptr;
  const int bi = row / m_;
  const int bj = col / m_;
  const int offset = (row % m_) * m_ + col % m_;
  const std::size_t base = static_cast<std::size_t>(bi) * m_ * m_;
  if (bj == bi) return &diagonal_[base + offset];
  if (bj == bi - 1) return &lower_[base + offset];
  if (bj == bi + 1) return &upper_[base + offset];
  return nullptr;
}

double* BlockSystem::slot(int row, int col) {
  const int n = blocks_ * m_;
  if (row < n && col >= n) {
    return &right_[static_cast<std::size_t>(row) * nb_ + (col - n)];
  }
  if (row >= n && col < n) {
    return &bottom_[static_cast<std::size_t>(row - n) * n + col];
  }
  if (row >= n && col >= n) {
    return &corner_[static_cast<std::size_t>(row - n) * nb_ + (col - n)];
  }
  return block_at(row, col);
}

bool BlockSystem::add(int row, int col, double value) {
  const int n = blocks_ * m_;
  if (row < n && col >= n) {
    right_[static_cast<std::size_t>(row) * nb_ + (col - n)] += value;
  } else if (row >= n && col < n) {
    bottom_[static_cast<std::size_t>(row - n) * n + col] += value;
  } else if (row >= n && col >= n) {
    corner_[static_cast<std::size_t>(row - n) * nb_ + (col - n)] += value;
  } else {
    double* at = block_at(row, col);
    if (at == nullptr) return false;
    *at += value;
  }
  return true;
}

double BlockSystem::element(int row, int col) const {
  const int n = blocks_ * m_;
  if (row < n && col >= n) {
    return right_[static_cast<std::size_t>(row) * nb_ + (col - n)];
  }
  if (row >= n && col < n) {
    return bottom_[static_cast<std::size_t>(row - n) * n + col];
  }
  if (row >= n && col >= n) {
    return corner_[static_cast<std::size_t>(row - n) * nb_ + (col - n)];
  }
  const double* at = const_cast<BlockSystem*>(this)->block_at(row, col);
  return at == nullptr ? 0.0 : *at;
}

template <int N>
bool BlockSystem::factor_sediment() {
  const int m = N > 0 ? N : m_;
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  bool ok = true;
  for (int b = 0; b < blocks_; ++b) {
    double* d = &diagonal_[b * mm];
    if (b > 0) {
      // D'(b) = D(b) - L(b) W(b-1), with W(b-1) = D'(b-1)^-1 U(b-1) (stored
      // by columns).
      const double* l = &lower_[b * mm];
      const double* w = &upper_[(b - 1) * mm];
      lower_is_diagonal_[b] = is_diagonal<N>(l, m);
      for (int i = 0; i < m; ++i) {
        for (int k = 0; k < m; ++k) {
          const double lik = l[i * m + k];
          if (lik == 0.0 || (lower_is_diagonal_[b] && k != i)) continue;
          for (int j = 0; j < m; ++j) d[i * m + j] -= lik * w[j * m + k];
        }
      }
    }
    factor_block<N>(d, &pivots_[b * m], m, &ok);
    if (!ok) return false;
    const int* pivot = &pivots_[b * m];
    double* u = b + 1 < blocks_ ? &upper_[b * mm] : nullptr;
    if (inverted_) {
      // D'(b)^-1 by columns, and W(b) = D'(b)^-1 U(b) as its products with
      // the columns of U(b).
      double* inverse = &inverse_[b * mm];
      for (std::size_t e = 0; e < mm; ++e) inverse[e] = 0.0;
      for (int i = 0; i < m; ++i) inverse[i * m + i] = 1.0;
      solve_rows<N>(d, pivot, m, inverse);
      transpose(inverse, m);
      if (u == nullptr) continue;
      double* w = block_work_.data();
      if (is_diagonal<N>(u, m)) {
        // Transport couples each species only to itself in the layer
        // below: W(b) is D'(b)^-1 with its columns scaled.
        for (int j = 0; j < m; ++j) {
          const double ujj = u[j * m + j];
          for (int i = 0; i < m; ++i) w[j * m + i] = inverse[j * m + i] * ujj;
        }
      } else {
        double* column = work_.data();
        for (int j = 0; j < m; ++j) {
          for (int i = 0; i < m; ++i) column[i] = u[i * m + j];
          apply_by_columns<N, false>(inverse, column, m, &w[j * m]);
        }
      }
      std::copy(w, w + mm, u);
    } else if (u != nullptr) {
      solve_rows<N>(d, pivot, m, u);
      transpose(u, m);
    }
  }
  return true;
}

bool BlockSystem::factor() {
  bool ok = false;
  switch (m_) {
    case 12:
      ok = factor_sediment<12>();
      break;
    case 17:
      ok = factor_sediment<17>();
      break;
    default:
      ok = factor_sediment<0>();
  }
  if (!ok) return false;
  if (nb_ == 0) return true;
  // Border: X = A^-1 B for the columns B holds, then S = E - C X.
  const int n = blocks_ * m_;
  border_columns_.clear();
  for (int c = 0; c < nb_; ++c) {
    for (int i = 0; i < n; ++i) {
      if (right_[static_cast<std::size_t>(i) * nb_ + c] != 0.0) {
        border_columns_.push_back(c);
        break;
      }
    }
  }
  const int w = static_cast<int>(border_columns_.size());
  for (int j = 0; j < w; ++j) {
    double* x = &reduced_[static_cast<std::size_t>(j) * n];
    for (int i = 0; i < n; ++i) {
      x[i] = right_[static_cast<std::size_t>(i) * nb_ + border_columns_[j]];
    }
    solve_sediment(x);
  }
  if (product_) {
    double* cx = border_work_.data();
    for (int j = 0; j < w; ++j) {
      border_product(&reduced_[static_cast<std::size_t>(j) * n], cx);
      const int c = border_columns_[j];
      for (int r = 0; r < nb_; ++r) corner_[r * nb_ + c] -= cx[r];
    }
  } else {
    // The stored C is mostly zero (a box value depends on few layers): its
    // non-zero elements are listed once per factorisation.
    bottom_start_.assign(nb_ + 1, 0);
    bottom_columns_.clear();
    for (int r = 0; r < nb_; ++r) {
      const double* crow = &bottom_[static_cast<std::size_t>(r) * n];
      for (int i = 0; i < n; ++i) {
        if (crow[i] != 0.0) bottom_columns_.push_back(i);
      }
      bottom_start_[r + 1] = static_cast<int>(bottom_columns_.size());
    }
    for (int r = 0; r < nb_; ++r) {
      const double* crow = &bottom_[static_cast<std::size_t>(r) * n];
      for (int j = 0; j < w; ++j) {
        double sum = 0.0;
        for (int k = bottom_start_[r]; k < bottom_start_[r + 1]; ++k) {
          const int i = bottom_columns_[k];
          sum += crow[i] * reduced_[static_cast<std::size_t>(j) * n + i];
        }
        corner_[r * nb_ + border_columns_[j]] -= sum;
      }
    }
  }
  factor_block<0>(corner_.data(), corner_pivots_.data(), nb_, &ok);
  return ok;
}

template <int N>
void BlockSystem::solve_sediment_fixed(double* x) const {
  const int m = N > 0 ? N : m_;
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  double* product = work_.data();
  for (int b = 0; b < blocks_; ++b) {
    double* xb = x + b * m;
    if (b > 0) {
      const double* l = &lower_[b * mm];
      const double* prev = x + (b - 1) * m;
      if (lower_is_diagonal_[b]) {
        for (int i = 0; i < m; ++i) xb[i] -= l[i * m + i] * prev[i];
      } else {
        subtract_product<N>(l, prev, m, xb);
      }
    }
    if (inverted_) {
      apply_by_columns<N, false>(&inverse_[b * mm], xb, m, product);
      for (int i = 0; i < m; ++i) xb[i] = product[i];
    } else {
      solve_block<N>(&diagonal_[b * mm], &pivots_[b * m], m, xb);
    }
  }
  for (int b = blocks_ - 2; b >= 0; --b) {
    apply_by_columns<N, true>(&upper_[b * mm], x + (b + 1) * m, m, x + b * m);
  }
}

void BlockSystem::solve_sediment(double* x) const {
  switch (m_) {
    case 12:
      solve_sediment_fixed<12>(x);
      break;
    case 17:
      solve_sediment_fixed<17>(x);
      break;
    default:
      solve_sediment_fixed<0>(x);
  }
}

void BlockSystem::solve(double* rhs) const {
  solve_sediment(rhs);
  if (nb_ == 0) return;
  const int n = blocks_ * m_;
  double* z = rhs + n;
  // z = S^-1 (s - C a), then x = a - X z.
  double* ca = border_work_.data() + nb_;
  border_product(rhs, ca);
  for (int r = 0; r < nb_; ++r) z[r] -= ca[r];
  solve_block<0>(corner_.data(), corner_pivots_.data(), nb_, z);
  // Four rows at a time in registers, each taking the columns in order.
  const int w = static_cast<int>(border_columns_.size());
  double* zb = border_work_.data();
  for (int j = 0; j < w; ++j) zb[j] = z[border_columns_[j]];
  const std::size_t stride = static_cast<std::size_t>(n);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    double a0 = rhs[i], a1 = rhs[i + 1], a2 = rhs[i + 2], a3 = rhs[i + 3];
    for (int j = 0; j < w; ++j) {
      const double* x = &reduced_[j * stride + i];
      a0 -= x[0] * zb[j];
      a1 -= x[1] * zb[j];
      a2 -= x[2] * zb[j];
      a3 -= x[3] * zb[j];
    }
    rhs[i] = a0;
    rhs[i + 1] = a1;
    rhs[i + 2] = a2;
    rhs[i + 3] = a3;
  }
  for (; i < n; ++i) {
    for (int j = 0; j < w; ++j) rhs[i] -= reduced_[j * stride + i] * zb[j];
  }
}
