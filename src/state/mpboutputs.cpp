// Copy of the microalgal outputs into the host array, behind the base outputs
// and the forcings.
#include <cstring>

#include "state/output_copies.h"

void copy_microalgal_outputs(const MicroalgalOutputs& mpb, double* yout) {
  std::memcpy(yout + kBaseNout, &mpb, sizeof(mpb));
}

extern "C" void getoutmpb(double* out) {
  copy_microalgal_outputs(myoutmpb, out);
}
