// Stoichiometry of the base model that the reactions and the budgets share.
#ifndef DUVRIN_BIOGEOCHEM_STOICHIOMETRY_H_
#define DUVRIN_BIOGEOCHEM_STOICHIOMETRY_H_

// NO3 reduced to N2 per carbon denitrified, mol N (mol C)-1: what the NO3
// derivative loses.
constexpr double kDenitNC = 0.8;
// The same ratio as the N removal efficiency counts it: kDenitNC rounded to
// single precision and widened back, 0.800000011920929. It differs from
// kDenitNC in the last bits, and each use keeps its own.
constexpr double kDenitNCSingle =
    static_cast<double>(static_cast<float>(kDenitNC));
static_assert(kDenitNCSingle == static_cast<double>(0.8f) &&
                  kDenitNCSingle != kDenitNC,
              "the removal efficiency counts the single-precision ratio");

#endif  // DUVRIN_BIOGEOCHEM_STOICHIOMETRY_H_
