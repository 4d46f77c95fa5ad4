// Copy of the base outputs and the forcings of this call into the host array.
#include <cstring>

#include "state/output_copies.h"

void copy_base_outputs(const BaseOutputs& out, const ForcingVector& forc,
                       double* yout) {
  std::memcpy(yout, &out, sizeof(out));
  std::memcpy(yout + kBaseOutputCount, &forc, sizeof(forc));
}

extern "C" void getoutp(double* yout) {
  copy_base_outputs(myoutp, myforcsp, yout);
}
