// Block copies between the host's vectors and the library's storage: the
// state vector into the state profiles, the derivative profiles into the
// derivative vector, by the block layout of the variant.
#ifndef DUVRIN_HOST_COPIES_H_
#define DUVRIN_HOST_COPIES_H_

#include <cstddef>

#include "state/layout.h"
#include "state/profiles.h"

// Copies count values from from to to; the two must not overlap.
void copy_values(double* to, const double* from, int count);

// Each species is one block of contiguous layers in y and ydot. Without the
// box the blocks follow one another as the profiles do in storage, and each
// group of species is copied in one piece.
static_assert(offsetof(CommonDuvrin, pads) - offsetof(CommonDuvrin, fdet) ==
                      (kBaseSpecies - 1) * sizeof(LayerProfile) &&
                  offsetof(CommonDuvrin, dpads) -
                          offsetof(CommonDuvrin, dfdet) ==
                      (kBaseSpecies - 1) * sizeof(LayerProfile),
              "base state and derivative profiles adjacent, in block order");
static_assert(offsetof(CommonZortan, psiiin) - offsetof(CommonZortan, mpbc) ==
                      (kMicroalgalSpecies - 1) * sizeof(LayerProfile) &&
                  offsetof(CommonZortan, dpsiiin) -
                          offsetof(CommonZortan, dmpbc) ==
                      (kMicroalgalSpecies - 1) * sizeof(LayerProfile),
              "microalgal state and derivative profiles adjacent, in order");

// The layers of y into the state profiles of c (and of z with microalgae).
template <bool kMicroalgae, bool kBox>
void state_in(const double* y, CommonDuvrin& c, CommonZortan& z) {
  constexpr StateLayout kLayout = kLayoutOf<kMicroalgae, kBox>;
  if constexpr (kBox) {
    for (int k = 0; k < kBaseSpecies; ++k) {
      copy_values(c.*kBaseState[k], y + kLayout.layer(k, 0), kLayers);
    }
    if constexpr (kMicroalgae) {
      for (int m = 0; m < kMicroalgalSpecies; ++m) {
        copy_values(z.*kMicroalgalState[m],
                    y + kLayout.layer(kBaseSpecies + m, 0), kLayers);
      }
    }
  } else {
    copy_values(c.fdet, y, kBaseSpecies * kLayers);
    if constexpr (kMicroalgae) {
      copy_values(z.mpbc, y + kLayout.layer(kMpbc, 0),
                  kMicroalgalSpecies * kLayers);
    }
  }
}

// The derivative profiles of c (and of z) into the layers of ydot.
template <bool kMicroalgae, bool kBox>
void derivatives_out(const CommonDuvrin& c, const CommonZortan& z,
                     double* ydot) {
  constexpr StateLayout kLayout = kLayoutOf<kMicroalgae, kBox>;
  if constexpr (kBox) {
    for (int k = 0; k < kBaseSpecies; ++k) {
      copy_values(ydot + kLayout.layer(k, 0), c.*kBaseDerivative[k], kLayers);
    }
    if constexpr (kMicroalgae) {
      for (int m = 0; m < kMicroalgalSpecies; ++m) {
        copy_values(ydot + kLayout.layer(kBaseSpecies + m, 0),
                    z.*kMicroalgalDerivative[m], kLayers);
      }
    }
  } else {
    copy_values(ydot, c.dfdet, kBaseSpecies * kLayers);
    if constexpr (kMicroalgae) {
      copy_values(ydot + kLayout.layer(kMpbc, 0), z.dmpbc,
                  kMicroalgalSpecies * kLayers);
    }
  }
}

#endif  // DUVRIN_HOST_COPIES_H_
