// Dynamic microphytobenthos: light and photosystem II, quota-regulated
// uptake, production, respiration, chlorophyll synthesis, exudation and
// mortality, and their coupling to the pore water and detritus.
#ifndef DUVRIN_MICROALGAE_DYNAMICS_H_
#define DUVRIN_MICROALGAE_DYNAMICS_H_

extern "C" void zortandynamic();

#endif  // DUVRIN_MICROALGAE_DYNAMICS_H_
