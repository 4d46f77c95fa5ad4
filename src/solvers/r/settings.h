// The solvers' settings from R, by name: a named numeric vector holding each
// field of the solver's settings struct once, under the field's name (the
// names of the R side's solver settings), or for the threaded ensembles a
// numeric matrix with those names as row names and one column per run. A
// missing, unknown or repeated name is an error naming it. Both structs
// start with rtol and atol.
#ifndef DUVRIN_SOLVERS_R_SETTINGS_H_
#define DUVRIN_SOLVERS_R_SETTINGS_H_

#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "solvers/run/run_solver.h"
#include "solvers/steady/steady_solver.h"

SteadySettings steady_settings(SEXP named, const char* caller);
RunSettings run_settings(SEXP named, const char* caller);
// One struct per column of a matrix with the names as row names; `runs`
// columns expected.
std::vector<SteadySettings> steady_settings_by_run(SEXP matrix, int runs,
                                                   const char* caller);

#endif  // DUVRIN_SOLVERS_R_SETTINGS_H_
