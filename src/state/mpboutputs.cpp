// Copy of the microalgal outputs into the host array, behind the base outputs
// and the forcings.
#include "state/mpboutputs.h"

#include <cstring>

extern "C" void getoutmpb(double* out) {
  std::memcpy(out + kBaseNout, &myoutmpb, sizeof(myoutmpb));
}
