// Test site: a 100-layer muddy column, geometric layers, porosity falling from
// 0.9 to 0.7, and forcings of a temperate shelf.
#include "support/site.h"

#include <cmath>
#include <cstring>
#include <random>

#include "host/initialisers.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/ranges.h"

namespace {

// Builds one fixed site and loads it into the library the way a host does. load_site stages fresh
// parameter and forcing vectors, then hands the fill routines to the initialisers, through which
// the staged values reach the library's storage. The random helpers supply the state: random_state
// returns a vector for a layout, and load_random_profiles spreads such a vector over the global
// profiles. A value a test wants changed must be set after load_site, which stages everything
// anew.
ParameterVector site_parameters() {
  ParameterVector p{};
  p.fdetnc = 0.151;
  p.sdetnc = 0.1;
  p.fdetpc = 0.0094;
  p.sdetpc = 0.005;
  // Boundary codes are stored as reals: 2 imposes a concentration at the top, 3 gives a purely
  // advective flux at the bottom.
  p.bcupliquid = 2;
  p.bcdownliquid = 3;
  p.nh3adsorp = 1.3;
  p.nitri1rate = 20;
  p.nitri2rate = 20;
  p.ksnitrio2 = 1;
  p.anammoxrate = 0.1;
  p.ksanammoxno2 = 0.5;
  p.oduoxrate = 20;
  p.oduremoterate = 0;
  p.ksoduoxo2 = 1;
  p.ksoxico2 = 3;
  p.ksdenitno3 = 30;
  p.indenito2 = 10;
  p.inanoxno3 = 5;
  p.inanoxo2 = 1;
  p.oduprecipfrac = 0.1;
  p.oduprecipconst = 0.001;
  p.tocbackground = 0.5;
  p.fepreleaserate = 0.05;
  p.fepformrate = 0.5;
  p.capprecrate = 1e-4;
  p.capdissrate = 1e-5;
  p.capdicratio = 0.1;
  p.padsrate = 0.1;
  p.pdesorbrate = 0.01;
  p.padsmax = 100;
  p.bwexchrate = 1;
  p.detsettle = 100;
  p.fepsettle = 100;
  p.capsettle = 100;
  p.sedlightext = 20;
  p.ksmpbno3 = 1;
  p.ksmpbdin = 1;
  p.ksmpbpo4 = 0.1;
  p.ksmpbdic = 10;
  p.mpbcflux = 1;
  p.chllightext = 2e-4;
  p.chlnmax = 4.2;
  p.mpbncmax = 0.2;
  p.mpbncmin = 0.05;
  p.psiicross = 3;
  p.psiidamage = 1e-7;
  p.psiiturnover = 5.8e-8;
  p.psiirepair = 20;
  p.psiidensity = 1e-3;
  p.psiiyield = 1.6e-3;
  p.mpbno3uptmax = 0.2;
  p.mpbnh3uptmax = 0.2;
  p.mpbbasalresp = 0.05;
  p.mpbgrowthresp = 0.2;
  p.mpbno3resp = 0.5;
  p.mpbnh3resp = 0.3;
  p.mpbno3redcost = 1.5;
  p.epsexudfrac = 0.3;
  p.mpbmortrate = 0.05;
  p.mpbanoxmort = 0.3;
  p.epsdegrate = 0.3;
  p.mpbsettle = 50;
  p.waterlightext = 0.005;
  p.diffo2 = 1.51;
  p.diffno3 = 1.23;
  p.diffno2 = 1.23;
  p.diffnh3 = 1.26;
  p.diffodu = 1.17;
  p.diffpo4 = 0.48;
  p.diffdic = 0.74;

  // top is the depth of layer i's upper face: layer 0 has its midpoint at 0.025, layer 1 at 0.05 +
  // 0.02575 = 0.07575.
  double top = 0;
  for (int i = 0; i < kLayers; ++i) {
    p.dx[i] = 0.05 * std::pow(1.03, i);
    p.depthmid[i] = top + 0.5 * p.dx[i];
    top += p.dx[i];
  }
  // Distances run from midpoint to midpoint; the two end entries are half a layer, from the
  // boundary to the nearest midpoint.
  p.dxint[0] = 0.5 * p.dx[0];
  for (int j = 1; j < kLayers; ++j) p.dxint[j] = 0.5 * (p.dx[j - 1] + p.dx[j]);
  p.dxint[kLayers] = 0.5 * p.dx[kLayers - 1];
  double depth = 0;
  for (int j = 0; j < kInterfaces; ++j) {
    const double porosity = 0.7 + 0.2 * std::exp(-depth);
    p.interfacearea[j] = 1;
    p.porint[j] = porosity;
    // At the surface, porosity 0.9 gives 1 / (1 - ln 0.81), about 0.83.
    p.difffactor[j] = 1 / (1 - std::log(porosity * porosity));
    p.bioturbprof[j] = depth < 5 ? 1 : std::exp(-(depth - 5));
    // The last interface has no layer below it, so the guard keeps the index within the kLayers
    // thicknesses.
    if (j < kLayers) depth += p.dx[j];
  }
  for (int i = 0; i < kLayers; ++i) {
    p.porosity[i] = 0.7 + 0.2 * std::exp(-p.depthmid[i]);
    p.irrigprof[i] = std::exp(-p.depthmid[i] / 5);
    p.remoteprof[i] = std::exp(-p.depthmid[i] / 3);
  }
  return p;
}

ForcingVector site_forcings() {
  ForcingVector f{};
  f.cflux = 800;
  f.wsed = 1.1e-3;
  f.biotcoef = 0.08;
  f.irrigrate = 0.5;
  f.rfdet = 0.05;
  f.rsdet = 0.001;
  f.pfast = 0.8;
  f.lightsurf = 0;
  f.capflux = 0.5;
  f.fepflux = 1;
  f.airexch = 0;
  f.o2bw = 250;
  f.no3bw = 10;
  f.no2bw = 0.5;
  f.nh3bw = 2;
  f.odubw = 0;
  f.po4bw = 1;
  f.dicbw = 2100;
  f.bwheight = 1000;
  f.ratefactor = 1;
  return f;
}

}  // namespace

