// Mineralisation of the base model: first-order decay of fast and slow
// detritus releases carbon, nitrogen and phosphorus into the pore water, and
// the carbon mineralised is shared by oxic mineralisation, denitrification
// (NO3 as oxidant) and anoxic mineralisation (reduced products counted as
// ODU) in proportion to their limitation terms. Rates in nmol cm-3 d-1 of
// pore water. Steps of duvrinbiochem.
#ifndef DUVRIN_BIOGEOCHEM_MINERALISATION_H_
#define DUVRIN_BIOGEOCHEM_MINERALISATION_H_

// cprod, nprod and pprod from the decay of both detritus fractions.
void detritus_mineralisation();

// oxicminlim, denitrilim, anoxiclim and the split of cprod over oxicmin,
// denitrif and anoxicmin.
void mineralisation_pathways();

#endif  // DUVRIN_BIOGEOCHEM_MINERALISATION_H_
