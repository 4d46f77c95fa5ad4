// Reactions of the base sediment model: detritus decay and its three
// mineralisation pathways, nitrification, anammox, ODU oxidation and removal,
// and phosphorus binding. Adds the reaction terms to the twelve base
// derivative profiles, which hold the transport terms on entry.
#ifndef DUVRIN_BIOGEOCHEM_REACTIONS_H_
#define DUVRIN_BIOGEOCHEM_REACTIONS_H_

extern "C" void duvrinbiochem();

#endif  // DUVRIN_BIOGEOCHEM_REACTIONS_H_
