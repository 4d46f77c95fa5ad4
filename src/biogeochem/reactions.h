// Reactions of the base sediment model: detritus decay and its three
// mineralisation pathways, nitrification, anammox, ODU oxidation and removal,
// and phosphorus binding. Adds the reaction terms to the twelve base
// derivative profiles, which hold the transport terms on entry.
#ifndef DUVRIN_BIOGEOCHEM_REACTIONS_H_
#define DUVRIN_BIOGEOCHEM_REACTIONS_H_

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// Writes the rate profiles and limitation terms and adds the reaction terms
// to the derivatives of c.
void base_reactions(const ParameterVector& par, const ForcingVector& forc,
                    CommonDuvrin& c, BaseOutputs& out);

// base_reactions on the global storage.
extern "C" void duvrinbiochem();

#endif  // DUVRIN_BIOGEOCHEM_REACTIONS_H_
