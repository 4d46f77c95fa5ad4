// Coefficients shared by every solid species of one call: the bioturbation
// mixing coefficient at each interface and the solid volume fractions. Formed
// once per call and used by the base solids and by the microalgal solids.
#ifndef DUVRIN_TRANSPORT_SOLID_PHASE_H_
#define DUVRIN_TRANSPORT_SOLID_PHASE_H_

#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/kernel.h"

struct SolidPhase {
  double biotmix[kInterfaces];  // biotcoef * bioturbprof, cm2 d-1
  double solint[kInterfaces];   // 1 - porint
  double solmid[kLayers];       // 1 - porosity
  const double* area;           // interfacearea of the parameters
  const double* thick;          // dx of the parameters, cm
  const double* dist;           // dxint of the parameters, cm
  double wsed;                  // burial velocity, cm d-1

  // Imposed surface flux, burial without mixing at the lower boundary, no
  // irrigation. Overwrites dconc and fluxint.
  void transport(const double* conc, double surfflux, double* dconc,
                 double* fluxint) const {
    const ColumnBoundaries ends{{kFluxImposed, surfflux, 0.0},
                                {kAdvectionOnly, 0.0, 0.0}};
    // myzero holds only zeros, which diff1d would sum to find irrigation off.
    const ColumnGeometry geometry{area, solint, solmid, thick, dist};
    transport_layers(geometry, ends, wsed, biotmix, {myzero, false}, conc,
                     fluxint, dconc);
  }
};

// The solid phase of one call; refers to the geometry of par.
inline SolidPhase solid_phase(const ParameterVector& __restrict par,
                              const ForcingVector& __restrict forc) {
  SolidPhase s;
  // The lowest interface on its own: the 100 above it are an even count,
  // which two-wide vector instructions cover without a remainder.
  for (int j = 0; j < kLayers; ++j) {
    s.biotmix[j] = par.bioturbprof[j] * forc.biotcoef;
    s.solint[j] = 1.0 - par.porint[j];
  }
  s.biotmix[kLayers] = par.bioturbprof[kLayers] * forc.biotcoef;
  s.solint[kLayers] = 1.0 - par.porint[kLayers];
  for (int i = 0; i < kLayers; ++i) s.solmid[i] = 1.0 - par.porosity[i];
  s.area = par.interfacearea;
  s.thick = par.dx;
  s.dist = par.dxint;
  s.wsed = forc.wsed;
  return s;
}

#endif  // DUVRIN_TRANSPORT_SOLID_PHASE_H_
