// Exchange of phosphate with the three solid-phase P pools of the base model:
// adsorbed P up to a capacity, Fe-bound P formed under O2 and released without
// it, Ca-bound P precipitated with DIC and dissolving at a first-order rate.
// Steps of duvrinbiochem; none of these rates is scaled by ratefactor.
#ifndef DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_
#define DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_

// padsorb, net adsorption per volume of pore water (negative: desorption).
void phosphate_adsorption();

// fepform per volume of pore water and feprelease per volume of solids.
void iron_bound_phosphorus();

// capprec per volume of pore water and capdiss per volume of solids.
void calcium_bound_phosphorus();

#endif  // DUVRIN_BIOGEOCHEM_PHOSPHORUS_H_
