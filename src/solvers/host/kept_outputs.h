// A derivative routine for deSolve that keeps only some outputs of the
// model (a run keeps none: it computes them from its states when read): it
// calls the model with room for all of its outputs and hands deSolve the
// chosen ones. It also sees the solver's time at every evaluation, from
// which a long run reports its progress.
#ifndef DUVRIN_SOLVERS_HOST_KEPT_OUTPUTS_H_
#define DUVRIN_SOLVERS_HOST_KEPT_OUTPUTS_H_

#include <Rinternals.h>

#include <vector>

#include "solvers/host/model_host.h"

// Sets the model routines and the 0-based positions of the outputs to keep.
void keep_outputs(DerivativeRoutine derivs, InitRoutine initparms,
                  InitRoutine initforcs, int nout, std::vector<int> kept);

// While a run is integrated, calls the R function `reporter` with the time
// the solver has reached, at most once every `interval` seconds of wall
// time. R_NilValue stops the calls.
void watch_progress(SEXP reporter, double interval);
// Hands the time a run has reached to the watching reporter, if any (at most
// once per interval).
void watched_time(double t);

extern "C" {
void kept_model(int* neq, double* t, double* y, double* ydot, double* yout,
                int* ip);
void kept_init(FillRoutine fill);
void kept_initforc(FillRoutine fill);
}

#endif  // DUVRIN_SOLVERS_HOST_KEPT_OUTPUTS_H_
