/*
 * Unpacks numeric vectors into the solvers' settings by position alone, so the caller must supply
 * 9 values for the steady solver and 7 for the run solver, in exactly this order.
 */
#include "solvers/r/settings_vectors.h"

SteadySettings steady_settings(const double* values) {
  SteadySettings options;
  // atol comes first here, but second in run_settings().
  options.atol = values[0];
  options.rtol = values[1];
  // The cast drops any fraction: 2.9 becomes 2.
  options.maxiter = static_cast<int>(values[2]);
  options.positive = values[3] != 0.0;
  options.krylov = static_cast<int>(values[4]);
  options.forcing = values[5];
  options.pseudo_step = values[6];
  options.scaled_merit = values[7] != 0.0;
  options.whole_pattern = values[8] != 0.0;
  return options;
}

RunSettings run_settings(const double* values) {
  RunSettings options;
  options.rtol = values[0];
  options.atol = values[1];
  options.hmax = values[2];
  options.hmin = values[3];
  options.hini = values[4];
  options.maxsteps = static_cast<long>(values[5]);
  options.maxorder = static_cast<int>(values[6]);
  return options;
}
