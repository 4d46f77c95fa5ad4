// Transport kernel: interface fluxes, flux divergence and irrigation.
// Products and quotients keep the grouping of the model equations; regrouping
// them changes the last bit of the results.
//
// The column loops are written once, as a template on the layer count: the
// species-group transports run it on the model's fixed 100 layers, where the
// compiler knows the trip counts and, with the arrays declared not to
// overlap, turns every element-wise pass into vector instructions. Vector
// arithmetic rounds each element exactly as the scalar code does. The two
// depth sums (irrigation coefficients and exchange) stay sequential sums in
// layer order.
#include "transport/kernel.h"

#include "state/dimensions.h"

namespace {

// Irrigation as the kernel decides it from its coefficients: on when their
// sum, taken in layer order, is above zero.
template <int kFixed>
bool irrigated(int nlay, const double* irrcoef) {
  const int n = kFixed > 0 ? kFixed : nlay;
  double irrsum = 0.0;
  for (int i = 0; i < n; ++i) irrsum += irrcoef[i];
  return irrsum > 0.0;
}

// Flux at an interior interface: advection of the upstream concentration,
// diffusion of the difference between the layers below and above. Pure on
// values, so that the loops that call it keep their arrays apart.
inline double interior_flux(double vadv, double vfint, double dcoef,
                            double dist, double upstream, double below,
                            double above) {
  return (vadv * vfint) * upstream - ((vfint * dcoef) * (below - above)) / dist;
}

// Divergence of the fluxes at the top and bottom interfaces of a layer, per
// volume of the phase.
inline double divergence(double areatop, double areabottom, double fluxtop,
                         double fluxbottom, double vfmid, double thick) {
  return -(((areabottom * fluxbottom - fluxtop * areatop) /
            ((areatop + areabottom) * 0.5)) /
           vfmid / thick);
}

// Coefficients given as a profile times one factor, each formed where it is
// used, as the same product: the caller needs no pass of its own to form them.
struct ScaledProfile {
  const double* __restrict profile;
  double factor;
  double operator[](int j) const { return profile[j] * factor; }
};

// kFixed > 0: the column has kFixed layers and nlay is ignored. Coefficients:
// a pointer to the coefficients or a ScaledProfile.
template <int kFixed, class Coefficients>
void transport_column(
    int nlay, const double* __restrict conc, double cup, double cdown,
    double aup, double adown, int bcup, int bcdown, double vadv,
    Coefficients dcoef, const double* __restrict irrcoef,
    const double* __restrict area, const double* __restrict vfint,
    const double* __restrict vfmid, const double* __restrict thick,
    const double* __restrict dist, bool irrigate, double* __restrict fluxint,
    double* __restrict dconc, double& irrflux) {
  const int n = kFixed > 0 ? kFixed : nlay;
  const bool downward = vadv >= 0.0;

  // Interior interfaces: advect the upstream layer (one above when the flow
  // is downward), diffuse the difference.
  const int upstream = downward ? 1 : 0;
  // The last interior interface on its own: the 98 before it are an even
  // count, which two-wide vector instructions cover without a remainder.
  for (int j = 1; j < n - 1; ++j) {
    fluxint[j] = interior_flux(vadv, vfint[j], dcoef[j], dist[j],
                               conc[j - upstream], conc[j], conc[j - 1]);
  }
  if (n > 1) {
    fluxint[n - 1] =
        interior_flux(vadv, vfint[n - 1], dcoef[n - 1], dist[n - 1],
                      conc[n - 1 - upstream], conc[n - 1], conc[n - 2]);
  }

  const double uptop = downward ? cup : conc[0];
  switch (bcup) {
    case kFluxImposed:
      fluxint[0] = cup;
      break;
    case kConcentrationImposed:
      fluxint[0] = uptop * (vadv * vfint[0]) -
                   ((conc[0] - cup) * (vfint[0] * dcoef[0])) / dist[0];
      break;
    case kAdvectionOnly:
      fluxint[0] = uptop * (vfint[0] * vadv);
      break;
    case kExchange:
      fluxint[0] = (cup - conc[0]) * aup;
      break;
    default:
      fluxint[0] = 0.0;
  }

  // Code 3 always advects the last layer, never the value below the column.
  const double upbottom =
      (downward || bcdown == kAdvectionOnly) ? conc[n - 1] : cdown;
  switch (bcdown) {
    case kFluxImposed:
      fluxint[n] = cdown;
      break;
    case kConcentrationImposed:
      fluxint[n] = upbottom * (vadv * vfint[n]) -
                   ((cdown - conc[n - 1]) * (vfint[n] * dcoef[n])) / dist[n];
      break;
    case kAdvectionOnly:
      fluxint[n] = conc[n - 1] * (vadv * vfint[n]);
      break;
    case kExchange:
      // This form decides the sign of a zero flux.
      fluxint[n] = -((cdown - conc[n - 1]) * adown);
      break;
    default:
      fluxint[n] = 0.0;
  }

  irrflux = 0.0;
  if (!irrigate) {
    for (int i = 0; i < n; ++i) {
      dconc[i] = divergence(area[i], area[i + 1], fluxint[i], fluxint[i + 1],
                            vfmid[i], thick[i]);
    }
    return;
  }
  // Irrigation adds the exchange with the water above to the divergence of
  // each layer, and its weighted exchange to the depth sum, in layer order.
  // One pass does both, so that the sum, whose additions wait on one another,
  // runs while the divisions of the divergence are computed.
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double exchange = (cup - conc[i]) * irrcoef[i];
    dconc[i] = exchange + divergence(area[i], area[i + 1], fluxint[i],
                                     fluxint[i + 1], vfmid[i], thick[i]);
    total = total + (thick[i] * exchange) * vfmid[i];
  }
  irrflux = total;
}

}  // namespace

