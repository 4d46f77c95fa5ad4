// One-dimensional finite-volume transport of one species on a column of nlay
// layers: advection with one velocity, mixing or molecular diffusion with a
// coefficient per interface, both weighted by the volume fraction of the phase
// carrying the species, and non-local exchange (irrigation) of every layer with
// the concentration above the column.
//
// Boundary-type codes, at either end:
//   1 flux imposed (cup / cdown is the flux),
//   2 concentration imposed (advection of the upstream value plus diffusion),
//   3 advection only (at the lower end always of layer nlay),
//   4 exchange with the transfer coefficient aup / adown,
//   anything else closed.
// Fluxes are positive downward, per unit bulk area; dconc is per unit volume of
// the phase; irrflux is the depth-integrated irrigation exchange.
#ifndef DUVRIN_TRANSPORT_KERNEL_H_
#define DUVRIN_TRANSPORT_KERNEL_H_

enum BoundaryCode : int {
  kFluxImposed = 1,
  kConcentrationImposed = 2,
  kAdvectionOnly = 3,
  kExchange = 4,
  // Any code outside 1 to 4 closes the boundary; 5 is the one the solute
  // transport uses for that.
  kClosed = 5,
};

extern "C" void diff1d(const int& nlay, const double* conc, const double& cup,
                       const double& cdown, const double& aup,
                       const double& adown, const int& bcup, const int& bcdown,
                       const double& vadv, const double* dcoef,
                       const double* irrcoef, const double* area,
                       const double* vfint, const double* vfmid,
                       const double* thick, const double* dist,
                       double* fluxint, double* dconc, double& irrflux);

#endif  // DUVRIN_TRANSPORT_KERNEL_H_
