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
// the phase; irrflux is the depth-integrated irrigation exchange. fluxint and
// dconc must not overlap the input arrays or each other.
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
                       const double* thick, const double* dist, double* fluxint,
                       double* dconc, double& irrflux);

// The kernel on a column of exactly 100 layers, for the species-group
// transports: the same results as diff1d with nlay = 100, with the irrigation
// switch decided by the caller (irrigation_active of the same coefficients)
// so that coefficients shared by several species are summed once. The output
// arrays must not overlap any input array.
void diff1d_layers(const double* conc, double cup, double cdown, double aup,
                   double adown, int bcup, int bcdown, double vadv,
                   const double* dcoef, const double* irrcoef,
                   const double* area, const double* vfint, const double* vfmid,
                   const double* thick, const double* dist, bool irrigate,
                   double* fluxint, double* dconc, double& irrflux);

// diff1d_layers with the coefficient at interface j formed as
// dprofile[j] * dfactor.
void diff1d_layers(const double* conc, double cup, double cdown, double aup,
                   double adown, int bcup, int bcdown, double vadv,
                   const double* dprofile, double dfactor,
                   const double* irrcoef, const double* area,
                   const double* vfint, const double* vfmid,
                   const double* thick, const double* dist, bool irrigate,
                   double* fluxint, double* dconc, double& irrflux);

// Whether diff1d irrigates with these 100 coefficients: their sum, taken in
// layer order, is above zero.
bool irrigation_active(const double* irrcoef);

// irrigation_active of two coefficient profiles, the two sums taken side by
// side in one pass, each in layer order.
void irrigation_active(const double* irrcoef1, const double* irrcoef2,
                       bool& active1, bool& active2);

#endif  // DUVRIN_TRANSPORT_KERNEL_H_
