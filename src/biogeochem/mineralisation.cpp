// Detritus decay and the three mineralisation pathways. Solid-phase decay is
// converted to pore-water volume by (1 - porosity) / porosity. Oxygen inhibits
// denitrification; oxygen and nitrate inhibit anoxic mineralisation.
#include "biogeochem/mineralisation.h"

void detritus_mineralisation(const ParameterVector& __restrict par,
                             const ForcingVector& __restrict forc,
                             const CommonDuvrin& __restrict c,
                             BaseOutputs& __restrict out) {
  // The three products in one pass over the layers, each with its own
  // formula: the decay terms are read once.
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.cprod[i] =
        ((c.fdet[i] * forc.rfdet + c.sdet[i] * forc.rsdet) * (1.0 - phi)) / phi;
    out.nprod[i] = (((c.fdet[i] * forc.rfdet) * par.fdetnc +
                     (c.sdet[i] * forc.rsdet) * par.sdetnc) *
                    (1.0 - phi)) /
                   phi;
    out.pprod[i] = (((c.fdet[i] * forc.rfdet) * par.fdetpc +
                     (c.sdet[i] * forc.rsdet) * par.sdetpc) *
                    (1.0 - phi)) /
                   phi;
  }
}

void mineralisation_pathways(const ParameterVector& __restrict par,
                             CommonDuvrin& __restrict c,
                             BaseOutputs& __restrict out) {
  // Limitation terms and pathways in one pass over the layers; every value
  // keeps its formula.
  for (int i = 0; i < kLayers; ++i) {
    c.oxicminlim[i] = c.o2[i] / (c.o2[i] + par.ksoxico2);
    c.denitrilim[i] = ((1.0 - c.o2[i] / (c.o2[i] + par.indenito2)) * c.no3[i]) /
                      (c.no3[i] + par.ksdenitno3);
    c.anoxiclim[i] = (1.0 - c.no3[i] / (c.no3[i] + par.inanoxno3)) *
                     (1.0 - c.o2[i] / (c.o2[i] + par.inanoxo2));
    // The three pathways share cprod: normalised, the limitation terms sum
    // to 1.
    const double norm =
        1.0 / ((c.oxicminlim[i] + c.denitrilim[i]) + c.anoxiclim[i]);
    out.oxicmin[i] = (out.cprod[i] * c.oxicminlim[i]) * norm;
    out.denitrif[i] = (out.cprod[i] * c.denitrilim[i]) * norm;
    out.anoxicmin[i] = (out.cprod[i] * c.anoxiclim[i]) * norm;
  }
}
