// The Newton matrix of a column model in layer-interleaved order: the unknowns
// of layer 1 (all species), then those of layer 2, and so on, optionally
// followed by a border of unknowns that couple to every layer (the
// bottom-water box). Transport links a layer only to its neighbours and
// reactions stay within a layer, so the sediment part is block tridiagonal
// with one block per layer and one row and column per species:
//
//   [ A  B ] [x]   [r]      A: blocks lower(i), diagonal(i), upper(i)
//   [ C  E ] [z] = [s]      B, C, E: the border (dense, small)
//
// A is factored by block Gaussian elimination (partial pivoting inside each
// diagonal block); the border by its Schur complement E - C A^-1 B, over
// the border columns that B holds at all (a box value no layer depends on
// needs none).
#ifndef DUVRIN_SOLVERS_LINEAR_BLOCK_SYSTEM_H_
#define DUVRIN_SOLVERS_LINEAR_BLOCK_SYSTEM_H_

#include <functional>
#include <vector>

class BlockSystem {
 public:
  BlockSystem(int blocks, int blocksize, int border);

  int blocks() const { return blocks_; }
  int blocksize() const { return m_; }
  int border() const { return nb_; }
  int size() const { return blocks_ * m_ + nb_; }

  // Sets every element to zero.
  void clear();
  // Element (row, col) in interleaved order; only positions inside the three
  // block diagonals or the border exist. Returns false for any other position.
  bool add(int row, int col, double value);
  // The storage of element (row, col), or nullptr outside the structure;
  // valid for the lifetime of the system.
  double* slot(int row, int col);
  double element(int row, int col) const;

  // Products C x of the border rows with a sediment vector x (blocks x
  // blocksize values), written to out (border values). When the owner sets
  // one, it replaces the stored C, which then need not be filled: C is used
  // only in such products.
  using BorderProduct = std::function<void(const double* x, double* out)>;
  void set_border_product(BorderProduct product) {
    product_ = std::move(product);
  }

  // With inverted blocks, factor() also forms the inverse of every factored
  // diagonal block, and solve() applies them as products instead of
  // eliminating within each block: a factorisation costs about a quarter
  // more and a solve about half as much (no chain of dependent divisions
  // and eliminations), for the run solver, which solves many times per
  // factorisation. The solutions differ from the triangular solves' in the
  // last bits.
  void set_inverted_blocks(bool inverted);

  // Factors the matrix in place. Returns false when a pivot is zero.
  bool factor();
  // Solves the factored system; rhs is overwritten by the solution.
  void solve(double* rhs) const;

 private:
  double* block_at(int row, int col);
  template <int N>
  bool factor_sediment();
  template <int N>
  void solve_sediment_fixed(double* x) const;
  void solve_sediment(double* x) const;
  void border_product(const double* x, double* out) const;

  int blocks_;
  int m_;
  int nb_;
  std::vector<double> lower_;     // blocks(i, i-1), i = 1..blocks-1
  std::vector<double> diagonal_;  // blocks(i, i)
  // blocks(i, i+1), i = 0..blocks-2; after factoring each holds W(i) =
  // D'(i)^-1 U(i) column by column (transposed), for the solves.
  std::vector<double> upper_;
  std::vector<int> pivots_;  // of the factored diagonal blocks
  // Transport couples each species only to itself in the neighbouring
  // layers: such lower blocks are applied as diagonals in the solve.
  std::vector<char> lower_is_diagonal_;
  std::vector<double> right_;   // B: sediment rows x border columns
  std::vector<double> bottom_;  // C: border rows x sediment columns
  std::vector<double> corner_;  // E
  std::vector<int> corner_pivots_;
  bool inverted_ = false;
  // D'(i)^-1 column by column, with inverted blocks.
  std::vector<double> inverse_;
  std::vector<double> block_work_;
  // The border columns in which B has a non-zero element, and A^-1 B for
  // them after factoring, column by column.
  std::vector<int> border_columns_;
  std::vector<double> reduced_;
  // The non-zero elements of a stored C, row by row: columns
  // bottom_columns_[bottom_start_[r]] .. [bottom_start_[r + 1] - 1].
  std::vector<int> bottom_start_, bottom_columns_;
  BorderProduct product_;
  mutable std::vector<double> work_;
  mutable std::vector<double> border_work_;
};

#endif  // DUVRIN_SOLVERS_LINEAR_BLOCK_SYSTEM_H_