// Globals, because a fill routine receives only a count and a destination.
ParameterVector staged_parameters;
ForcingVector staged_forcings;

// The count is in doubles, so the copy relies on the struct being an unbroken run of them in the
// order the library reads.
void fill_parameters(int* n, double* storage) {
  std::memcpy(storage, &staged_parameters, *n * sizeof(double));
}

void fill_forcings(int* n, double* storage) {
  std::memcpy(storage, &staged_forcings, *n * sizeof(double));
}

void load_site(bool microalgae) {
  staged_parameters = site_parameters();
  staged_forcings = site_forcings();
  if (microalgae) {
    initzortanp(&fill_parameters);
  } else {
    initbrundexp(&fill_parameters);
  }
  initforcp(&fill_forcings);
}

std::vector<double> random_state(StateLayout layout, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<double> y(layout.size());
  for (int k = 0; k < layout.species; ++k) {
    std::uniform_real_distribution<double> draw(kPlausibleRanges[k].low,
                                                kPlausibleRanges[k].high);
    // The box value is drawn before the species' layers, so with one seed a layout with a box
    // gives other layer values than one without.
    if (layout.box) y[layout.boxvalue(k)] = draw(engine);
    for (int i = 0; i < kLayers; ++i) y[layout.layer(k, i)] = draw(engine);
  }
  return y;
}

void load_random_profiles(std::uint64_t seed) {
  const std::vector<double> y = random_state(kZortanmodpLayout, seed);
  for (int k = 0; k < kBaseSpecies; ++k) {
    for (int i = 0; i < kLayers; ++i) {
      (commonduvrin.*kBaseState[k])[i] = y[kZortanmodpLayout.layer(k, i)];
    }
  }
  for (int m = 0; m < kMicroalgalSpecies; ++m) {
    for (int i = 0; i < kLayers; ++i) {
      (commonzortan.*kMicroalgalState[m])[i] =
          y[kZortanmodpLayout.layer(kBaseSpecies + m, i)];
    }
  }
}
