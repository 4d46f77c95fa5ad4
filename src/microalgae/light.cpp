// Light field and photosystem II. Products keep the grouping of the model
// equations; regrouping them changes the last bit.
#include "microalgae/light.h"

#include <cmath>

#include "state/mpboutputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace microalgae {

// Seconds per day: the surface light is given per second.
constexpr double kSecondsPerDay = 86400.0;

void light_field() {
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  const double* chl = commonzortan.chl;
  double* lightmid = myoutmpb.lightmid;

  // One extinction coefficient over the whole water column, whatever bwheight.
  double lighttop = (kSecondsPerDay * forc.lightsurf) *
                    std::exp(-(par.waterlightext * forc.bwheight));
  for (int i = 0; i < kLayers; ++i) {
    const double k = (par.chllightext * chl[i] + par.sedlightext) * par.dx[i];
    // Two exponentials per layer: squaring the half-layer one would change
    // the last bit.
    lightmid[i] = std::exp(-(0.5 * k)) * lighttop;
    lighttop = lighttop * std::exp(-k);
  }
}

void psii_fractions(Photosystem& __restrict psii) {
  const ParameterVector& par = myparmsp;
  const double* lightmid = myoutmpb.lightmid;
  const double* psiiin = commonzortan.psiiin;

  for (int i = 0; i < kLayers; ++i) {
    const double light = lightmid[i];
    const double active = 1.0 - psiiin[i];
    psii.psiiopen[i] =
        active / (light * (par.psiiturnover * par.psiicross) + 1.0);
    psii.psiiclosed[i] = active - psii.psiiopen[i];
    psii.psiidamrate[i] =
        light * (par.psiicross * par.psiidamage) * psii.psiiclosed[i];
    psii.psiireprate[i] = psiiin[i] * par.psiirepair;
  }
}

void carbon_fixation(const Photosystem& __restrict psii) {
  const ParameterVector& par = myparmsp;
  MicroalgalOutputs& out = myoutmpb;
  for (int i = 0; i < kLayers; ++i) {
    out.cfixchl[i] = ((psii.psiiopen[i] * par.psiidensity) * par.psiiyield) *
                     out.lightmid[i];
  }
}

void psii_derivative(const Photosystem& __restrict psii) {
  double* dpsiiin = commonzortan.dpsiiin;
  for (int i = 0; i < kLayers; ++i) {
    dpsiiin[i] = psii.psiidamrate[i] - psii.psiireprate[i];
  }
}

}  // namespace microalgae
