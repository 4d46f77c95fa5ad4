// Mineralisation of the base model: first-order decay of fast and slow
// detritus releases carbon, nitrogen and phosphorus into the pore water, and
// the carbon mineralised is shared by oxic mineralisation, denitrification
// (NO3 as oxidant) and anoxic mineralisation (reduced products counted as
// ODU) in proportion to their limitation terms. Rates in nmol cm-3 d-1 of
// pore water. Steps of duvrinbiochem.
#ifndef DUVRIN_BIOGEOCHEM_MINERALISATION_H_
#define DUVRIN_BIOGEOCHEM_MINERALISATION_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// cprod, nprod and pprod from the decay of both detritus fractions.
void detritus_mineralisation(const ParameterVector& __restrict par,
                             const ForcingVector& __restrict forc,
                             const CommonDuvrin& __restrict c,
                             BaseOutputs& __restrict out);

// oxicminlim, denitrilim, anoxiclim of c and the split of cprod over oxicmin,
// denitrif and anoxicmin.
void mineralisation_pathways(const ParameterVector& __restrict par,
                             CommonDuvrin& __restrict c,
                             BaseOutputs& __restrict out);

#endif  // DUVRIN_BIOGEOCHEM_MINERALISATION_H_
