// The bottom-water box: settling into the sediment and the box's derivatives.
#include "host/box.h"

#include "host/deposition.h"

// Zero-filling first leaves every species beyond layout.species at 0.
BoxValues box_values(const double* y, const StateLayout& layout) {
  BoxValues box = {};
  for (int k = 0; k < layout.species; ++k) box.of[k] = y[layout.boxvalue(k)];
  return box;
}

SolidInputs base_settling(const ParameterVector& par, const BoxValues& box) {
  return {par.detsettle * box.of[kFdet], par.detsettle * box.of[kSdet],
          par.fepsettle * box.of[kFep], par.capsettle * box.of[kCap]};
}

MicroalgalInputs microalgal_settling(const ParameterVector& par,
                                     const BoxValues& box) {
  return {par.mpbsettle * box.of[kMpbc], par.mpbsettle * box.of[kMpbn],
          par.mpbsettle * box.of[kChl], 0.0};
}

// The order must match BottomWater, with NO2 last as in forced_bottom_water; all values are
// doubles, so a swap would still compile.
BottomWater box_bottom_water(const BoxValues& box) {
  return {box.of[kO2],  box.of[kNo3], box.of[kNh3], box.of[kOdu],
          box.of[kPo4], box.of[kDic], box.of[kNo2]};
}

void box_derivatives_out(const ParameterVector& par, const ForcingVector& forc,
                         const BaseOutputs& out, const MicroalgalOutputs& mpb,
                         const BoxValues& box, const StateLayout& layout,
                         double* ydot) {
  // Entries assigned nowhere below stay 0, as do all solids when the box is inactive.
  double derivative[kAllSpecies] = {};
  const double height = forc.bwheight;
  // A height that is not a number also compares false, so nothing is divided by it.
  const bool active = height > 0.0;

  if (active) {
    auto solid = [&](int k, double input, double settling) {
      // Flux over depth gives a concentration rate: input 6, settling 2 and height 20 give 0.2
      // nmol cm-3 d-1.
      derivative[k] = (input - settling) / height;
    };
    // Reads fdetflux and sdetflux from out, so split_deposition must have run for this call.
    const SolidInputs input = base_deposition(forc, out);
    const SolidInputs settling = base_settling(par, box);
    solid(kFdet, input.fdet, settling.fdet);
    solid(kSdet, input.sdet, settling.sdet);
    solid(kFep, input.fep, settling.fep);
    solid(kCap, input.cap, settling.cap);
    if (layout.species == kAllSpecies) {
      const MicroalgalInputs mpbinput = microalgal_deposition(mpb);
      const MicroalgalInputs mpbsettling = microalgal_settling(par, box);
      solid(kMpbc, mpbinput.mpbc, mpbsettling.mpbc);
      solid(kMpbn, mpbinput.mpbn, mpbsettling.mpbn);
      solid(kChl, mpbinput.chl, mpbsettling.chl);
    }
  }

  auto solute = [&](int k, double forced, double surfflux) {
    // With forced 200, box 180 and bwexchrate 0.5 relaxation is 10; a surfflux of 40 into the
    // sediment over height 20 leaves 8.
    const double relaxation = (forced - box.of[k]) * par.bwexchrate;
    derivative[k] = active ? relaxation - surfflux / height : relaxation;
  };
  solute(kO2, forc.o2bw, out.o2flux);
  solute(kNo3, forc.no3bw, out.no3flux);
  solute(kNo2, forc.no2bw, out.no2flux);
  solute(kNh3, forc.nh3bw, out.nh3flux);
  solute(kOdu, forc.odubw, out.oduflux);
  solute(kPo4, forc.po4bw, out.po4flux);
  solute(kDic, forc.dicbw, out.dicflux);

  // Writes only the box positions of the variant's species; derivatives_out fills the layers.
  for (int k = 0; k < layout.species; ++k) {
    ydot[layout.boxvalue(k)] = derivative[k];
  }
}
