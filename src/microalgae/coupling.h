// The microalgal rates applied to the derivatives: gains and losses of the
// microalgal pools, then the same rates carried to pore water and passed to
// fast detritus, O2, NH3, NO3, DIC and PO4 with opposite sign. Every term
// appears once as a loss and once as a gain, so carbon and nitrogen are
// conserved.
#ifndef DUVRIN_MICROALGAE_COUPLING_H_
#define DUVRIN_MICROALGAE_COUPLING_H_

#include "microalgae/scratch.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// Adds to dmpbc, dmpbn, dchl and deps (which hold the transport terms).
void add_microalgal_terms(const BaseOutputs& __restrict base,
                          const MicroalgalOutputs& __restrict out,
                          const Scratch& __restrict s,
                          CommonZortan& __restrict z);

// Uptake (mpbno3upt, mpbnh3upt, mpbpo4upt) and production (mpbprod2) per
// volume of pore water, the O2 used by respiration (z.o2uptake) and the O2
// production mpbprod.
void porewater_rates(const CommonDuvrin& __restrict c,
                     const MicroalgalOutputs& __restrict out,
                     const Scratch& __restrict s, BaseOutputs& __restrict base,
                     CommonZortan& __restrict z);

// Adds to dfdet, do2, dnh3, dno3, ddic and dpo4.
void add_porewater_terms(const ParameterVector& __restrict par,
                         const BaseOutputs& __restrict base,
                         const MicroalgalOutputs& __restrict out,
                         const CommonZortan& __restrict z,
                         const Scratch& __restrict s,
                         CommonDuvrin& __restrict c);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_COUPLING_H_
