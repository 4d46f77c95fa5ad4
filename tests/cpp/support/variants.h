// The four variants as the host sees them: layout, output room and routine,
// and one derivative call through the registered routine.
#ifndef DUVRIN_TESTS_SUPPORT_VARIANTS_H_
#define DUVRIN_TESTS_SUPPORT_VARIANTS_H_

#include <cstdint>
#include <vector>

#include "host/drivers.h"
#include "support/site.h"

struct VariantInfo {
  StateLayout layout;
  int nout;
  void (*routine)(int*, double*, double*, double*, double*, int*);
  bool microalgae;
};

VariantInfo variant_info(Variant v);

// The site through the initialiser that belongs to the variant.
void load_site(Variant v);

std::vector<double> random_state(Variant v, std::uint64_t seed);

struct Evaluation {
  std::vector<double> ydot;
  std::vector<double> yout;
};

// One derivative call through the registered routine with nout = room.
Evaluation evaluate(Variant v, const std::vector<double>& y, int room = -1);

#endif  // DUVRIN_TESTS_SUPPORT_VARIANTS_H_
