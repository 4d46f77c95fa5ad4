// Model instances: a Column of storage evaluated by the drivers' evaluation.
#include "host/instance.h"

#include <cstring>

#include "state/layout.h"

namespace {

// Runs one model variant on a heap-allocated Column of its own. The constructor sets the
// microalgal switch, the setters overwrite the parameter and forcing structs, and evaluate passes
// that storage to evaluate_variant. The variant is fixed at construction and decides both vector
// lengths, so callers size their arrays from states() and outputs().
bool microalgal(Variant variant) {
  return variant == Variant::kZortanmodp || variant == Variant::kZortanmodbw;
}

}  // namespace

ModelInstance::ModelInstance(Variant variant)
    : variant_(variant), column_(std::make_unique<Column>()) {
  column_->dim.mpbdynamic = microalgal(variant) ? 1 : 0;
}

int ModelInstance::states() const {
  switch (variant_) {
    case Variant::kBrundexmodp:
      return kBrundexmodpLayout.size();
    case Variant::kBrundexmodbw:
      return kBrundexmodbwLayout.size();
    case Variant::kZortanmodp:
      return kZortanmodpLayout.size();
    case Variant::kZortanmodbw:
      return kZortanmodbwLayout.size();
  }
  return 0;
}

int ModelInstance::outputs() const {
  return microalgal(variant_) ? kMicroalgalNout : kBaseNout;
}

bool ModelInstance::set_parameters(const double* values, int count) {
  if (count != kParameterCount) return false;
  // The count is in doubles but the copy in bytes, so the struct must stay exactly kParameterCount
  // doubles long.
  std::memcpy(&column_->par, values, sizeof(ParameterVector));
  return true;
}

bool ModelInstance::set_forcings(const double* values, int count) {
  if (count != kForcingCount) return false;
  std::memcpy(&column_->forc, values, sizeof(ForcingVector));
  return true;
}

double* ModelInstance::forcings() {
  // Points into the Column, so it is valid no longer than the instance.
  return reinterpret_cast<double*>(&column_->forc);
}

void ModelInstance::evaluate(const double* y, double* ydot, double* yout) {
  evaluate_variant(variant_, column_->storage(), y, ydot, yout);
}
