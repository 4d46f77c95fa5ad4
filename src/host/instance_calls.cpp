// The C table of the model instances. Nothing here throws into the caller:
// allocation failures give a null instance.
#include "host/instance_calls.h"

#include <new>

#include "host/instance.h"

// Puts ModelInstance behind plain C functions that callers reach through one constant table. The
// handle is opaque to them and wraps a single model: create allocates it, the functions between
// forward to the model, and destroy ends it along with the pointer that forcings gave out.
struct DuvrinInstance {
  ModelInstance model;
};

namespace {

DuvrinInstance* create(int variant) {
  // Relies on the enumerators running from 0 with kZortanmodbw last: 3 passes, 4 and -1 give null.
  if (variant < 0 || variant > static_cast<int>(Variant::kZortanmodbw)) {
    return nullptr;
  }
  try {
    // Both the handle and its Column are allocated here; if either allocation fails, nothing stays
    // allocated.
    return new DuvrinInstance{ModelInstance(static_cast<Variant>(variant))};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Deleting null does nothing, so the result of a failed create may be passed.
void destroy(DuvrinInstance* instance) { delete instance; }

int states(const DuvrinInstance* instance) { return instance->model.states(); }

int outputs(const DuvrinInstance* instance) {
  return instance->model.outputs();
}

int set_parameters(DuvrinInstance* instance, const double* values, int count) {
  return instance->model.set_parameters(values, count) ? 1 : 0;
}

int set_forcings(DuvrinInstance* instance, const double* values, int count) {
  return instance->model.set_forcings(values, count) ? 1 : 0;
}

double* forcings(DuvrinInstance* instance) {
  return instance->model.forcings();
}

void evaluate(DuvrinInstance* instance, const double* y, double* ydot,
              double* yout) {
  instance->model.evaluate(y, ydot, yout);
}

// Filled by position: set_parameters and set_forcings share a signature, so swapping them would
// still compile.
const DuvrinInstanceCalls kCalls = {DUVRIN_INSTANCE_CALLS_VERSION,
                                    create,
                                    destroy,
                                    states,
                                    outputs,
                                    set_parameters,
                                    set_forcings,
                                    forcings,
                                    evaluate,
                                    ModelInstance::kBytes};

}  // namespace

extern "C" const DuvrinInstanceCalls* duvrin_instance_calls(void) {
  return &kCalls;
}
