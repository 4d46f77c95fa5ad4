// Secondary redox reactions of the base model: two-step nitrification, anammox,
// oxidation of reduced substances (ODU) by the layer's own O2 and by the O2
// of the uppermost layer, and removal of ODU as a solid. Rates in
// nmol cm-3 d-1 of pore water. Steps of duvrinbiochem.
#ifndef DUVRIN_BIOGEOCHEM_NITROGEN_H_
#define DUVRIN_BIOGEOCHEM_NITROGEN_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// nitri1 (NH3 to NO2), nitri2 (NO2 to NO3) and anammox (NH3 with NO2).
void nitrification_and_anammox(const ParameterVector& __restrict par,
                               const CommonDuvrin& __restrict c,
                               BaseOutputs& __restrict out);

// oduox, ODU oxidised by the layer's own O2.
void odu_oxidation(const ParameterVector& __restrict par,
                   const CommonDuvrin& __restrict c,
                   BaseOutputs& __restrict out);

// oduremote and oduremotetot, ODU oxidised at depth by O2 of layer 1, and the
// share o2weight of that O2 demand taken from each layer. All zero when
// oduremoterate is not greater than 0.
void remote_odu_oxidation(const ParameterVector& __restrict par,
                          const CommonDuvrin& __restrict c,
                          BaseOutputs& __restrict out,
                          double (&__restrict o2weight)[kLayers]);

// oduprecip, ODU removed as a solid; must run before the rate factor.
void odu_removal(const ParameterVector& __restrict par,
                 const CommonDuvrin& __restrict c, BaseOutputs& __restrict out);

#endif  // DUVRIN_BIOGEOCHEM_NITROGEN_H_
