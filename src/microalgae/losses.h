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

namespace microalgae {

// myoutmpb.epsexud from production per volume of solids.
void exudation();

// myoutmpb.mpbcmort, mpbnmort, chlmort.
void mortality();

// s.nresploss and s.chlresploss from the specific mpbresp.
void respiration_losses(Scratch& __restrict s);

// mpbresp per volume of solids.
void respiration_per_solids();

// myoutmpb.epsdeg.
void eps_degradation();

// myoutmpb.mpbmortdet, mpbmortdic, mpbnh3rel, mpbpo4rel.
void mortality_partition(const Scratch& __restrict s);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_LOSSES_H_
