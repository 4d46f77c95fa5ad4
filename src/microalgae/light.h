// Light in the overlying water and in the sediment, and photosystem II (PSII)
// of the microalgae in each layer: the open, closed and inhibited fractions,
// damage of closed and repair of inhibited PSII, and the carbon fixation rate
// per unit chlorophyll that follows from the light reaching open PSII.
//
// Light is in umol photons m-2 d-1 (the surface light, given per second, times
// 86400), cfixchl in nmol C (ng Chl)-1 d-1, the PSII rates in d-1.
#ifndef DUVRIN_MICROALGAE_LIGHT_H_
#define DUVRIN_MICROALGAE_LIGHT_H_

#include "state/dimensions.h"
#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// The PSII pool of each layer in one evaluation; psiiopen + psiiclosed +
// psiiin = 1.
struct Photosystem {
  double psiiopen[kLayers];     // open fraction, -
  double psiiclosed[kLayers];   // closed fraction, -
  double psiidamrate[kLayers];  // damage of closed PSII, d-1
  double psiireprate[kLayers];  // repair of inhibited PSII, d-1
};

// Light at the centre of every layer (lightmid), attenuated by the water
// column and by chlorophyll and sediment in the layers above.
void light_field(const ParameterVector& __restrict par,
                 const ForcingVector& __restrict forc,
                 const CommonZortan& __restrict z,
                 MicroalgalOutputs& __restrict out);

// Open and closed fractions and the damage and repair rates from lightmid and
// psiiin.
void psii_fractions(const ParameterVector& __restrict par,
                    const CommonZortan& __restrict z,
                    const MicroalgalOutputs& __restrict out,
                    Photosystem& __restrict psii);

// cfixchl: carbon fixed per unit chlorophyll by the light at open PSII.
void carbon_fixation(const ParameterVector& __restrict par,
                     const Photosystem& __restrict psii,
                     MicroalgalOutputs& __restrict out);

// dpsiiin, assigned: damage less repair.
void psii_derivative(const Photosystem& __restrict psii,
                     CommonZortan& __restrict z);

}  // namespace microalgae

#endif  // DUVRIN_MICROALGAE_LIGHT_H_
