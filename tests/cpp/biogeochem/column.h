// Shared fixture of the biogeochemistry tests: the test site with chosen
// layers, derivative profiles cleared so that reaction terms stand alone, the
// two depth-integration weights, and an exact comparison that also accepts a
// not-a-number where one is expected.
#ifndef DUVRIN_TESTS_BIOGEOCHEM_COLUMN_H_
#define DUVRIN_TESTS_BIOGEOCHEM_COLUMN_H_

#include <gtest/gtest.h>

#include <cmath>

#include "state/layout.h"
#include "state/parameters.h"
#include "state/profiles.h"

inline void zero_derivatives() {
  for (int k = 0; k < kBaseSpecies; ++k) {
    for (int i = 0; i < kLayers; ++i)
      (commonduvrin.*kBaseDerivative[k])[i] = 0.0;
  }
}

// Pore-water weight porosity * dx and solid weight dx * (1 - porosity), cm.
inline double liquid_weight(int i) {
  return myparmsp.porosity[i] * myparmsp.dx[i];
}
inline double solid_weight(int i) {
  return myparmsp.dx[i] * (1.0 - myparmsp.porosity[i]);
}

// A value from `start` up for which (v * a) * b and v * (a * b) differ, so
// that a single-layer fixture tells the two groupings apart.
inline double telling_value(double start, double a, double b) {
  double v = start;
  for (int n = 0; n < 1000 && (v * a) * b == v * (a * b); ++n) v += 0.0625;
  return v;
}

// Bitwise equal, or both not a number.
inline void expect_same(double expected, double actual, const char* what,
                        int layer) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " layer " << layer;
  } else {
    EXPECT_EQ(expected, actual) << what << " layer " << layer;
  }
}

#endif  // DUVRIN_TESTS_BIOGEOCHEM_COLUMN_H_
