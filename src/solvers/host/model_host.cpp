// Hosts of the compiled model. For the protocol, the fill routines are plain
// function pointers without context, so the values to hand over are reached
// through one file-scope slot, set just before each initialiser call (the
// protocol serves one host at a time anyway). Instances need no slot.
#include "solvers/host/model_host.h"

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

ModelHost::ModelHost(const DuvrinInstanceCalls* calls, int variant, int neq,
                     int nout)
    : calls_(calls),
      instance_(calls->create(variant)),
      neq_(neq),
      yout_(nout > 0 ? nout : 1),
      ip_{nout, nout, 3} {
  valid_ = instance_ != nullptr && calls_->states(instance_) == neq &&
           calls_->outputs(instance_) <= nout;
}

ModelHost::~ModelHost() {
  if (instance_ != nullptr) calls_->destroy(instance_);
}

bool ModelHost::initialise(const double* parms, int nparms, const double* forcs,
                           int nforcs) {
  if (calls_ != nullptr) {
    if (calls_->set_parameters(instance_, parms, nparms) == 0 ||
        calls_->set_forcings(instance_, forcs, nforcs) == 0) {
      return false;
    }
    instance_forcings_ = nforcs;
    return true;
  }
  return hand_over(initparms_, parms, nparms) &&
         hand_over(initforcs_, forcs, nforcs);
}

double* ModelHost::forcing_storage(int nforcs) {
  if (calls_ != nullptr) {
    return nforcs == instance_forcings_ ? calls_->forcings(instance_) : nullptr;
  }
  handover = Handover{nullptr, nforcs, false, nullptr};
  initforcs_(&locate);
  return handover.matched ? handover.storage : nullptr;
}

void ModelHost::derivatives(double t, const double* y, double* ydot) {
  ++evaluations_;
  if (calls_ != nullptr) {
    calls_->evaluate(instance_, y, ydot, yout_.data());
    return;
  }
  // The routine takes non-const pointers; it is given a copy of the state.
  for (int i = 0; i < neq_; ++i) y_[i] = y[i];
  int neq = neq_;
  derivs_(&neq, &t, y_.data(), ydot, yout_.data(), ip_);
}
