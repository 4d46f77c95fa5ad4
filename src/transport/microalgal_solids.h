// Transport of the four transportable microalgal species (carbon, nitrogen,
// chlorophyll, EPS), exactly as the base solids: burial, bioturbation, an
// imposed surface flux and burial at the lower boundary. The inhibited PSII
// fraction is not transported.
#ifndef DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_
#define DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_

#include "state/dimensions.h"
#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/solid_phase.h"

// Surface fluxes of microalgal C, N, chlorophyll and EPS, nmol cm-2 d-1
// (chlorophyll ng Chl cm-2 d-1).
struct MicroalgalInputs {
  double mpbc, mpbn, chl, eps;
};

// Assigns dmpbc, dmpbn, dchl and deps of z and the four deep fluxes in out;
// flux is the kernel's scratch.
void transport_microalgal_solids(const SolidPhase& phase,
                                 const MicroalgalInputs& input,
                                 CommonZortan& __restrict z,
                                 double (&__restrict flux)[kInterfaces],
                                 MicroalgalOutputs& __restrict out);

// transport_microalgal_solids on the global storage, with the kernel's
// scratch of the base model.
extern "C" void zortantransolid(const double& mpbcup, const double& mpbnup,
                                const double& chlup, const double& epsup);

#endif  // DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_
