// The well-mixed box of bottom water of the dynamic bottom-water variants,
// bwheight (cm) deep, whose value of each species comes first in the
// species' block of y. Deposition enters the box and settles from it into
// the sediment; the box solutes are the sediment's upper boundary and relax
// towards the forced bottom water at bwexchrate while losing what the
// sediment takes up. A box of height 0 or less keeps its solids and only
// relaxes its solutes.
#ifndef DUVRIN_HOST_BOX_H_
#define DUVRIN_HOST_BOX_H_

#include "state/layout.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "transport/microalgal_solids.h"
#include "transport/solids.h"
#include "transport/solutes.h"

// The box value of every species of the variant (zero for the others),
// nmol cm-3 (chlorophyll ng Chl cm-3).
struct BoxValues {
  double of[kAllSpecies];
};

BoxValues box_values(const double* y, const StateLayout& layout);

// Settling from the box into the sediment, nmol cm-2 d-1: detritus at
// detsettle, Fe- and Ca-bound P at fepsettle and capsettle, microalgae at
// mpbsettle; adsorbed P and EPS do not settle.
SolidInputs base_settling(const ParameterVector& par, const BoxValues& box);
MicroalgalInputs microalgal_settling(const ParameterVector& par,
                                     const BoxValues& box);

// The box solutes as the sediment's bottom water.
BottomWater box_bottom_water(const BoxValues& box);

// The derivatives of the box values into their positions of ydot, from the
// deposition, the settling and the surface fluxes of this call: input less
// settling over bwheight for the solids, relaxation less the surface flux
// over bwheight for the solutes, zero for adsorbed P, EPS and PSII.
void box_derivatives_out(const ParameterVector& par, const ForcingVector& forc,
                         const BaseOutputs& out, const MicroalgalOutputs& mpb,
                         const BoxValues& box, const StateLayout& layout,
                         double* ydot);

#endif  // DUVRIN_HOST_BOX_H_
