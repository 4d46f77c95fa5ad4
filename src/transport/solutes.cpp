// Solute transport and the surface and deep fluxes of the seven solutes.
#include "transport/solutes.h"

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/kernel.h"

// Single-precision 0.1 added before truncating a stored code.
constexpr double kCodeRounding = static_cast<double>(0.1f);

int boundary_code(double stored) {
  const double code = stored + kCodeRounding;
  if (!(code > -2147483649.0 && code < 2147483648.0)) return kClosed;
  return static_cast<int>(code);
}

namespace {

struct SoluteFluxes {
  double surface;  // fluxint(1) + irrflux
  double deep;     // fluxint(101)
};

// One solute: diffusion coefficient difffactor * K, formed by the kernel, the
// common pore-water geometry, and the given irrigation coefficients.
struct PoreWater {
  ColumnGeometry geometry;
  double wsed;                  // burial velocity, cm d-1
  const double* difffactor;     // 101 values, -
  double (&flux)[kInterfaces];  // the kernel's interface fluxes

  SoluteFluxes transport(const double* conc, const ColumnBoundaries& ends,
                         double k, const Irrigation& irrigation,
                         double* dconc) const {
    const double irrflux = transport_layers(
        geometry, ends, wsed, {difffactor, k}, irrigation, conc, flux, dconc);
    return {flux[0] + irrflux, flux[kLayers]};
  }
};

}  // namespace

void transport_solutes(const ParameterVector& __restrict par,
                       const ForcingVector& __restrict forc,
                       const BottomWater& bw, CommonDuvrin& __restrict c,
                       BaseOutputs& __restrict out) {
  // Adsorbed NH3 slows its diffusion and irrigation; advection is not divided.
  // Both coefficient profiles in one pass.
  double irrigcoef[kLayers];
  double nh3irrig[kLayers];
  for (int i = 0; i < kLayers; ++i) {
    irrigcoef[i] = par.irrigprof[i] * forc.irrigrate;
    nh3irrig[i] = irrigcoef[i] / (par.nh3adsorp + 1.0);
  }

  // Six solutes share the first coefficients, NH3 has its own: both
  // irrigation switches decided once, their two sums side by side.
  bool irrigated = false;
  bool nh3irrigated = false;
  irrigation_active(irrigcoef, nh3irrig, irrigated, nh3irrigated);
  const Irrigation irrigation{irrigcoef, irrigated};
  const Irrigation nh3irrigation{nh3irrig, nh3irrigated};
  const bool exchange = forc.airexch > 0.0;
  const int bcdown = boundary_code(par.bcdownliquid);
  const int bcgas = exchange ? kExchange : boundary_code(par.bcupliquid);
  const int bcother = exchange ? kClosed : boundary_code(par.bcupliquid);
  // O2 and DIC exchange with the air at airexch, the others are closed then.
  auto gas = [&](double up, double deep) {
    return ColumnBoundaries{{bcgas, up, forc.airexch}, {bcdown, deep, 0.0}};
  };
  auto other = [&](double up, double deep) {
    return ColumnBoundaries{{bcother, up, 0.0}, {bcdown, deep, 0.0}};
  };
  const PoreWater water{
      {par.interfacearea, par.porint, par.porosity, par.dx, par.dxint},
      forc.wsed,
      par.difffactor,
      c.flux};

  SoluteFluxes f = water.transport(c.o2, gas(bw.o2, par.o2deep), par.diffo2,
                                   irrigation, c.do2);
  out.o2flux = f.surface;
  out.o2deepflux = f.deep;
  f = water.transport(c.dic, gas(bw.dic, par.dicdeep), par.diffdic, irrigation,
                      c.ddic);
  out.dicflux = f.surface;
  out.dicdeepflux = f.deep;
  f = water.transport(c.no3, other(bw.no3, par.no3deep), par.diffno3,
                      irrigation, c.dno3);
  out.no3flux = f.surface;
  out.no3deepflux = f.deep;
  f = water.transport(c.no2, other(bw.no2, par.no2deep), par.diffno2,
                      irrigation, c.dno2);
  out.no2flux = f.surface;
  out.no2deepflux = f.deep;

  f = water.transport(c.nh3, other(bw.nh3, par.nh3deep),
                      par.diffnh3 / (par.nh3adsorp + 1.0), nh3irrigation,
                      c.dnh3);
  out.nh3flux = f.surface * (1.0 + par.nh3adsorp);
  out.nh3deepflux = (1.0 + par.nh3adsorp) * f.deep;

  f = water.transport(c.po4, other(bw.po4, par.po4deep), par.diffpo4,
                      irrigation, c.dpo4);
  out.po4flux = f.surface;
  out.po4deepflux = f.deep;
  f = water.transport(c.odu, other(bw.odu, par.odudeep), par.diffodu,
                      irrigation, c.dodu);
  out.oduflux = f.surface;
  out.odudeepflux = f.deep;
}

extern "C" void duvrintranliquid(const double& o2up, const double& no3up,
                                 const double& nh3up, const double& oduup,
                                 const double& po4up, const double& dicup,
                                 const double& no2up) {
  transport_solutes(myparmsp, myforcsp,
                    {o2up, no3up, nh3up, oduup, po4up, dicup, no2up},
                    commonduvrin, myoutp);
}
