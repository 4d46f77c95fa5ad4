// The solvers' settings from the vectors R hands over: for the steady-state
// solver (atol, rtol, maxiter, positive, krylov, forcing, pseudo_step,
// scaled_merit) and for the run solver (rtol, atol, hmax, hmin, hini,
// maxsteps, maxorder).
#ifndef DUVRIN_SOLVERS_R_SETTINGS_VECTORS_H_
#define DUVRIN_SOLVERS_R_SETTINGS_VECTORS_H_

#include "solvers/run/run_solver.h"
#include "solvers/steady/steady_solver.h"

constexpr int kSteadySettings = 9;
constexpr int kRunSettings = 7;

SteadySettings steady_settings(const double* values);
RunSettings run_settings(const double* values);

#endif  // DUVRIN_SOLVERS_R_SETTINGS_VECTORS_H_
