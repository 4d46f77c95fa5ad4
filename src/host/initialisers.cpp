// Initialisers. The counts live in read-only storage; the host only reads them.
#include "host/initialisers.h"

#include "state/parameters.h"
#include "state/profiles.h"

namespace {

// The host's fill routine writes straight into the global parameter and forcing structs, seen as
// flat arrays of doubles; the two model initialisers differ only in the flag they pass on.
const int kParameterCountStorage = kParameterCount;
const int kForcingCountStorage = kForcingCount;

void init_model(FillRoutine fill, int mpbdynamic) {
  for (int i = 0; i < kLayers; ++i) myzero[i] = 0.0;
  // Values land by position, so reordering the struct's fields reassigns them.
  fill(const_cast<int*>(&kParameterCountStorage),
       reinterpret_cast<double*>(&myparmsp));
  dimduvrin.mpbdynamic = mpbdynamic;
}

}  // namespace

extern "C" void initbrundexp(FillRoutine fill) { init_model(fill, 0); }

extern "C" void initzortanp(FillRoutine fill) { init_model(fill, 1); }

extern "C" void initforcp(FillRoutine fill) {
  fill(const_cast<int*>(&kForcingCountStorage),
       reinterpret_cast<double*>(&myforcsp));
}
