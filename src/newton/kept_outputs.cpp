// The model behind kept_model is set by keep_outputs() before each run; deSolve
// calls one model at a time.
#include "newton/kept_outputs.h"

#include <R.h>

namespace {

struct Kept {
  DerivativeRoutine derivs = nullptr;
  InitRoutine initparms = nullptr;
  InitRoutine initforcs = nullptr;
  int nout = 0;
  std::vector<int> positions;
  std::vector<double> all;  // every output of the last evaluation
};

Kept kept;

}  // namespace

void keep_outputs(DerivativeRoutine derivs, InitRoutine initparms,
                  InitRoutine initforcs, int nout, std::vector<int> positions) {
  kept.derivs = derivs;
  kept.initparms = initparms;
  kept.initforcs = initforcs;
  kept.nout = nout;
  kept.positions = std::move(positions);
  kept.all.assign(nout > 0 ? nout : 1, 0.0);
}

extern "C" {

void kept_model(int* neq, double* t, double* y, double* ydot, double* yout,
                int* ip) {
  if (kept.derivs == nullptr) Rf_error("kept_model: no model set");
  if (ip[0] < static_cast<int>(kept.positions.size())) {
    Rf_error("kept_model: room for %d outputs, %d kept", ip[0],
             static_cast<int>(kept.positions.size()));
  }
  int full[3] = {kept.nout, kept.nout, 3};
  kept.derivs(neq, t, y, ydot, kept.all.data(), full);
  for (std::size_t k = 0; k < kept.positions.size(); ++k) {
    yout[k] = kept.all[kept.positions[k]];
  }
}

void kept_init(FillRoutine fill) { kept.initparms(fill); }

void kept_initforc(FillRoutine fill) { kept.initforcs(fill); }

}  // extern "C"
