// Transport of microalgal carbon, nitrogen, chlorophyll and EPS as solids:
// burial, bioturbation, the imposed surface flux and burial of layer 100 at
// the lower boundary. Each deep flux is read from the kernel's interface fluxes
// before the next species overwrites them.
#include "transport/microalgal_solids.h"

void transport_microalgal_solids(const SolidPhase& phase,
                                 const MicroalgalInputs& input,
                                 CommonZortan& __restrict z,
                                 double (&__restrict flux)[kInterfaces],
                                 MicroalgalOutputs& __restrict out) {
  phase.transport(z.mpbc, input.mpbc, z.dmpbc, flux);
  out.mpbcdeepflux = flux[kLayers];
  phase.transport(z.mpbn, input.mpbn, z.dmpbn, flux);
  out.mpbndeepflux = flux[kLayers];
  phase.transport(z.chl, input.chl, z.dchl, flux);
  out.chldeepflux = flux[kLayers];
  phase.transport(z.eps, input.eps, z.deps, flux);
  out.epsdeepflux = flux[kLayers];
}

extern "C" void zortantransolid(const double& mpbcup, const double& mpbnup,
                                const double& chlup, const double& epsup) {
  transport_microalgal_solids(solid_phase(myparmsp, myforcsp),
                              {mpbcup, mpbnup, chlup, epsup}, commonzortan,
                              commonduvrin.flux, myoutmpb);
}
