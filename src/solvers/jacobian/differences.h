// Forward differences of the model's derivatives, as both solvers of this
// library estimate their Jacobians: column c is perturbed by
// kDifferenceStep * max(|y_c|, kStateFloor).
#ifndef DUVRIN_SOLVERS_JACOBIAN_DIFFERENCES_H_
#define DUVRIN_SOLVERS_JACOBIAN_DIFFERENCES_H_

#include <cmath>
#include <vector>

// Relative size of a difference step, about the square root of the machine
// epsilon.
constexpr double kDifferenceStep = 1.4901161193847656e-08;
// State magnitude below which difference steps stop shrinking, state units.
constexpr double kStateFloor = 1e-2;

// Whether every derivative of an evaluation is finite.
inline bool all_finite(const std::vector<double>& v) {
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

#endif  // DUVRIN_SOLVERS_JACOBIAN_DIFFERENCES_H_
