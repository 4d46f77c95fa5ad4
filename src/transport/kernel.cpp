// Transport kernel: interface fluxes, flux divergence and irrigation.
// Products and quotients keep the grouping of the model equations; regrouping
// them changes the last bit of the results.
#include "transport/kernel.h"

extern "C" void diff1d(const int& nlay, const double* conc, const double& cup,
                       const double& cdown, const double& aup,
                       const double& adown, const int& bcup, const int& bcdown,
                       const double& vadv, const double* dcoef,
                       const double* irrcoef, const double* area,
                       const double* vfint, const double* vfmid,
                       const double* thick, const double* dist,
                       double* fluxint, double* dconc, double& irrflux) {
  const int n = nlay;
  const bool downward = vadv >= 0.0;

  // Interior interfaces: advect the upstream layer, diffuse the difference.
  for (int j = 1; j < n; ++j) {
    const double upstream = downward ? conc[j - 1] : conc[j];
    fluxint[j] = (vadv * vfint[j]) * upstream -
                 ((vfint[j] * dcoef[j]) * (conc[j] - conc[j - 1])) / dist[j];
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

  for (int i = 0; i < n; ++i) {
    dconc[i] = -(((area[i + 1] * fluxint[i + 1] - fluxint[i] * area[i]) /
                  ((area[i] + area[i + 1]) * 0.5)) /
                 vfmid[i] / thick[i]);
  }

  irrflux = 0.0;
  double irrsum = 0.0;
  for (int i = 0; i < n; ++i) irrsum += irrcoef[i];
  if (!(irrsum > 0.0)) return;
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double exchange = (cup - conc[i]) * irrcoef[i];
    dconc[i] = exchange + dconc[i];
    total = total + (thick[i] * exchange) * vfmid[i];
  }
  irrflux = total;
}
