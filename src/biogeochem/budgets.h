// Depth-integrated budgets of the base model: deposition, integrals of every
// rate and stock, pathway fractions, nutrient ratios and efficiencies.
#ifndef DUVRIN_BIOGEOCHEM_BUDGETS_H_
#define DUVRIN_BIOGEOCHEM_BUDGETS_H_

extern "C" void duvrinout();

#endif  // DUVRIN_BIOGEOCHEM_BUDGETS_H_
