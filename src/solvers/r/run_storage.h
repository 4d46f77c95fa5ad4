// The states of a whole run at its output times, in one R matrix allocated
// once: each piece of the run writes its rows in place, and R takes the
// matrix when the run is done. The matrix is held by an external pointer
// (its protected value) and seen by no R code while the pieces write it.
#ifndef DUVRIN_SOLVERS_R_RUN_STORAGE_H_
#define DUVRIN_SOLVERS_R_RUN_STORAGE_H_

#include <Rinternals.h>

#include "solvers/run/run_solver.h"

// An external pointer holding an uninitialised ntimes x neq matrix.
SEXP new_run_storage(int ntimes, int neq);

// Where a piece writes: the piece's time k to row rows[k] (0-based, negative:
// not kept) of the storage's matrix; nullptr states where `storage` is not
// one of new_run_storage() or a row is outside it.
RunOutput run_storage_output(SEXP storage, SEXP rows, int ntimes);

// The matrix, and for each column whether every row holds the first row's
// value (the same sign of zero; never for NaN).
SEXP run_storage_values(SEXP storage);

#endif  // DUVRIN_SOLVERS_R_RUN_STORAGE_H_
