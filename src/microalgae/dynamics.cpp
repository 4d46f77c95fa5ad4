// One evaluation of the dynamic microalgae, as a sequence of passes over the
// layers. The order is load-bearing: several output profiles hold a specific
// rate first and a rate per volume of solids or pore water later, and each
// step reads the stage its predecessors left.
#include "microalgae/dynamics.h"

#include "microalgae/coupling.h"
#include "microalgae/light.h"
#include "microalgae/losses.h"
#include "microalgae/production.h"
#include "microalgae/quotas.h"
#include "microalgae/scratch.h"
#include "microalgae/uptake.h"

extern "C" void zortandynamic() {
  using namespace microalgae;
  Scratch s;

  solid_to_porewater_factor(s);
  cell_quotas();
  basal_respiration();
  nutrient_limitation(s);
  uptake_regulation(s);

  specific_uptake(s);
  uptake_costs();
  uptake_per_solids();
  phosphorus_uptake(s);

  light_field();
  psii_fractions(s.psii);
  carbon_fixation(s.psii);

  quota_limitation(s);
  dic_limitation(s);
  carbon_production(s);
  growth_respiration();
  production_per_solids();
  chlorophyll_regulation(s);
  chlorophyll_synthesis(s);

  exudation();
  mortality();
  respiration_losses(s);
  respiration_per_solids();
  eps_degradation();
  mortality_partition(s);

  microalgal_derivatives(s);
  psii_derivative(s.psii);
  porewater_rates(s);
  base_model_coupling(s);
}
