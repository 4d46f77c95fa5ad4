// Detritus decay and the three mineralisation pathways. Solid-phase decay is
// converted to pore-water volume by (1 - porosity) / porosity. Oxygen inhibits
// denitrification; oxygen and nitrate inhibit anoxic mineralisation.
#include "biogeochem/mineralisation.h"

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

void detritus_mineralisation() {
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  const CommonDuvrin& c = commonduvrin;
  BaseOutputs& out = myoutp;

  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.cprod[i] =
        ((c.fdet[i] * forc.rfdet + c.sdet[i] * forc.rsdet) * (1.0 - phi)) / phi;
  }
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.nprod[i] = (((c.fdet[i] * forc.rfdet) * par.fdetnc +
                     (c.sdet[i] * forc.rsdet) * par.sdetnc) *
                    (1.0 - phi)) /
                   phi;
  }
  for (int i = 0; i < kLayers; ++i) {
    const double phi = par.porosity[i];
    out.pprod[i] = (((c.fdet[i] * forc.rfdet) * par.fdetpc +
                     (c.sdet[i] * forc.rsdet) * par.sdetpc) *
                    (1.0 - phi)) /
                   phi;
  }
}

void mineralisation_pathways() {
  const ParameterVector& par = myparmsp;
  CommonDuvrin& c = commonduvrin;
  BaseOutputs& out = myoutp;

  for (int i = 0; i < kLayers; ++i) {
    c.oxicminlim[i] = c.o2[i] / (c.o2[i] + par.ksoxico2);
  }
  for (int i = 0; i < kLayers; ++i) {
    c.denitrilim[i] = ((1.0 - c.o2[i] / (c.o2[i] + par.indenito2)) * c.no3[i]) /
                      (c.no3[i] + par.ksdenitno3);
  }
  for (int i = 0; i < kLayers; ++i) {
    c.anoxiclim[i] = (1.0 - c.no3[i] / (c.no3[i] + par.inanoxno3)) *
                     (1.0 - c.o2[i] / (c.o2[i] + par.inanoxo2));
  }
  // The three pathways share cprod: normalised, the limitation terms sum to 1.
  double norm[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    norm[i] = 1.0 / ((c.oxicminlim[i] + c.denitrilim[i]) + c.anoxiclim[i]);
  }
  for (int i = 0; i < kLayers; ++i) {
    out.oxicmin[i] = (out.cprod[i] * c.oxicminlim[i]) * norm[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    out.denitrif[i] = (out.cprod[i] * c.denitrilim[i]) * norm[i];
  }
  for (int i = 0; i < kLayers; ++i) {
    out.anoxicmin[i] = (out.cprod[i] * c.anoxiclim[i]) * norm[i];
  }
}
