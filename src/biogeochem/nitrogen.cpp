// Nitrification, anammox and the oxidation and removal of ODU. Both
// nitrification steps share the O2 half-saturation ksnitrio2, both ODU
// oxidations ksoduoxo2. The remote oxidation removes ODU at depth along
// remoteprof, limited by the O2 of layer 1, and takes its O2 (one mole per
// mole of ODU) from every layer in proportion to the O2 the layer holds.
#include "biogeochem/nitrogen.h"

void nitrification_and_anammox(const ParameterVector& __restrict par,
                               const CommonDuvrin& __restrict c,
                               BaseOutputs& __restrict out) {
  // The three rates in one pass over the layers, each with its own formula.
  for (int i = 0; i < kLayers; ++i) {
    out.nitri1[i] =
        ((c.nh3[i] * par.nitri1rate) * c.o2[i]) / (c.o2[i] + par.ksnitrio2);
    out.nitri2[i] =
        ((c.no2[i] * par.nitri2rate) * c.o2[i]) / (c.o2[i] + par.ksnitrio2);
    out.anammox[i] = ((c.nh3[i] * par.anammoxrate) * c.no2[i]) /
                     (c.no2[i] + par.ksanammoxno2);
  }
}

void odu_oxidation(const ParameterVector& __restrict par,
                   const CommonDuvrin& __restrict c,
                   BaseOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.oduox[i] =
        ((c.odu[i] * par.oduoxrate) * c.o2[i]) / (c.o2[i] + par.ksoduoxo2);
  }
}

void remote_odu_oxidation(const ParameterVector& __restrict par,
                          const CommonDuvrin& __restrict c,
                          BaseOutputs& __restrict out,
                          double (&__restrict o2weight)[kLayers]) {
  out.oduremotetot = 0.0;
  if (!(par.oduremoterate > 0.0)) {
    for (int i = 0; i < kLayers; ++i) {
      out.oduremote[i] = 0.0;
      o2weight[i] = 0.0;
    }
    return;
  }

  const double o2top = c.o2[0];
  for (int i = 0; i < kLayers; ++i) {
    out.oduremote[i] =
        (((c.odu[i] * par.oduremoterate) * o2top) / (par.ksoduoxo2 + o2top)) *
        par.remoteprof[i];
  }
  double o2inventory = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    o2weight[i] = (c.o2[i] * par.porosity[i]) * par.dx[i];
    o2inventory = o2inventory + o2weight[i];
    out.oduremotetot =
        out.oduremotetot + (out.oduremote[i] * par.porosity[i]) * par.dx[i];
  }
  // An O2 inventory of 0 (no O2 in the column) leaves nothing to share the
  // demand by: every weight would be 0/0 and every O2 derivative not a
  // number, which stops the solver. The weights are taken as 0 then; without
  // O2 in layer 1 there is no demand to take anyway.
  if (o2inventory == 0.0) {
    for (int i = 0; i < kLayers; ++i) o2weight[i] = 0.0;
    return;
  }
  for (int i = 0; i < kLayers; ++i) o2weight[i] = o2weight[i] / o2inventory;
}

void odu_removal(const ParameterVector& __restrict par,
                 const CommonDuvrin& __restrict c,
                 BaseOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.oduprecip[i] =
        out.anoxicmin[i] * par.oduprecipfrac + c.odu[i] * par.oduprecipconst;
  }
}
