// Microalgal production prescribed by light in the base model: linear in the
// light at the layer centre and nutrient limited; the carbon fixed goes to
// fast detritus, the nutrients come from the pore water.
#ifndef DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_
#define DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_

// Production and uptake profiles and their derivative terms.
extern "C" void zortansimple();
// Their depth integrals.
extern "C" void zortansimpleout();

#endif  // DUVRIN_BIOGEOCHEM_PRESCRIBED_PRODUCTION_H_
