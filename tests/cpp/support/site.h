// A plausible coastal muddy site for the C++ tests: parameters, forcings and
// random plausible states, written straight into the library's storage.
#ifndef DUVRIN_TESTS_SUPPORT_SITE_H_
#define DUVRIN_TESTS_SUPPORT_SITE_H_

#include <cstdint>
#include <vector>

#include "state/layout.h"
#include "state/parameters.h"

// What the host's fill routines below write into the library's storage.
extern ParameterVector staged_parameters;
extern ForcingVector staged_forcings;

// Fill routines as the host's: copy *n staged values into the storage the
// library hands over.
void fill_parameters(int* n, double* storage);
void fill_forcings(int* n, double* storage);

// Fills myparmsp and myforcsp with the test site through the initialiser of
// the base or the microalgal model, so that myzero and mpbdynamic are set as
// the host would set them.
void load_site(bool microalgae);

// A state vector in the given layout with every value drawn from a plausible
// range; box values included.
std::vector<double> random_state(StateLayout layout, std::uint64_t seed);

// Sets the twelve base state profiles (and the microalgal ones) directly,
// for tests that call a single routine.
void load_random_profiles(std::uint64_t seed);

#endif  // DUVRIN_TESTS_SUPPORT_SITE_H_
