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
SoluteFluxes transport_solute(const double* conc, double cup, double cdown,
                              double aup, int bcup, int bcdown, double k,
                              const double* irrcoef, bool irrigate,
                              double* dconc) {
  const ParameterVector& par = myparmsp;
  CommonDuvrin& c = commonduvrin;
  double irrflux = 0.0;
  diff1d_layers(conc, cup, cdown, aup, 0.0, bcup, bcdown, myforcsp.wsed,
                par.difffactor, k, irrcoef, par.interfacearea, par.porint,
                par.porosity, par.dx, par.dxint, irrigate, c.flux, dconc,
                irrflux);
  return {c.flux[0] + irrflux, c.flux[kLayers]};
}

}  // namespace

extern "C" void duvrintranliquid(const double& o2up, const double& no3up,
                                 const double& nh3up, const double& oduup,
                                 const double& po4up, const double& dicup,
                                 const double& no2up) {
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  CommonDuvrin& c = commonduvrin;
  BaseOutputs& out = myoutp;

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
  const bool exchange = forc.airexch > 0.0;
  const int bcdown = boundary_code(par.bcdownliquid);
  const int bcgas = exchange ? kExchange : boundary_code(par.bcupliquid);
  const int bcother = exchange ? kClosed : boundary_code(par.bcupliquid);

  SoluteFluxes f =
      transport_solute(c.o2, o2up, par.o2deep, forc.airexch, bcgas, bcdown,
                       par.diffo2, irrigcoef, irrigated, c.do2);
  out.o2flux = f.surface;
  out.o2deepflux = f.deep;
  f = transport_solute(c.dic, dicup, par.dicdeep, forc.airexch, bcgas, bcdown,
                       par.diffdic, irrigcoef, irrigated, c.ddic);
  out.dicflux = f.surface;
  out.dicdeepflux = f.deep;
  f = transport_solute(c.no3, no3up, par.no3deep, 0.0, bcother, bcdown,
                       par.diffno3, irrigcoef, irrigated, c.dno3);
  out.no3flux = f.surface;
  out.no3deepflux = f.deep;
  f = transport_solute(c.no2, no2up, par.no2deep, 0.0, bcother, bcdown,
                       par.diffno2, irrigcoef, irrigated, c.dno2);
  out.no2flux = f.surface;
  out.no2deepflux = f.deep;

  f = transport_solute(c.nh3, nh3up, par.nh3deep, 0.0, bcother, bcdown,
                       par.diffnh3 / (par.nh3adsorp + 1.0), nh3irrig,
                       nh3irrigated, c.dnh3);
  out.nh3flux = f.surface * (1.0 + par.nh3adsorp);
  out.nh3deepflux = (1.0 + par.nh3adsorp) * f.deep;

  f = transport_solute(c.po4, po4up, par.po4deep, 0.0, bcother, bcdown,
                       par.diffpo4, irrigcoef, irrigated, c.dpo4);
  out.po4flux = f.surface;
  out.po4deepflux = f.deep;
  f = transport_solute(c.odu, oduup, par.odudeep, 0.0, bcother, bcdown,
                       par.diffodu, irrigcoef, irrigated, c.dodu);
  out.oduflux = f.surface;
  out.odudeepflux = f.deep;
}
