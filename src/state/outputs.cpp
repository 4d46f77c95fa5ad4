// Copy of the base outputs and the forcings of this call into the host array.
#include "state/outputs.h"

#include <cstring>

extern "C" void getoutp(double* yout) {
  std::memcpy(yout, &myoutp, sizeof(myoutp));
  std::memcpy(yout + kBaseOutputCount, &myforcsp, sizeof(myforcsp));
}
