// Copies of the output storage into the host's output array.
#ifndef DUVRIN_STATE_OUTPUT_COPIES_H_
#define DUVRIN_STATE_OUTPUT_COPIES_H_

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"

// The base outputs and then the forcings of this call into
// yout[0 .. kBaseNout - 1].
void copy_base_outputs(const BaseOutputs& out, const ForcingVector& forc,
                       double* yout);

// The microalgal outputs into yout[kBaseNout .. kMicroalgalNout - 1].
void copy_microalgal_outputs(const MicroalgalOutputs& mpb, double* yout);

#endif  // DUVRIN_STATE_OUTPUT_COPIES_H_
