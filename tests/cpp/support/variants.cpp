// The four registered derivative routines behind one test interface.
#include "support/variants.h"

#include "host/drivers.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"

// Maps each variant to its layout, output count, registered routine and microalgae flag, and lets
// the other helpers work from that one entry. evaluate sizes its result vectors from it and calls
// the routine once on a copy of the state.
VariantInfo variant_info(Variant v) {
  switch (v) {
    case Variant::kBrundexmodp:
      return {kBrundexmodpLayout, kBaseNout, &brundexmodp, false};
    case Variant::kBrundexmodbw:
      return {kBrundexmodbwLayout, kBaseNout, &brundexmodbw, false};
    case Variant::kZortanmodp:
      return {kZortanmodpLayout, kMicroalgalNout, &zortanmodp, true};
    case Variant::kZortanmodbw:
      break;
  }
  return {kZortanmodbwLayout, kMicroalgalNout, &zortanmodbw, true};
}

std::vector<double> random_state(Variant v, std::uint64_t seed) {
  return random_state(variant_info(v).layout, seed);
}

void load_site(Variant v) { load_site(variant_info(v).microalgae); }

Evaluation evaluate(Variant v, const std::vector<double>& y, int room) {
  const VariantInfo info = variant_info(v);
  Evaluation e{std::vector<double>(info.layout.size()),
               std::vector<double>(info.nout)};
  std::vector<double> state = y;
  int neq = info.layout.size();
  double t = 0;
  // The first entry tells the routine its output room; a negative room means the variant's full
  // count. yout keeps info.nout elements either way.
  int ip[3] = {room < 0 ? info.nout : room, 0, 0};
  info.routine(&neq, &t, state.data(), e.ydot.data(), e.yout.data(), ip);
  return e;
}
