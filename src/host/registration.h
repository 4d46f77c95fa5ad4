// The library's entry point for R and its table of by-address routines.
#ifndef DUVRIN_HOST_REGISTRATION_H_
#define DUVRIN_HOST_REGISTRATION_H_

#include <R_ext/Rdynload.h>

// Seven routine entries and the terminating empty entry.
constexpr int kRegisteredRoutines = 7;

extern "C" {
extern const R_FortranMethodDef FEntries[kRegisteredRoutines + 1];
void R_init_DUVRIN(DllInfo* dll);
}

#endif  // DUVRIN_HOST_REGISTRATION_H_
