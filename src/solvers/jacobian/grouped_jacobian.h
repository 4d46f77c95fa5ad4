// The Jacobian of a column model on its local pattern (transport to the
// neighbouring layers, reactions within a layer, the box's exchange with the
// layers), estimated by forward differences one group of columns at a time
// (columns that share no row) and factored in the layer-interleaved
// BlockSystem with the box as its border. Both solvers hold one: the
// steady-state solver as its Newton matrix J, the run solver as its iteration
// matrix J - gamma / h I.
#ifndef DUVRIN_SOLVERS_JACOBIAN_GROUPED_JACOBIAN_H_
#define DUVRIN_SOLVERS_JACOBIAN_GROUPED_JACOBIAN_H_

#include <algorithm>
#include <cmath>
#include <vector>

#include "solvers/jacobian/column_groups.h"
#include "solvers/jacobian/column_order.h"
#include "solvers/jacobian/differences.h"
#include "solvers/linear/block_system.h"

class GroupedJacobian {
 public:
  // Which way a column's difference step goes.
  enum class Step {
    kUp,  // y_c + h
    // y_c - h above the state floor, y_c + h at or below it: a pool at its
    // capacity (the adsorbed P) sits just below the switch to desorption,
    // which a step upwards would cross, giving a slope of the jump.
    kTowardsZero,
  };

  // pattern_rows/cols: 0-based (row, column) pairs in model order. With
  // `box_rows_by_products` the box rows of sediment columns are left out:
  // the matrix's border rows then come from products with a vector (see
  // BlockSystem::set_border_product).
  GroupedJacobian(ColumnOrder order, const std::vector<int>& pattern_rows,
                  const std::vector<int>& pattern_cols,
                  bool box_rows_by_products);

  // False where the pattern has an element outside the state or outside
  // what the block matrix stores.
  bool valid() const { return valid_; }
  int groups() const { return groups_.groups(); }
  int nonzero() const { return static_cast<int>(groups_.rows.size()); }
  // Matrix position of a model position.
  int interleaved(int model) const { return interleaved_[model]; }
  BlockSystem& matrix() { return matrix_; }

  // The pattern's elements at y, whose derivatives are f: one call of
  // evaluate(ytrial, ftrial) per group.
  template <class Evaluate>
  void estimate(const double* y, const double* f, Step step,
                Evaluate&& evaluate);

  // Forms and factors J - shift I; with `unit_empty_rows` a row without any
  // non-zero element (a value no equation changes) gets a unit diagonal
  // instead. False where a pivot is zero.
  bool factor(double shift, bool unit_empty_rows);

  // v <- M^-1 v for the factored matrix M, v in model order.
  void solve(double* v);

 private:
  int n_;
  bool valid_ = true;
  std::vector<int> interleaved_;  // model position -> matrix position
  ColumnGroups groups_;
  std::vector<double> values_;           // each element of the pattern
  std::vector<double*> slots_;           // its storage in the matrix
  std::vector<double*> diagonal_slots_;  // of the diagonal, by model row
  std::vector<double> rowmax_, ytrial_, ftrial_, interleaved_vector_;
  BlockSystem matrix_;
};

template <class Evaluate>
void GroupedJacobian::estimate(const double* y, const double* f, Step step,
                               Evaluate&& evaluate) {
  for (int i = 0; i < n_; ++i) ytrial_[i] = y[i];
  for (int g = 0; g < groups_.groups(); ++g) {
    for (int k = groups_.group_start[g]; k < groups_.group_start[g + 1]; ++k) {
      const int c = groups_.columns[k];
      const double h = kDifferenceStep * std::max(std::fabs(y[c]), kStateFloor);
      const bool down = step == Step::kTowardsZero && y[c] > kStateFloor;
      ytrial_[c] = down ? y[c] - h : y[c] + h;
    }
    evaluate(ytrial_.data(), ftrial_.data());
    for (int k = groups_.group_start[g]; k < groups_.group_start[g + 1]; ++k) {
      const int c = groups_.columns[k];
      const double h = ytrial_[c] - y[c];  // the step as represented
      for (int e = groups_.start[c]; e < groups_.start[c + 1]; ++e) {
        const int r = groups_.rows[e];
        values_[e] = (ftrial_[r] - f[r]) / h;
      }
      ytrial_[c] = y[c];
    }
  }
}

#endif  // DUVRIN_SOLVERS_JACOBIAN_GROUPED_JACOBIAN_H_
