// Host protocol of the compiled model. The fill routines are plain function
// pointers without context, so the values to hand over are reached through
// one file-scope slot, set just before each initialiser call.
#include "newton/model_host.h"

namespace {

struct Handover {
  const double* values = nullptr;
  int count = 0;
  bool matched = false;
  double* storage = nullptr;
};

Handover handover;

void fill(int* n, double* storage) {
  handover.matched = (*n == handover.count);
  if (!handover.matched) return;
  for (int i = 0; i < handover.count; ++i) storage[i] = handover.values[i];
}

void locate(int* n, double* storage) {
  handover.matched = (*n == handover.count);
  if (handover.matched) handover.storage = storage;
}

bool hand_over(InitRoutine init, const double* values, int count) {
  handover = Handover{values, count, false};
  init(&fill);
  return handover.matched;
}

}  // namespace

ModelHost::ModelHost(DerivativeRoutine derivs, InitRoutine initparms,
                     InitRoutine initforcs, int neq, int nout)
    : derivs_(derivs),
      initparms_(initparms),
      initforcs_(initforcs),
      neq_(neq),
      y_(neq),
      yout_(nout > 0 ? nout : 1),
      ip_{nout, nout, 3} {}

bool ModelHost::initialise(const double* parms, int nparms, const double* forcs,
                           int nforcs) {
  return hand_over(initparms_, parms, nparms) &&
         hand_over(initforcs_, forcs, nforcs);
}

double* ModelHost::forcing_storage(int nforcs) {
  handover = Handover{nullptr, nforcs, false, nullptr};
  initforcs_(&locate);
  return handover.matched ? handover.storage : nullptr;
}

void ModelHost::derivatives(double t, const double* y, double* ydot) {
  // The routine takes non-const pointers; it is given a copy of the state.
  for (int i = 0; i < neq_; ++i) y_[i] = y[i];
  int neq = neq_;
  derivs_(&neq, &t, y_.data(), ydot, yout_.data(), ip_);
  ++evaluations_;
}
