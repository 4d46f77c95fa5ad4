// The storage of one model column: the parameter and forcing vectors, the
// state, derivative and scratch profiles, and the output vectors that one
// evaluation reads and writes. A ModelStorage names these areas; an
// evaluation is given one and touches nothing else, except the all-zero
// profile myzero, which it only reads.
//
// The registered routines evaluate the library's global areas, as the host
// protocol fixes them (global_storage()). A Column holds areas of its own,
// so that columns evaluated on different threads share nothing.
#ifndef DUVRIN_STATE_STORAGE_H_
#define DUVRIN_STATE_STORAGE_H_

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

struct ModelStorage {
  ParameterVector& par;
  ForcingVector& forc;
  BaseOutputs& out;
  MicroalgalOutputs& mpb;
  CommonDuvrin& c;
  CommonZortan& z;
  DimDuvrin& dim;
};

// The global areas of the registered routines and their initialisers.
inline ModelStorage global_storage() {
  return {myparmsp,     myforcsp,     myoutp,   myoutmpb,
          commonduvrin, commonzortan, dimduvrin};
}

// The areas of one column, all zero when made, as the global ones are at
// load.
struct Column {
  ParameterVector par{};
  ForcingVector forc{};
  BaseOutputs out{};
  MicroalgalOutputs mpb{};
  CommonDuvrin c{};
  CommonZortan z{};
  DimDuvrin dim{};

  ModelStorage storage() { return {par, forc, out, mpb, c, z, dim}; }
};

#endif  // DUVRIN_STATE_STORAGE_H_
