// A derivative routine for deSolve that keeps only some outputs of the
// model: it calls the model with room for all of its outputs and hands
// deSolve the chosen ones, so that a long run stores and copies only those.
#ifndef DUVRIN_NEWTON_KEPT_OUTPUTS_H_
#define DUVRIN_NEWTON_KEPT_OUTPUTS_H_

#include <vector>

#include "newton/model_host.h"

// Sets the model routines and the 0-based positions of the outputs to keep.
void keep_outputs(DerivativeRoutine derivs, InitRoutine initparms,
                  InitRoutine initforcs, int nout, std::vector<int> kept);

extern "C" {
void kept_model(int* neq, double* t, double* y, double* ydot, double* yout,
                int* ip);
void kept_init(FillRoutine fill);
void kept_initforc(FillRoutine fill);
}

#endif  // DUVRIN_NEWTON_KEPT_OUTPUTS_H_
