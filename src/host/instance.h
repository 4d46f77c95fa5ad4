// Model instances: columns of the model with storage of their own, beside the
// registered routines and their global storage. An instance is made for one
// variant, given its parameters and forcings, and evaluated as often as
// wanted; instances share nothing, so different instances may be evaluated
// on different threads at the same time. One instance serves one thread at a
// time. Its results are those of the variant's registered routine after its
// initialiser, bit for bit.
#ifndef DUVRIN_HOST_INSTANCE_H_
#define DUVRIN_HOST_INSTANCE_H_

#include <memory>

#include "host/drivers.h"
#include "state/storage.h"

class ModelInstance {
 public:
  // The parameters and forcings are zero, as the global storage is at load;
  // the microalgal switch mpbdynamic is that of the variant's initialiser.
  explicit ModelInstance(Variant variant);

  Variant variant() const { return variant_; }
  // Values of the variant's state and derivative vectors.
  int states() const;
  // Values an evaluation writes into yout.
  int outputs() const;

  // Copies the parameter vector (kParameterCount values) or the forcing
  // vector (kForcingCount values); false, and nothing copied, for another
  // count.
  bool set_parameters(const double* values, int count);
  bool set_forcings(const double* values, int count);
  // The forcing vector itself, for a host that rewrites it before each
  // evaluation as it does the global one.
  double* forcings();

  // Derivatives at the state y into ydot and the outputs into yout (room for
  // outputs() values).
  void evaluate(const double* y, double* ydot, double* yout);

  // Bytes of one instance.
  static constexpr long kBytes = sizeof(Column);

 private:
  Variant variant_;
  std::unique_ptr<Column> column_;
};

#endif  // DUVRIN_HOST_INSTANCE_H_
