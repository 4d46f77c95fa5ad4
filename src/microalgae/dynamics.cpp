// One evaluation of the dynamic microalgae, as a sequence of passes over the
// layers. The order is load-bearing: each step reads the rates and terms its
// predecessors left in the scratch profiles and the output storage.
#include "microalgae/dynamics.h"

#include "microalgae/coupling.h"
#include "microalgae/light.h"
#include "microalgae/losses.h"
#include "microalgae/production.h"
#include "microalgae/quotas.h"
#include "microalgae/scratch.h"
#include "microalgae/uptake.h"

void microalgal_dynamics(const ParameterVector& par, const ForcingVector& forc,
                         CommonDuvrin& c, CommonZortan& z, BaseOutputs& base,
                         MicroalgalOutputs& out) {
  using namespace microalgae;
  Scratch s;

  solid_to_porewater_factor(par, s);
  cell_quotas(z, out);
  basal_respiration(par, s);
  nutrient_limitation(par, c, s);
  uptake_regulation(par, out, s);

  specific_uptake(par, s);
  uptake_costs(par, s);
  uptake_per_solids(z, s);
  phosphorus_uptake(par, s);

  light_field(par, forc, z, out);
  psii_fractions(par, z, out, s.psii);
  carbon_fixation(par, s.psii, out);

  quota_limitation(par, out, s);
  dic_limitation(par, c, s);
  carbon_production(par, out, s);
  growth_respiration(par, s);
  production_per_solids(z, s, base);
  chlorophyll_regulation(par, out, s);
  chlorophyll_synthesis(par, z, s, out);

  exudation(par, base, out);
  mortality(par, c, z, out);
  respiration_losses(par, z, out, s);
  respiration_per_solids(z, s, out);
  eps_degradation(par, z, out);
  mortality_partition(par, s, out);

  add_microalgal_terms(base, out, s, z);
  psii_derivative(s.psii, z);
  porewater_rates(c, out, s, base, z);
  add_porewater_terms(par, base, out, z, s, c);
}

extern "C" void zortandynamic() {
  microalgal_dynamics(myparmsp, myforcsp, commonduvrin, commonzortan, myoutp,
                      myoutmpb);
}
