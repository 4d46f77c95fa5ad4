// Light field and photosystem II. Products keep the grouping of the model
// equations; regrouping them changes the last bit.
#include "microalgae/light.h"

#include <cmath>

namespace microalgae {

// Seconds per day: the surface light is given per second.
constexpr double kSecondsPerDay = 86400.0;

void light_field(const ParameterVector& __restrict par,
                 const ForcingVector& __restrict forc,
                 const CommonZortan& __restrict z,
                 MicroalgalOutputs& __restrict out) {
  // One extinction coefficient over the whole water column, whatever bwheight.
  double lighttop = (kSecondsPerDay * forc.lightsurf) *
                    std::exp(-(par.waterlightext * forc.bwheight));
  for (int i = 0; i < kLayers; ++i) {
    const double k = (par.chllightext * z.chl[i] + par.sedlightext) * par.dx[i];
    // Two exponentials per layer: squaring the half-layer one would change
    // the last bit.
    out.lightmid[i] = std::exp(-(0.5 * k)) * lighttop;
    lighttop = lighttop * std::exp(-k);
  }
}

void psii_fractions(const ParameterVector& __restrict par,
                    const CommonZortan& __restrict z,
                    const MicroalgalOutputs& __restrict out,
                    Photosystem& __restrict psii) {
  for (int i = 0; i < kLayers; ++i) {
    const double light = out.lightmid[i];
    const double active = 1.0 - z.psiiin[i];
    psii.psiiopen[i] =
        active / (light * (par.psiiturnover * par.psiicross) + 1.0);
    psii.psiiclosed[i] = active - psii.psiiopen[i];
    psii.psiidamrate[i] =
        light * (par.psiicross * par.psiidamage) * psii.psiiclosed[i];
    psii.psiireprate[i] = z.psiiin[i] * par.psiirepair;
  }
}

void carbon_fixation(const ParameterVector& __restrict par,
                     const Photosystem& __restrict psii,
                     MicroalgalOutputs& __restrict out) {
  for (int i = 0; i < kLayers; ++i) {
    out.cfixchl[i] = ((psii.psiiopen[i] * par.psiidensity) * par.psiiyield) *
                     out.lightmid[i];
  }
}

void psii_derivative(const Photosystem& __restrict psii,
                     CommonZortan& __restrict z) {
  for (int i = 0; i < kLayers; ++i) {
    z.dpsiiin[i] = psii.psiidamrate[i] - psii.psiireprate[i];
  }
}

}  // namespace microalgae
