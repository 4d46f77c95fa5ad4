// Solid-phase transport of the base model; the TOC profile is taken from the
// state as handed in, before transport.
#include "transport/solids.h"

// Mass of carbon per mole as a percentage: 12 g mol-1 * 100 %.
constexpr double kCarbonPercentPerMole = 1200.0;
// From nmol to mol: the single-precision 1e-9 widened to double.
constexpr double kTocScale = static_cast<double>(1e-9f);
// Density of the solids, g cm-3.
constexpr double kSolidDensity = 2.5;

void transport_solids(const SolidPhase& phase,
                      const ParameterVector& __restrict par,
                      const SolidInputs& input, CommonDuvrin& __restrict c,
                      BaseOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    // nmol C cm-3 of solids to % of the dry weight of the solids.
    out.tocprof[i] =
        (((c.fdet[i] + c.sdet[i]) * kCarbonPercentPerMole) * kTocScale) /
            kSolidDensity +
        par.tocbackground;
  }

  phase.transport(c.fdet, input.fdet, c.dfdet, c.flux);
  out.fdetdeepflux = c.flux[kLayers];
  phase.transport(c.sdet, input.sdet, c.dsdet, c.flux);
  out.sdetdeepflux = c.flux[kLayers];
  phase.transport(c.fep, input.fep, c.dfep, c.flux);
  out.fepdeepflux = c.flux[kLayers];
  phase.transport(c.cap, input.cap, c.dcap, c.flux);
  out.capdeepflux = c.flux[kLayers];
  phase.transport(c.pads, 0.0, c.dpads, c.flux);
}

extern "C" void duvrintransolid(const double& fdetup, const double& sdetup,
                                const double& fepup, const double& capup) {
  transport_solids(solid_phase(myparmsp, myforcsp), myparmsp,
                   {fdetup, sdetup, fepup, capup}, commonduvrin, myoutp);
}
