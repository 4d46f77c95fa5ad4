// One derivative evaluation, shared by the four variants. The variants differ
// in two switches: dynamic microalgae or not, and a well-mixed bottom-water box
// on top of the sediment or bottom water prescribed by the forcings.
//
// Transport assigns every derivative profile, and every later step only adds
// to it, so the order of the steps below is load-bearing. Each step receives
// the storage areas it reads and writes, those of the ModelStorage the
// evaluation is given: the library's global storage for the registered
// routines, which the host protocol fixes, or a column of its own. The passes
// over the layers take them as __restrict references: distinct areas never
// overlap, and saying so keeps those passes vectorised.
#include "host/drivers.h"

#include "biogeochem/budgets.h"
#include "biogeochem/prescribed_production.h"
#include "biogeochem/reactions.h"
#include "host/box.h"
#include "host/copies.h"
#include "host/deposition.h"
#include "host/rexit.h"
#include "microalgae/budgets.h"
#include "microalgae/dynamics.h"
#include "state/layout.h"
#include "state/output_copies.h"
#include "state/storage.h"
#include "transport/microalgal_solids.h"
#include "transport/solid_phase.h"
#include "transport/solids.h"
#include "transport/solutes.h"

namespace {

void require_output_room(const int* ip, int nout) {
  if (ip[0] < nout) rexit("nout not large enough", 21);
}

// What the sediment receives at its surface: the deposition and the forced
// bottom water, or with the box what settles from it and the box's solutes.
struct Surface {
  SolidInputs solids;
  MicroalgalInputs microalgae;
  BottomWater water;
};

template <bool kMicroalgae, bool kBox>
Surface surface(const double* y, const ParameterVector& par,
                const ForcingVector& forc, const BaseOutputs& out,
                const MicroalgalOutputs& mpb) {
  if constexpr (kBox) {
    const BoxValues box = box_values(y, kLayoutOf<kMicroalgae, kBox>);
    return {base_settling(par, box), microalgal_settling(par, box),
            box_bottom_water(box)};
  } else {
    return {base_deposition(forc, out), microalgal_deposition(mpb),
            forced_bottom_water(forc)};
  }
}

template <bool kMicroalgae, bool kBox>
void evaluate(const ModelStorage& storage, const double* y, double* ydot,
              double* yout) {
  const ParameterVector& par = storage.par;
  const ForcingVector& forc = storage.forc;
  CommonDuvrin& c = storage.c;
  CommonZortan& z = storage.z;
  BaseOutputs& out = storage.out;
  MicroalgalOutputs& mpb = storage.mpb;
  const DimDuvrin& dim = storage.dim;

  state_in<kMicroalgae, kBox>(y, c, z);
  split_deposition(forc, out);
  if constexpr (kMicroalgae) microalgal_input(par, mpb);
  const Surface top = surface<kMicroalgae, kBox>(y, par, forc, out, mpb);

  const SolidPhase solids = solid_phase(par, forc);
  transport_solids(solids, par, top.solids, c, out);
  if constexpr (kMicroalgae) {
    transport_microalgal_solids(solids, top.microalgae, z, c.flux, mpb);
  }
  transport_solutes(par, forc, top.water, c, out);

  base_reactions(par, forc, c, out);
  if constexpr (kMicroalgae) {
    microalgal_dynamics(par, forc, c, z, out, mpb);
    base_budgets(par, forc, c, out);
    microalgal_budgets(par, z, mpb, out);
  } else {
    prescribed_production(par, forc, dim, c, out);
    prescribed_production_budgets(par, out);
    base_budgets(par, forc, c, out);
  }

  copy_base_outputs(out, forc, yout);
  if constexpr (kMicroalgae) copy_microalgal_outputs(mpb, yout);
  if constexpr (kBox) {
    box_derivatives_out(par, forc, out, mpb,
                        box_values(y, kLayoutOf<kMicroalgae, kBox>),
                        kLayoutOf<kMicroalgae, kBox>, ydot);
  }
  derivatives_out<kMicroalgae, kBox>(c, z, ydot);
}

// The registered routines: the output-room check, then the evaluation of the
// global storage.
template <bool kMicroalgae, bool kBox>
void evaluate_global(const double* y, double* ydot, double* yout,
                     const int* ip) {
  require_output_room(ip, kMicroalgae ? kMicroalgalNout : kBaseNout);
  evaluate<kMicroalgae, kBox>(global_storage(), y, ydot, yout);
}

}  // namespace

void evaluate_variant(Variant variant, const ModelStorage& storage,
                      const double* y, double* ydot, double* yout) {
  switch (variant) {
    case Variant::kBrundexmodp:
      return evaluate<false, false>(storage, y, ydot, yout);
    case Variant::kBrundexmodbw:
      return evaluate<false, true>(storage, y, ydot, yout);
    case Variant::kZortanmodp:
      return evaluate<true, false>(storage, y, ydot, yout);
    case Variant::kZortanmodbw:
      return evaluate<true, true>(storage, y, ydot, yout);
  }
}

extern "C" void brundexmodp(int*, double*, double* y, double* ydot,
                            double* yout, int* ip) {
  evaluate_global<false, false>(y, ydot, yout, ip);
}

extern "C" void brundexmodbw(int*, double*, double* y, double* ydot,
                             double* yout, int* ip) {
  evaluate_global<false, true>(y, ydot, yout, ip);
}

extern "C" void zortanmodp(int*, double*, double* y, double* ydot, double* yout,
                           int* ip) {
  evaluate_global<true, false>(y, ydot, yout, ip);
}

extern "C" void zortanmodbw(int*, double*, double* y, double* ydot,
                            double* yout, int* ip) {
  evaluate_global<true, true>(y, ydot, yout, ip);
}
