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
  double o2flux;         // surface flux of O2
  double o2deepflux;     // lower-boundary flux of O2
  double no3flux;        // surface flux of NO3
  double no3deepflux;    // lower-boundary flux of NO3
  double no2flux;        // surface flux of NO2
  double no2deepflux;    // lower-boundary flux of NO2
  double nh3flux;        // surface flux of NH3, times 1 + nh3adsorp
  double nh3deepflux;    // lower-boundary flux of NH3, times 1 + nh3adsorp
  double oduflux;        // surface flux of ODU
  double odudeepflux;    // lower-boundary flux of ODU
  double po4flux;        // surface flux of PO4
  double po4deepflux;    // lower-boundary flux of PO4
  double dicflux;        // surface flux of DIC
  double dicdeepflux;    // lower-boundary flux of DIC
  double fdetflux;       // deposition of fast detritus, pfast * cflux
  double fdetdeepflux;   // burial of fast detritus
  double sdetflux;       // deposition of slow detritus, cflux - pfast * cflux
  double sdetdeepflux;   // burial of slow detritus
  double fepdeepflux;    // burial of Fe-bound P
  double capdeepflux;    // burial of Ca-bound P
  double cfluxout;       // total carbon deposition
  double nfluxout;       // nitrogen deposited with the detritus
  double pfluxout;       // phosphorus deposited with the detritus
  double o2dicratio;     // o2flux / dicflux, -
  double o2odudicratio;  // (o2flux + oduflux) / dicflux, -
  double dindipflux;     // DIN over PO4 of the surface fluxes, -
  double dindipinv;      // DIN over PO4 of the column inventories, -
  double dindipdeep;     // DIN over PO4 in layer 100, -
  double totmin;         // integrated total mineralisation
  double oxicmintot;     // integrated oxic mineralisation
  double denittot;       // integrated denitrification
  double anoxmintot;     // integrated anoxic mineralisation
  double fracoxic;       // oxic share of totmin, -
  double fracdenit;      // denitrification share of totmin, -
  double fracanoxic;     // anoxic share of totmin, -
  double nitri1tot;      // integrated first nitrification step
  double nitri2tot;      // integrated second nitrification step
  double anammoxtot;     // integrated anammox
  double oduoxtot;       // integrated local ODU oxidation
  double fepformtot;     // integrated Fe-bound P formation
  double capprectot;     // integrated Ca-bound P precipitation
  double fepreleasetot;  // integrated Fe-bound P release
  double capdisstot;     // integrated Ca-bound P dissolution
  double padsorbtot;     // integrated net P adsorption
  double oduremotetot;   // integrated ODU oxidation coupled to layer-1 O2
  double nh3adsorbtot;   // NH3 going to the adsorbed pool
  double pburialeff;     // net P bound over P mineralisation, -
  double nremovaleff;    // N removed by denitrification and anammox over N mineralisation, -
  double nprodtot;       // integrated N mineralisation
  double pprodtot;       // integrated P mineralisation
  double mpbno3upttot;   // integrated microalgal NO3 uptake
  double mpbnh3upttot;   // integrated microalgal NH3 uptake
  double mpbpo4upttot;   // integrated microalgal PO4 uptake
  double mpbprodtot2;    // integrated microalgal carbon fixation
  double mpbprodtot;     // integrated mpbprod
  double fdettot;        // stock of fast detritus
  double sdettot;        // stock of slow detritus
  double o2tot;          // stock of O2
  double no3tot;         // stock of NO3
  double no2tot;         // stock of NO2
  double nh3tot;         // stock of NH3
  double odutot;         // stock of ODU
  double dictot;         // stock of DIC
  double po4tot;         // stock of PO4
  double feptot;         // stock of Fe-bound P
  double captot;         // stock of Ca-bound P
  double padstot;        // stock of adsorbed P
  double tocprof[kLayers];       // total organic carbon of the solids, % dry weight
  double cprod[kLayers];         // carbon mineralisation
  double nprod[kLayers];         // nitrogen mineralisation
  double pprod[kLayers];         // phosphorus mineralisation
  double mpbprod[kLayers];       // microalgal production (dynamic model: O2 released)
  double oxicmin[kLayers];       // oxic mineralisation
  double denitrif[kLayers];      // denitrification
  double anoxicmin[kLayers];     // anoxic mineralisation
  double nitri1[kLayers];        // first nitrification step
  double nitri2[kLayers];        // second nitrification step
  double anammox[kLayers];       // anammox
  double oduox[kLayers];         // ODU oxidation with local O2
  double oduremote[kLayers];     // ODU oxidation coupled to layer-1 O2
  double oduprecip[kLayers];     // ODU removal as a solid
  double fepform[kLayers];       // Fe-bound P formation
  double feprelease[kLayers];    // Fe-bound P release, solids
  double capprec[kLayers];       // Ca-bound P precipitation
  double capdiss[kLayers];       // Ca-bound P dissolution, solids
  double padsorb[kLayers];       // net P adsorption
  double mpbprodsolid[kLayers];  // microalgal carbon fixation, solids
  double mpbno3upt[kLayers];     // microalgal NO3 uptake
  double mpbnh3upt[kLayers];     // microalgal NH3 uptake
  double mpbpo4upt[kLayers];     // microalgal PO4 uptake
  double mpbprod2[kLayers];      // microalgal carbon fixation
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
