// Model and forcing initialisers: each hands the host one storage area and its
// length through the host's fill routine.
#ifndef DUVRIN_HOST_INITIALISERS_H_
#define DUVRIN_HOST_INITIALISERS_H_

// The host routine that writes *n values into the array.
using FillRoutine = void (*)(int* n, double* storage);

extern "C" {
// Base model: clears myzero, fills the parameters, then sets mpbdynamic = 0.
void initbrundexp(FillRoutine fill);
// Dynamic microalgae: as initbrundexp, then sets mpbdynamic = 1.
void initzortanp(FillRoutine fill);
// Forcings: fills the forcing vector and nothing else.
void initforcp(FillRoutine fill);
}

#endif  // DUVRIN_HOST_INITIALISERS_H_
