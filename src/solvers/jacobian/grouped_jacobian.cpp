/*
 * Ties each pattern element to a fixed address in the block matrix, so that forming the matrix is
 * a pass of additions through pointers. The constructor checks the pattern, groups its columns and
 * resolves the addresses. After that estimate() fills the values, factor() rebuilds the matrix
 * from them, and solve() applies the factors. The values live outside the matrix, whose
 * factorisation overwrites its blocks, so one estimate can be factored again with another shift.
 */
#include "solvers/jacobian/grouped_jacobian.h"

#include <cstddef>

GroupedJacobian::GroupedJacobian(ColumnOrder order,
                                 const std::vector<int>& pattern_rows,
                                 const std::vector<int>& pattern_cols,
                                 bool box_rows_by_products)
    : n_(order.size()),
      interleaved_(n_),
      rowmax_(n_),
      ytrial_(n_),
      ftrial_(n_),
      interleaved_vector_(n_),
      matrix_(order.layers, order.species, order.box ? order.species : 0) {
  for (int i = 0; i < n_; ++i) interleaved_[i] = order.interleaved(i);
  for (std::size_t k = 0; k < pattern_cols.size(); ++k) {
    const int r = pattern_rows[k];
    const int c = pattern_cols[k];
    // Checked before the indices are used to look up interleaved_. The early return leaves groups
    // and slots unset, so valid() has to be asked first.
    if (r < 0 || r >= n_ || c < 0 || c >= n_) {
      valid_ = false;
      return;
    }
  }
  const int sediment = order.species * order.layers;
  std::vector<char> kept(pattern_cols.size(), 1);
  if (box_rows_by_products) {
    for (std::size_t k = 0; k < pattern_cols.size(); ++k) {
      // Two sediment columns with an element in the same box row could not share a group; without
      // these elements they may.
      kept[k] = !(interleaved_[pattern_rows[k]] >= sediment &&
                  interleaved_[pattern_cols[k]] < sediment);
    }
  }
  // Columns are grouped in interleaved order.
  std::vector<int> model_of(n_);
  for (int i = 0; i < n_; ++i) model_of[interleaved_[i]] = i;
  groups_ = group_columns(n_, pattern_rows, pattern_cols, kept, model_of);
  values_.assign(groups_.rows.size(), 0.0);
  diagonal_slots_.resize(n_);
  for (int r = 0; r < n_; ++r) {
    diagonal_slots_[r] = matrix_.slot(interleaved_[r], interleaved_[r]);
  }
  // Every element must lie where the matrix stores one.
  slots_.resize(groups_.rows.size());
  for (int c = 0; c < n_; ++c) {
    for (int k = groups_.start[c]; k < groups_.start[c + 1]; ++k) {
      slots_[k] = matrix_.slot(interleaved_[groups_.rows[k]], interleaved_[c]);
      if (slots_[k] == nullptr) {
        valid_ = false;
        return;
      }
    }
  }
}

bool GroupedJacobian::factor(double shift, bool unit_empty_rows) {
  matrix_.clear();
  std::fill(rowmax_.begin(), rowmax_.end(), 0.0);
  for (std::size_t e = 0; e < values_.size(); ++e) {
    *slots_[e] += values_[e];
    const int r = groups_.rows[e];
    rowmax_[r] = std::max(rowmax_[r], std::fabs(values_[e]));
  }
  // With a zero shift an empty row would stay zero and give a zero pivot.
  for (int r = 0; r < n_; ++r) {
    *diagonal_slots_[r] += unit_empty_rows && rowmax_[r] == 0.0 ? 1.0 : -shift;
  }
  return matrix_.factor();
}

void GroupedJacobian::solve(double* v) {
  for (int i = 0; i < n_; ++i) interleaved_vector_[interleaved_[i]] = v[i];
  matrix_.solve(interleaved_vector_.data());
  for (int i = 0; i < n_; ++i) v[i] = interleaved_vector_[interleaved_[i]];
}
