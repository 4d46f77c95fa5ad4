// What the R stand-in saw: the tables handed to R_registerRoutines, the
// dynamic-lookup switch, the C-callable entries, and R errors as exceptions.
#ifndef DUVRIN_TESTS_SUPPORT_RSTUB_H_
#define DUVRIN_TESTS_SUPPORT_RSTUB_H_

#include <R_ext/Rdynload.h>

#include <stdexcept>
#include <string>
#include <vector>

struct RError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RStub {
  int registrations = 0;
  DllInfo* dll = nullptr;
  const R_CMethodDef* c = nullptr;
  const R_CallMethodDef* call = nullptr;
  const R_FortranMethodDef* fortran = nullptr;
  const R_ExternalMethodDef* external = nullptr;
  DllInfo* dynamic_dll = nullptr;
  Rboolean dynamic = TRUE;
  struct Callable {
    std::string package, name;
    DL_FUNC address;
  };
  std::vector<Callable> callables;  // handed to R_RegisterCCallable
};

extern RStub rstub;

#endif  // DUVRIN_TESTS_SUPPORT_RSTUB_H_
