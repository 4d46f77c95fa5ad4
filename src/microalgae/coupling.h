// The microalgal rates applied to the derivatives: gains and losses of the
// microalgal pools, then the same rates carried to pore water and passed to
// fast detritus, O2, NH3, NO3, DIC and PO4 with opposite sign. Every term
// appears once as a loss and once as a gain, so carbon and nitrogen are
// conserved.
#ifndef DUVRIN_MICROALGAE_COUPLING_H_
#define DUVRIN_MICROALGAE_COUPLING_H_

#include "microalgae/scratch.h"

namespace microalgae {

// Adds to dmpbc, dmpbn, dchl and deps (which hold the transport terms).
void microalgal_derivatives(const Scratch& __restrict s);

// Uptake and production per volume of pore water, the O2 used by respiration
// and the O2 production mpbprod.
void porewater_rates(const Scratch& __restrict s);

// Adds to dfdet, do2, dnh3, dno3, ddic and dpo4.
void base_model_coupling(const Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_COUPLING_H_
