// Transport of the four transportable microalgal species (carbon, nitrogen,
// chlorophyll, EPS), exactly as the base solids: burial, bioturbation, an
// imposed surface flux and burial at the lower boundary. The inhibited PSII
// fraction is not transported.
#ifndef DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_
#define DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_

// Arguments: surface fluxes of microalgal C, N, chlorophyll and EPS,
// nmol cm-2 d-1 (chlorophyll ng Chl cm-2 d-1).
extern "C" void zortantransolid(const double& mpbcup, const double& mpbnup,
                                const double& chlup, const double& epsup);

#endif  // DUVRIN_TRANSPORT_MICROALGAL_SOLIDS_H_
