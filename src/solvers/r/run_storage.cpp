/*
 * Keeps a run's state matrix behind a tagged external pointer, from allocation through writing to
 * the final reading. run_storage_output() gives a piece of the run direct access to the matrix,
 * and run_storage_values() returns that same matrix, uncopied, with its constant columns marked.
 * Both reach it through storage_matrix(), which accepts only pointers with this tag.
 */
#include "solvers/r/run_storage.h"

#include <cmath>
#include <cstddef>

namespace {

// Marks the external pointers of run storage.
SEXP storage_tag() {
  static SEXP tag = Rf_install("duvrin_run_storage");
  return tag;
}

SEXP storage_matrix(SEXP storage) {
  if (TYPEOF(storage) != EXTPTRSXP ||
      R_ExternalPtrTag(storage) != storage_tag()) {
    return R_NilValue;
  }
  return R_ExternalPtrProtected(storage);
}

}  // namespace

SEXP new_run_storage(int ntimes, int neq) {
  SEXP values = PROTECT(Rf_allocMatrix(REALSXP, ntimes, neq));
  // The address stays null: the matrix sits in the protected slot, so it lives as long as the
  // pointer and needs no finaliser.
  SEXP storage = R_MakeExternalPtr(nullptr, storage_tag(), values);
  UNPROTECT(1);
  return storage;
}

RunOutput run_storage_output(SEXP storage, SEXP rows, int ntimes) {
  SEXP values = storage_matrix(storage);
  if (values == R_NilValue || TYPEOF(rows) != INTSXP ||
      XLENGTH(rows) != ntimes) {
    return RunOutput{nullptr, 0, nullptr};
  }
  const int nrow = Rf_nrows(values);
  const int* row = INTEGER(rows);
  for (int k = 0; k < ntimes; ++k) {
    if (row[k] >= nrow) return RunOutput{nullptr, 0, nullptr};
  }
  return RunOutput{REAL(values), static_cast<std::size_t>(nrow), row};
}

SEXP run_storage_values(SEXP storage) {
  SEXP values = storage_matrix(storage);
  if (values == R_NilValue) Rf_error("not the storage of a run");
  const int nrow = Rf_nrows(values);
  const int ncol = Rf_ncols(values);
  SEXP constant = PROTECT(Rf_allocVector(LGLSXP, ncol));
  for (int c = 0; c < ncol; ++c) {
    const double* column = REAL(values) + static_cast<std::size_t>(c) * nrow;
    bool same = nrow > 0;
    for (int r = 0; r < nrow && same; ++r) {
      // 0.0 == -0.0 holds, hence the sign test; NaN differs even from itself, so such a column
      // fails at row 0.
      same = column[r] == column[0] &&
             std::signbit(column[r]) == std::signbit(column[0]);
    }
    LOGICAL(constant)[c] = same;
  }
  const char* names[] = {"values", "constant", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, values);
  SET_VECTOR_ELT(out, 1, constant);
  UNPROTECT(2);
  return out;
}
