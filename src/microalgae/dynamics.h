// Dynamic microphytobenthos: light and photosystem II, quota-regulated
// uptake, production, respiration, chlorophyll synthesis, exudation and
// mortality, and their coupling to the pore water and detritus.
#ifndef DUVRIN_MICROALGAE_DYNAMICS_H_
#define DUVRIN_MICROALGAE_DYNAMICS_H_

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

// Writes the microalgal rate profiles of base and out, assigns dpsiiin and
// adds the microalgal terms to the other derivatives of z and c.
void microalgal_dynamics(const ParameterVector& par, const ForcingVector& forc,
                         CommonDuvrin& c, CommonZortan& z, BaseOutputs& base,
                         MicroalgalOutputs& out);

// microalgal_dynamics on the global storage.
extern "C" void zortandynamic();

#endif  // DUVRIN_MICROALGAE_DYNAMICS_H_
