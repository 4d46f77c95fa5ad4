// Losses of the microalgae: EPS exudation, mortality (raised where O2 is
// lacking), the N and chlorophyll lost with respiration when the N:C or Chl:C
// approaches its maximum, EPS degradation, and the partition of dead cells
// into fast detritus (at the detritus N:C) and the excess released as DIC or
// NH3 with PO4.
//
// Rates are per volume of solids, except the releases mpbmortdic, mpbnh3rel
// and mpbpo4rel, which are per volume of pore water.
#ifndef DUVRIN_MICROALGAE_LOSSES_H_
#define DUVRIN_MICROALGAE_LOSSES_H_

#include "microalgae/scratch.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// epsexud from production per volume of solids.
void exudation(const ParameterVector& __restrict par,
               const BaseOutputs& __restrict base,
               MicroalgalOutputs& __restrict out);

// mpbcmort, mpbnmort, chlmort.
void mortality(const ParameterVector& __restrict par,
               const CommonDuvrin& __restrict c,
               const CommonZortan& __restrict z,
               MicroalgalOutputs& __restrict out);

// s.nresploss and s.chlresploss from s.respspecific.
void respiration_losses(const ParameterVector& __restrict par,
                        const CommonZortan& __restrict z,
                        const MicroalgalOutputs& __restrict out,
                        Scratch& __restrict s);

// mpbresp, respiration per volume of solids.
void respiration_per_solids(const CommonZortan& __restrict z,
                            const Scratch& __restrict s,
                            MicroalgalOutputs& __restrict out);

// epsdeg.
void eps_degradation(const ParameterVector& __restrict par,
                     const CommonZortan& __restrict z,
                     MicroalgalOutputs& __restrict out);

// mpbmortdet, mpbmortdic, mpbnh3rel, mpbpo4rel.
void mortality_partition(const ParameterVector& __restrict par,
                         const Scratch& __restrict s,
                         MicroalgalOutputs& __restrict out);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_LOSSES_H_
