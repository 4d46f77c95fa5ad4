// Base output vector (2467 reals): fluxes across both boundaries, depth
// profiles of every process rate and depth-integrated budgets. The host
// receives it followed by the 20 forcings, 2487 values in all.
//
// Fluxes are nmol cm-2 d-1, positive downward (into the sediment at the
// surface, out of the column at the lower boundary); a surface flux of a solute
// includes its depth-integrated irrigation. Rate profiles are nmol cm-3 d-1 of
// pore water unless marked "solids". Integrated rates are nmol cm-2 d-1,
// integrated stocks nmol cm-2.
#ifndef DUVRIN_STATE_OUTPUTS_H_
#define DUVRIN_STATE_OUTPUTS_H_

#include <cstddef>

#include "state/dimensions.h"
#include "state/parameters.h"

struct BaseOutputs {
  // surface flux of O2
  double o2flux;
  // lower-boundary flux of O2
  double o2deepflux;
  // surface flux of NO3
  double no3flux;
  // lower-boundary flux of NO3
  double no3deepflux;
  // surface flux of NO2
  double no2flux;
  // lower-boundary flux of NO2
  double no2deepflux;
  // surface flux of NH3, times 1 + nh3adsorp
  double nh3flux;
  // lower-boundary flux of NH3, times 1 + nh3adsorp
  double nh3deepflux;
  // surface flux of ODU
  double oduflux;
  // lower-boundary flux of ODU
  double odudeepflux;
  // surface flux of PO4
  double po4flux;
  // lower-boundary flux of PO4
  double po4deepflux;
  // surface flux of DIC
  double dicflux;
  // lower-boundary flux of DIC
  double dicdeepflux;
  // deposition of fast detritus, pfast * cflux
  double fdetflux;
  // burial of fast detritus
  double fdetdeepflux;
  // deposition of slow detritus, cflux - pfast * cflux
  double sdetflux;
  // burial of slow detritus
  double sdetdeepflux;
  // burial of Fe-bound P
  double fepdeepflux;
  // burial of Ca-bound P
  double capdeepflux;
  // total carbon deposition
  double cfluxout;
  // nitrogen deposited with the detritus
  double nfluxout;
  // phosphorus deposited with the detritus
  double pfluxout;
  // o2flux / dicflux, -
  double o2dicratio;
  // (o2flux + oduflux) / dicflux, -
  double o2odudicratio;
  // DIN over PO4 of the surface fluxes, -
  double dindipflux;
  // DIN over PO4 of the column inventories, -
  double dindipinv;
  // DIN over PO4 in layer 100, -
  double dindipdeep;
  // integrated total mineralisation
  double totmin;
  // integrated oxic mineralisation
  double oxicmintot;
  // integrated denitrification
  double denittot;
  // integrated anoxic mineralisation
  double anoxmintot;
  // oxic share of totmin, -
  double fracoxic;
  // denitrification share of totmin, -
  double fracdenit;
  // anoxic share of totmin, -
  double fracanoxic;
  // integrated first nitrification step
  double nitri1tot;
  // integrated second nitrification step
  double nitri2tot;
  // integrated anammox
  double anammoxtot;
  // integrated local ODU oxidation
  double oduoxtot;
  // integrated Fe-bound P formation
  double fepformtot;
  // integrated Ca-bound P precipitation
  double capprectot;
  // integrated Fe-bound P release
  double fepreleasetot;
  // integrated Ca-bound P dissolution
  double capdisstot;
  // integrated net P adsorption
  double padsorbtot;
  // integrated ODU oxidation coupled to layer-1 O2
  double oduremotetot;
  // NH3 going to the adsorbed pool
  double nh3adsorbtot;
  // net P bound over P mineralisation, -
  double pburialeff;
  // N removed by denitrification and anammox over N mineralisation, -
  double nremovaleff;
  // integrated N mineralisation
  double nprodtot;
  // integrated P mineralisation
  double pprodtot;
  // integrated microalgal NO3 uptake
  double mpbno3upttot;
  // integrated microalgal NH3 uptake
  double mpbnh3upttot;
  // integrated microalgal PO4 uptake
  double mpbpo4upttot;
  // integrated microalgal carbon fixation
  double mpbprodtot2;
  // integrated mpbprod
  double mpbprodtot;
  // stock of fast detritus
  double fdettot;
  // stock of slow detritus
  double sdettot;
  // stock of O2
  double o2tot;
  // stock of NO3
  double no3tot;
  // stock of NO2
  double no2tot;
  // stock of NH3
  double nh3tot;
  // stock of ODU
  double odutot;
  // stock of DIC
  double dictot;
  // stock of PO4
  double po4tot;
  // stock of Fe-bound P
  double feptot;
  // stock of Ca-bound P
  double captot;
  // stock of adsorbed P
  double padstot;
  // total organic carbon of the solids, % dry weight
  double tocprof[kLayers];
  // carbon mineralisation
  double cprod[kLayers];
  // nitrogen mineralisation
  double nprod[kLayers];
  // phosphorus mineralisation
  double pprod[kLayers];
  // microalgal production (dynamic model: O2 released)
  double mpbprod[kLayers];
  // oxic mineralisation
  double oxicmin[kLayers];
  // denitrification
  double denitrif[kLayers];
  // anoxic mineralisation
  double anoxicmin[kLayers];
  // first nitrification step
  double nitri1[kLayers];
  // second nitrification step
  double nitri2[kLayers];
  // anammox
  double anammox[kLayers];
  // ODU oxidation with local O2
  double oduox[kLayers];
  // ODU oxidation coupled to layer-1 O2
  double oduremote[kLayers];
  // ODU removal as a solid
  double oduprecip[kLayers];
  // Fe-bound P formation
  double fepform[kLayers];
  // Fe-bound P release, solids
  double feprelease[kLayers];
  // Ca-bound P precipitation
  double capprec[kLayers];
  // Ca-bound P dissolution, solids
  double capdiss[kLayers];
  // net P adsorption
  double padsorb[kLayers];
  // microalgal carbon fixation, solids
  double mpbprodsolid[kLayers];
  // microalgal NO3 uptake
  double mpbno3upt[kLayers];
  // microalgal NH3 uptake
  double mpbnh3upt[kLayers];
  // microalgal PO4 uptake
  double mpbpo4upt[kLayers];
  // microalgal carbon fixation
  double mpbprod2[kLayers];
};

// Values the base routines write into the host's output array: the base
// outputs followed by the forcings.
constexpr int kBaseOutputCount = 2467;
constexpr int kBaseNout = kBaseOutputCount + kForcingCount;

static_assert(sizeof(BaseOutputs) == kBaseOutputCount * sizeof(double),
              "base output vector must hold 2467 reals without padding");
static_assert(offsetof(BaseOutputs, nh3adsorbtot) == 45 * sizeof(double),
              "nh3adsorbtot is position 46");
static_assert(offsetof(BaseOutputs, tocprof) == 67 * sizeof(double),
              "tocprof starts at position 68");
static_assert(offsetof(BaseOutputs, oduremote) == 1267 * sizeof(double),
              "oduremote starts at position 1268");
static_assert(offsetof(BaseOutputs, mpbprod2) == 2367 * sizeof(double),
              "mpbprod2 starts at position 2368");

extern "C" {
extern BaseOutputs myoutp;
// Copies the base outputs and then the forcings into yout[0 .. 2486].
void getoutp(double* yout);
}

#endif  // DUVRIN_STATE_OUTPUTS_H_
