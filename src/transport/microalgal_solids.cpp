// Transport of microalgal carbon, nitrogen, chlorophyll and EPS as solids:
// burial, bioturbation, the imposed surface flux and burial of layer 100 at
// the lower boundary. Each deep flux is read from the kernel's interface fluxes
// before the next species overwrites them.
#include "transport/microalgal_solids.h"

#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/solid_phase.h"

extern "C" void zortantransolid(const double& mpbcup, const double& mpbnup,
                                const double& chlup, const double& epsup) {
  CommonZortan& z = commonzortan;
  double* flux = commonduvrin.flux;
  MicroalgalOutputs& out = myoutmpb;

  const SolidPhase phase = solid_phase(myparmsp, myforcsp);
  phase.transport(z.mpbc, mpbcup, z.dmpbc, flux);
  out.mpbcdeepflux = flux[kLayers];
  phase.transport(z.mpbn, mpbnup, z.dmpbn, flux);
  out.mpbndeepflux = flux[kLayers];
  phase.transport(z.chl, chlup, z.dchl, flux);
  out.chldeepflux = flux[kLayers];
  phase.transport(z.eps, epsup, z.deps, flux);
  out.epsdeepflux = flux[kLayers];
}
