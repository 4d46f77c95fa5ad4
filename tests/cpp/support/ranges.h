// Plausible range of each species in its phase (nmol cm-3; chlorophyll ng Chl
// cm-3; psiiin a fraction), in block order, from which the tests and the
// benchmark fingerprints draw random states.
#ifndef DUVRIN_TESTS_SUPPORT_RANGES_H_
#define DUVRIN_TESTS_SUPPORT_RANGES_H_

#include "state/layout.h"

struct Range {
  double low, high;
};

constexpr Range kPlausibleRanges[kAllSpecies] = {
    {0, 500},  {0, 5000},    {0, 250}, {0, 30},  {0, 2},   {0, 500},
    {0, 1000}, {2000, 3000}, {0, 50},  {0, 500}, {0, 500}, {0, 150},
    {0, 1000}, {0, 150},     {0, 400}, {0, 500}, {0, 1}};

#endif  // DUVRIN_TESTS_SUPPORT_RANGES_H_
