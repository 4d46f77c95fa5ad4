// The address behind a native symbol R passes in (getNativeSymbolInfo()'s
// $address), as the routine type the caller expects.
#ifndef DUVRIN_SOLVERS_HOST_NATIVE_ROUTINE_H_
#define DUVRIN_SOLVERS_HOST_NATIVE_ROUTINE_H_

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

template <typename Routine>
Routine native_routine(SEXP symbol, const char* what) {
  if (TYPEOF(symbol) != EXTPTRSXP)
    Rf_error("'%s' is not a native symbol", what);
  DL_FUNC address = R_ExternalPtrAddrFn(symbol);
  if (address == nullptr) Rf_error("'%s' has no address", what);
  return reinterpret_cast<Routine>(address);
}

#endif  // DUVRIN_SOLVERS_HOST_NATIVE_ROUTINE_H_
