// What both threaded ensembles take from R, read and checked once on R's
// thread: the variant and its dims, the solver's pattern, the shared
// parameters with the runs' replacements of parameters and forcings, the
// start states, the output positions to return, the threads and the window
// of runs whose results are held at once (see ensemble_job.h).
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_ARGUMENTS_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_ARGUMENTS_H_

#include <Rinternals.h>

#include <vector>

#include "solvers/ensemble/ensemble_inputs.h"

struct EnsembleArguments {
  const DuvrinInstanceCalls* calls;
  int variant;
  EnsembleShape shape;
  std::vector<int> rows, cols;
  std::vector<double> parms;
  Replacements parm_runs, forc_runs;
  StartStates starts;
  std::vector<int> columns;
  int workers, window;
};

// nforcs: the length of the forcing vector, which each ensemble gives in
// its own form.
EnsembleArguments ensemble_arguments(const char* caller, SEXP variant,
                                     SEXP dims, SEXP rows, SEXP cols,
                                     SEXP parms, SEXP parm_positions,
                                     SEXP parm_values, int nforcs,
                                     SEXP forc_positions, SEXP forc_values,
                                     SEXP y0, SEXP columns, SEXP threads,
                                     SEXP window);

// The doubles of an R vector.
std::vector<double> doubles(SEXP x);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_ARGUMENTS_H_
