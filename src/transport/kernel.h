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

// The kernel as the library exports it, on any number of layers, with its
// arguments one by one; the species-group transports call transport_layers
// below, which takes them grouped.
extern "C" void diff1d(const int& nlay, const double* conc, const double& cup,
                       const double& cdown, const double& aup,
                       const double& adown, const int& bcup, const int& bcdown,
                       const double& vadv, const double* dcoef,
                       const double* irrcoef, const double* area,
                       const double* vfint, const double* vfmid,
                       const double* thick, const double* dist, double* fluxint,
                       double* dconc, double& irrflux);

// The column through which a species moves, for the phase that carries it.
struct ColumnGeometry {
  const double* area;   // cross-sectional area at each interface (101)
  const double* vfint;  // volume fraction of the phase at each interface (101)
  const double* vfmid;  // volume fraction of the phase at each layer (100)
  const double* thick;  // thickness of each layer (100), cm
  const double* dist;   // distance across each interface (101), cm
};

// One end of the column.
struct BoundaryEnd {
  int code;  // a BoundaryCode
  // The flux with code 1 (nmol cm-2 d-1), otherwise the concentration beyond
  // this end; at the top also the concentration irrigation exchanges with.
  double value;
  double transfer;  // transfer coefficient of code 4, cm d-1
};

struct ColumnBoundaries {
  BoundaryEnd top;
  BoundaryEnd bottom;
};

// Non-local exchange of every layer with the water above the column.
struct Irrigation {
  const double* coef;  // rate coefficient of each layer (100), d-1
  bool active;         // irrigation_active(coef), decided by the caller
};

// Mixing coefficients given as one profile times one factor, each formed at
// its interface as profile[j] * factor.
struct ScaledCoefficients {
  const double* profile;  // 101 values
  double factor;
};

// The kernel on a column of exactly 100 layers, for the species-group
// transports: the same results as diff1d with nlay = 100. vadv is the
// advection velocity of the phase (cm d-1), dcoef the mixing or diffusion
// coefficient at each interface (cm2 d-1). Writes fluxint (101 values) and
// dconc (100) and returns the depth-integrated irrigation exchange; the two
// output arrays must not overlap any input array. The caller decides whether
// irrigation is on, so that coefficients shared by several species are summed
// once.
double transport_layers(const ColumnGeometry& geometry,
                        const ColumnBoundaries& ends, double vadv,
                        const double* dcoef, const Irrigation& irrigation,
                        const double* conc, double* fluxint, double* dconc);
double transport_layers(const ColumnGeometry& geometry,
                        const ColumnBoundaries& ends, double vadv,
                        const ScaledCoefficients& dcoef,
                        const Irrigation& irrigation, const double* conc,
                        double* fluxint, double* dconc);

// Whether diff1d irrigates with these 100 coefficients: their sum, taken in
// layer order, is above zero.
bool irrigation_active(const double* irrcoef);

// irrigation_active of two coefficient profiles, the two sums taken side by
// side in one pass, each in layer order.
void irrigation_active(const double* irrcoef1, const double* irrcoef2,
                       bool& active1, bool& active2);

#endif  // DUVRIN_TRANSPORT_KERNEL_H_
