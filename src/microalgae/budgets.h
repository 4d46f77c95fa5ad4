// Depth integrals of the microalgal model and its share of the adsorbed NH3.
#ifndef DUVRIN_MICROALGAE_BUDGETS_H_
#define DUVRIN_MICROALGAE_BUDGETS_H_

// Must run after duvrinout, whose nh3adsorbtot it increases.
extern "C" void zortanout();

#endif  // DUVRIN_MICROALGAE_BUDGETS_H_
