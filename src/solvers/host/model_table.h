// The model evaluated at the stored states of a run, one row per time.
//
// duvrin_model_table(derivs, initparms, initforcs, nout, parms, times,
//   states, forcings, derivative, columns) evaluates the derivative routine
//   at every row of times (n), states (n x neq) and forcings (n x nforc):
//   the parameters are handed over once, the forcings of each row are
//   written into the model's forcing storage before its evaluation. Returns
//   a list: derivative, the n x neq matrix of derivatives when `derivative`
//   is TRUE (else NULL), and outputs, the n x length(columns) matrix of the
//   outputs at the 0-based positions `columns`.
#ifndef DUVRIN_SOLVERS_HOST_MODEL_TABLE_H_
#define DUVRIN_SOLVERS_HOST_MODEL_TABLE_H_

#include <Rinternals.h>

extern "C" SEXP duvrin_model_table(SEXP derivs, SEXP initparms, SEXP initforcs,
                                   SEXP nout, SEXP parms, SEXP times,
                                   SEXP states, SEXP forcings, SEXP derivative,
                                   SEXP columns);

#endif  // DUVRIN_SOLVERS_HOST_MODEL_TABLE_H_
