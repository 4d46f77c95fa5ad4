// Stand-in for the R entry points the library calls: it records the
// registration (with the C-callable entries) and turns an R error into a C++
// exception carrying the message.
#include "support/rstub.h"

#include <R_ext/Error.h>
#include <R_ext/Rdynload.h>

#include <cstdarg>
#include <cstdio>

RStub rstub;

extern "C" {

int R_registerRoutines(DllInfo* info, const R_CMethodDef* const croutines,
                       const R_CallMethodDef* const callroutines,
                       const R_FortranMethodDef* const fortranroutines,
                       const R_ExternalMethodDef* const externalroutines) {
  ++rstub.registrations;
  rstub.dll = info;
  rstub.c = croutines;
  rstub.call = callroutines;
  rstub.fortran = fortranroutines;
  rstub.external = externalroutines;
  return 1;
}

Rboolean R_useDynamicSymbols(DllInfo* info, Rboolean value) {
  rstub.dynamic_dll = info;
  rstub.dynamic = value;
  return TRUE;
}

void R_RegisterCCallable(const char* package, const char* name, DL_FUNC f) {
  rstub.callables.push_back({package, name, f});
}

void Rf_error(const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  throw RError(message);
}

}  // extern "C"
