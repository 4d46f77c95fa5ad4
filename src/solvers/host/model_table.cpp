/*
 * Evaluates the compiled model at each row of a table of states and returns the chosen outputs
 * and, on request, the derivatives. Arguments are checked and the R results allocated first; then
 * a host takes the parameters, and each row's forcings are written into the model's storage just
 * before its evaluation. The host works on the model's global storage, so no other run may be
 * using the model meanwhile.
 */
#include "solvers/host/model_table.h"

#include <vector>

#include "solvers/host/model_host.h"
#include "solvers/host/native_routine.h"

extern "C" SEXP duvrin_model_table(SEXP derivs, SEXP initparms, SEXP initforcs,
                                   SEXP nout, SEXP parms, SEXP times,
                                   SEXP states, SEXP forcings, SEXP derivative,
                                   SEXP columns) {
  if (TYPEOF(parms) != REALSXP || TYPEOF(times) != REALSXP ||
      TYPEOF(states) != REALSXP || TYPEOF(forcings) != REALSXP ||
      TYPEOF(columns) != INTSXP || !Rf_isMatrix(states) ||
      !Rf_isMatrix(forcings) || Rf_nrows(states) != XLENGTH(times) ||
      Rf_nrows(forcings) != XLENGTH(times)) {
    Rf_error("duvrin_model_table: malformed arguments");
  }
  const int n = Rf_nrows(states);
  const int neq = Rf_ncols(states);
  const int nforc = Rf_ncols(forcings);
  const int outputs = Rf_asInteger(nout);
  const int kept = static_cast<int>(XLENGTH(columns));
  const int* positions = INTEGER(columns);
  // Checked once here, since the row loop uses the positions as indices without a test.
  for (int c = 0; c < kept; ++c) {
    if (positions[c] < 0 || positions[c] >= outputs) {
      Rf_error("duvrin_model_table: output position %d out of range",
               positions[c]);
    }
  }
  // NA counts as no; the list's first element then stays NULL.
  const bool with_derivative = Rf_asLogical(derivative) == TRUE;
  const char* names[] = {"derivative", "outputs", ""};
  SEXP table = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP d = R_NilValue;
  if (with_derivative) {
    d = Rf_allocMatrix(REALSXP, n, neq);
    SET_VECTOR_ELT(table, 0, d);
  }
  SEXP o = Rf_allocMatrix(REALSXP, n, kept);
  SET_VECTOR_ELT(table, 1, o);
  // Without rows there is no first row of forcings to initialise the model with, so the empty
  // matrices are returned as they are.
  if (n == 0) {
    UNPROTECT(1);
    return table;
  }
  bool handed_over = false;
  {
    // Scoped so that the host's storage is released before an R error.
    ModelHost host(native_routine<DerivativeRoutine>(derivs, "derivs"),
                   native_routine<InitRoutine>(initparms, "initfunc"),
                   native_routine<InitRoutine>(initforcs, "initforc"), neq,
                   outputs);
    // Consecutive elements of a column of an R matrix are rows k and k + 1.
    const double* f = REAL(forcings);
    const double* s = REAL(states);
    std::vector<double> forcing_row(nforc);
    // Column j starts at f[j * n], so this gathers the first row.
    for (int j = 0; j < nforc; ++j) forcing_row[j] = f[j * n];
    double* storage = nullptr;
    if (host.initialise(REAL(parms), static_cast<int>(XLENGTH(parms)),
                        forcing_row.data(), nforc)) {
      storage = host.forcing_storage(nforc);
    }
    // Still null when the model refused the number of parameters or forcings; the loop is then
    // skipped.
    handed_over = storage != nullptr;
    std::vector<double> y(neq);
    std::vector<double> ydot(neq);
    for (int k = 0; handed_over && k < n; ++k) {
      // Writing to the model's own storage is enough for the next evaluation, so the parameters
      // are handed over only once.
      for (int j = 0; j < nforc; ++j) storage[j] = f[k + j * n];
      // For n = 3, state 2 of row 1 is s[1 + 2 * 3] = s[7].
      for (int i = 0; i < neq; ++i) y[i] = s[k + i * n];
      host.derivatives(REAL(times)[k], y.data(), ydot.data());
      if (with_derivative) {
        for (int i = 0; i < neq; ++i) REAL(d)[k + i * n] = ydot[i];
      }
      const std::vector<double>& yout = host.outputs();
      for (int c = 0; c < kept; ++c) {
        REAL(o)[k + c * static_cast<R_xlen_t>(n)] = yout[positions[c]];
      }
    }
  }
  if (!handed_over) {
    Rf_error(
        "duvrin_model_table: the model expects other numbers of parameters "
        "or forcings");
  }
  UNPROTECT(1);
  return table;
}
