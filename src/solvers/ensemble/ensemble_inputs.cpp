/*
 * Turns R's description of the runs into checked C++ copies, from which a run's own values are
 * then written out. The constructors do the checking and may raise R errors; apply() and fill()
 * afterwards touch only copied data, so worker threads can call them. Tables with a row per run
 * keep R's column-major layout, where run k's entry of column j sits at k + j * runs.
 */
#include "solvers/ensemble/ensemble_inputs.h"

#include <R_ext/Rdynload.h>
#include <R_ext/Utils.h>

#include <algorithm>

const DuvrinInstanceCalls* instance_calls() {
  using Table = const DuvrinInstanceCalls* (*)();
  auto table = reinterpret_cast<Table>(
      R_GetCCallable("DUVRIN", "duvrin_instance_calls"));
  const DuvrinInstanceCalls* calls = table == nullptr ? nullptr : table();
  if (calls == nullptr || calls->version != DUVRIN_INSTANCE_CALLS_VERSION) {
    Rf_error("the model library DUVRIN offers no model instances of version %d",
             DUVRIN_INSTANCE_CALLS_VERSION);
  }
  return calls;
}

EnsembleShape ensemble_shape(SEXP dims) {
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) != 5 || INTEGER(dims)[2] <= 0) {
    Rf_error("malformed dims of an ensemble");
  }
  const int* d = INTEGER(dims);
  const bool box = d[3] != 0;
  // The box takes one block off the quotient: 33 states of 3 species give 11, so 10 with a box.
  // Integer division drops a remainder, hence the comparison of size() with d[0].
  const ColumnOrder order{d[2], d[0] / d[2] - (box ? 1 : 0), box};
  if (order.size() != d[0]) {
    Rf_error("%d states are not %d species blocks", d[0], d[2]);
  }
  return {d[0], d[1], d[4], order};
}

Replacements::Replacements(SEXP positions, SEXP values, int runs, int length,
                           const char* what)
    : runs_(runs) {
  if (TYPEOF(positions) != INTSXP || TYPEOF(values) != REALSXP ||
      XLENGTH(values) != XLENGTH(positions) * static_cast<R_xlen_t>(runs)) {
    Rf_error("malformed replacements of the %s", what);
  }
  positions_.assign(INTEGER(positions),
                    INTEGER(positions) + XLENGTH(positions));
  for (int p : positions_) {
    if (p < 0 || p >= length)
      Rf_error("a position of the %s out of range", what);
  }
  values_.assign(REAL(values), REAL(values) + XLENGTH(values));
}

// Leaves the other positions as they were, so the caller fills in the shared values. With 3 runs,
// run 1 takes its value for j = 2 from values_[7].
void Replacements::apply(int k, double* vector) const {
  for (std::size_t j = 0; j < positions_.size(); ++j) {
    vector[positions_[j]] = values_[k + j * static_cast<std::size_t>(runs_)];
  }
}

StartStates::StartStates(SEXP y0, int neq, int runs) : neq_(neq), runs_(runs) {
  SEXP shared = y0;
  if (TYPEOF(y0) == VECSXP) {
    if (XLENGTH(y0) != 3) Rf_error("malformed start states");
    shared = VECTOR_ELT(y0, 0);
    SEXP positions = VECTOR_ELT(y0, 1), values = VECTOR_ELT(y0, 2);
    if (TYPEOF(positions) != VECSXP || TYPEOF(values) != REALSXP ||
        XLENGTH(values) != XLENGTH(positions) * static_cast<R_xlen_t>(runs)) {
      Rf_error("malformed start states");
    }
    for (R_xlen_t j = 0; j < XLENGTH(positions); ++j) {
      SEXP at = VECTOR_ELT(positions, j);
      if (TYPEOF(at) != INTSXP) Rf_error("malformed start states");
      taking_.emplace_back(INTEGER(at), INTEGER(at) + XLENGTH(at));
      for (int p : taking_.back()) {
        if (p < 0 || p >= neq) Rf_error("malformed start states");
      }
    }
    values_.assign(REAL(values), REAL(values) + XLENGTH(values));
  }
  if (TYPEOF(shared) != REALSXP ||
      (XLENGTH(shared) != neq &&
       (!taking_.empty() ||
        XLENGTH(shared) != static_cast<R_xlen_t>(neq) * runs))) {
    Rf_error("malformed start states");
  }
  // The length tells the forms apart: with neq = 4 and 3 runs, 4 values are shared and 12 hold one
  // start per run.
  every_ = XLENGTH(shared) != neq;
  y0_.assign(REAL(shared), REAL(shared) + XLENGTH(shared));
}

void StartStates::fill(int k, double* y) const {
  const double* from =
      y0_.data() + (every_ ? static_cast<std::size_t>(k) * neq_ : 0);
  std::copy(from, from + neq_, y);
  for (std::size_t j = 0; j < taking_.size(); ++j) {
    const double value = values_[k + j * static_cast<std::size_t>(runs_)];
    for (int p : taking_[j]) y[p] = value;
  }
}

// A missing, zero or negative request gives one worker; 8 threads for 5 runs give 5.
int worker_count(SEXP threads, int runs) {
  const int asked = Rf_asInteger(threads);
  return std::max(1, std::min(asked == NA_INTEGER ? 1 : asked, runs));
}
