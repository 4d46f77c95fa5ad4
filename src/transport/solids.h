// Transport of the five base solids (fast and slow detritus, Fe-bound,
// Ca-bound and adsorbed P): burial with wsed and bioturbation with
// biotcoef * bioturbprof, an imposed flux at the surface and burial at the
// lower boundary. Also reports the organic carbon content of the solids.
#ifndef DUVRIN_TRANSPORT_SOLIDS_H_
#define DUVRIN_TRANSPORT_SOLIDS_H_

// Arguments: surface fluxes of fast detritus, slow detritus, Fe-bound P and
// Ca-bound P, nmol cm-2 d-1. Adsorbed P has no surface flux.
extern "C" void duvrintransolid(const double& fdetup, const double& sdetup,
                                const double& fepup, const double& capup);

#endif  // DUVRIN_TRANSPORT_SOLIDS_H_
