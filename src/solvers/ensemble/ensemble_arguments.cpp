/*
 * Copies the arguments common to the ensembles out of R's objects, raising an R error when one is
 * malformed. The small checkers each test the R type before touching the data, and
 * ensemble_arguments() strings them together. The shape and the shared parameters are read first,
 * because the later range checks need the numbers of states, runs and outputs and the parameter
 * count.
 */
#include "solvers/ensemble/ensemble_arguments.h"

namespace {

// The pattern's rows or columns, checked before anything is read.
std::vector<int> pattern_part(SEXP part, SEXP other, const char* caller) {
  if (TYPEOF(part) != INTSXP || TYPEOF(other) != INTSXP ||
      XLENGTH(part) != XLENGTH(other)) {
    Rf_error("%s: malformed pattern", caller);
  }
  return std::vector<int>(INTEGER(part), INTEGER(part) + XLENGTH(part));
}

std::vector<double> parameter_vector(SEXP parms, const char* caller) {
  if (TYPEOF(parms) != REALSXP) Rf_error("%s: malformed parameters", caller);
  return doubles(parms);
}

// Columns are 0-based: nout = 3 admits 0 to 2. Order and duplicates are kept, and an empty vector
// passes.
std::vector<int> output_columns(SEXP columns, int nout, const char* caller) {
  if (TYPEOF(columns) != INTSXP) Rf_error("%s: malformed columns", caller);
  std::vector<int> kept(INTEGER(columns), INTEGER(columns) + XLENGTH(columns));
  for (int p : kept) {
    if (p < 0 || p >= nout) Rf_error("%s: bad column", caller);
  }
  return kept;
}

}  // namespace

// Does not test the type: the caller must have seen a REALSXP, as parameter_vector() does.
std::vector<double> doubles(SEXP x) {
  return std::vector<double>(REAL(x), REAL(x) + XLENGTH(x));
}

EnsembleArguments ensemble_arguments(const char* caller, SEXP variant,
                                     SEXP dims, SEXP rows, SEXP cols,
                                     SEXP parms, SEXP parm_positions,
                                     SEXP parm_values, int nforcs,
                                     SEXP forc_positions, SEXP forc_values,
                                     SEXP y0, SEXP columns, SEXP threads,
                                     SEXP window) {
  const EnsembleShape shape = ensemble_shape(dims);
  const std::vector<double> shared = parameter_vector(parms, caller);
  const int held = Rf_asInteger(window);
  if (held == NA_INTEGER || held < 1) Rf_error("%s: malformed window", caller);
  // Values go by position in the struct, so swapping rows with cols would still compile.
  return {
      instance_calls(),
      Rf_asInteger(variant),
      shape,
      pattern_part(rows, cols, caller),
      pattern_part(cols, rows, caller),
      shared,
      Replacements(parm_positions, parm_values, shape.runs,
                   static_cast<int>(shared.size()), "parameters"),
      Replacements(forc_positions, forc_values, shape.runs, nforcs, "forcings"),
      StartStates(y0, shape.neq, shape.runs),
      output_columns(columns, shape.nout, caller),
      worker_count(threads, shape.runs),
      held};
}