bool irrigation_active(const double* irrcoef) {
  return irrigated<kLayers>(kLayers, irrcoef);
}

void irrigation_active(const double* irrcoef1, const double* irrcoef2,
                       bool& active1, bool& active2) {
  double irrsum1 = 0.0;
  double irrsum2 = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    irrsum1 += irrcoef1[i];
    irrsum2 += irrcoef2[i];
  }
  active1 = irrsum1 > 0.0;
  active2 = irrsum2 > 0.0;
}

namespace {

// The fixed-size column with its arguments taken apart, so that the loops see
// each array as a restrict-qualified parameter of their own.
template <class Coefficients>
double transport_fixed(const ColumnGeometry& g, const ColumnBoundaries& ends,
                       double vadv, Coefficients dcoef,
                       const Irrigation& irrigation, const double* conc,
                       double* fluxint, double* dconc) {
  double irrflux = 0.0;
  transport_column<kLayers>(kLayers, conc, ends.top.value, ends.bottom.value,
                            ends.top.transfer, ends.bottom.transfer,
                            ends.top.code, ends.bottom.code, vadv, dcoef,
                            irrigation.coef, g.area, g.vfint, g.vfmid, g.thick,
                            g.dist, irrigation.active, fluxint, dconc, irrflux);
  return irrflux;
}

}  // namespace

double transport_layers(const ColumnGeometry& geometry,
                        const ColumnBoundaries& ends, double vadv,
                        const double* dcoef, const Irrigation& irrigation,
                        const double* conc, double* fluxint, double* dconc) {
  return transport_fixed(geometry, ends, vadv, dcoef, irrigation, conc, fluxint,
                         dconc);
}

double transport_layers(const ColumnGeometry& geometry,
                        const ColumnBoundaries& ends, double vadv,
                        const ScaledCoefficients& dcoef,
                        const Irrigation& irrigation, const double* conc,
                        double* fluxint, double* dconc) {
  return transport_fixed(geometry, ends, vadv,
                         ScaledProfile{dcoef.profile, dcoef.factor}, irrigation,
                         conc, fluxint, dconc);
}

extern "C" void diff1d(const int& nlay, const double* conc, const double& cup,
                       const double& cdown, const double& aup,
                       const double& adown, const int& bcup, const int& bcdown,
                       const double& vadv, const double* dcoef,
                       const double* irrcoef, const double* area,
                       const double* vfint, const double* vfmid,
                       const double* thick, const double* dist, double* fluxint,
                       double* dconc, double& irrflux) {
  if (nlay == kLayers) {
    irrflux = transport_layers({area, vfint, vfmid, thick, dist},
                               {{bcup, cup, aup}, {bcdown, cdown, adown}}, vadv,
                               dcoef, {irrcoef, irrigation_active(irrcoef)},
                               conc, fluxint, dconc);
    return;
  }
  transport_column<0>(nlay, conc, cup, cdown, aup, adown, bcup, bcdown, vadv,
                      dcoef, irrcoef, area, vfint, vfmid, thick, dist,
                      irrigated<0>(nlay, irrcoef), fluxint, dconc, irrflux);
}
