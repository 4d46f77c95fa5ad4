// Parameter vector (1083 reals) and forcing vector (20 reals) that the host
// fills through the initialisers and before every derivative call.
//
// Units throughout the library: length cm, time d, concentrations nmol cm-3 of
// the carrying phase (pore water for solutes, solids for solid species; equal
// to mmol m-3), fluxes nmol cm-2 d-1 of bulk sediment area, positive downward,
// light in umol photons m-2 s-1. Chlorophyll is in ng Chl cm-3 of solids.
// The host writes these areas through their addresses; the library only reads
// them.
#ifndef DUVRIN_STATE_PARAMETERS_H_
#define DUVRIN_STATE_PARAMETERS_H_

#include <cstddef>

#include "state/dimensions.h"

struct ParameterVector {
  // N:C of fast detritus and of microalgal matter, mol N (mol C)-1
  double fdetnc;
  // N:C of slow detritus, mol N (mol C)-1
  double sdetnc;
  // P:C of fast detritus and of prescribed production, mol P (mol C)-1
  double fdetpc;
  // P:C of slow detritus, mol P (mol C)-1
  double sdetpc;
  // upper boundary-type code of the solutes (integer stored as real), -
  double bcupliquid;
  // lower boundary-type code of the solutes (integer stored as real), -
  double bcdownliquid;
  // O2 at the lower boundary, nmol cm-3 (a flux, nmol cm-2 d-1, with code 1)
  double o2deep;
  // NO3 at the lower boundary, as o2deep
  double no3deep;
  // NO2 at the lower boundary, as o2deep
  double no2deep;
  // NH3 at the lower boundary, as o2deep
  double nh3deep;
  // ODU at the lower boundary, as o2deep
  double odudeep;
  // PO4 at the lower boundary, as o2deep
  double po4deep;
  // DIC at the lower boundary, as o2deep
  double dicdeep;
  // linear NH3 adsorption coefficient, -
  double nh3adsorp;
  // first nitrification step (NH3 to NO2), d-1
  double nitri1rate;
  // second nitrification step (NO2 to NO3), d-1
  double nitri2rate;
  // O2 half-saturation of nitrification, nmol cm-3
  double ksnitrio2;
  // anammox rate constant, d-1
  double anammoxrate;
  // NO2 half-saturation of anammox, nmol cm-3
  double ksanammoxno2;
  // ODU oxidation with local O2, d-1
  double oduoxrate;
  // ODU oxidation coupled to layer-1 O2 (off when <= 0), d-1
  double oduremoterate;
  // O2 half-saturation of both ODU oxidations, nmol cm-3
  double ksoduoxo2;
  // O2 half-saturation of oxic mineralisation, nmol cm-3
  double ksoxico2;
  // NO3 half-saturation of denitrification, nmol cm-3
  double ksdenitno3;
  // O2 inhibition constant of denitrification, nmol cm-3
  double indenito2;
  // NO3 inhibition constant of anoxic mineralisation, nmol cm-3
  double inanoxno3;
  // O2 inhibition constant of anoxic mineralisation, nmol cm-3
  double inanoxo2;
  // share of anoxic mineralisation removed at once as solid ODU, -
  double oduprecipfrac;
  // first-order removal of ODU as a solid, d-1
  double oduprecipconst;
  // background organic carbon of the solids, % dry weight
  double tocbackground;
  // Fe-bound P release under lack of O2, d-1
  double fepreleaserate;
  // PO4 binding to Fe in presence of O2, d-1
  double fepformrate;
  // Ca-bound P precipitation, d-1
  double capprecrate;
  // Ca-bound P dissolution, d-1
  double capdissrate;
  // DIC taken up per P precipitated as Ca-bound P, mol C (mol P)-1
  double capdicratio;
  // PO4 adsorption, d-1
  double padsrate;
  // desorption once adsorbed P reaches padsmax, d-1
  double pdesorbrate;
  // maximum adsorbed P, nmol cm-3 of solids
  double padsmax;
  // relaxation of the bottom-water box towards the forcings, d-1
  double bwexchrate;
  // settling velocity of both detritus fractions from the box, cm d-1
  double detsettle;
  // settling velocity of Fe-bound P from the box, cm d-1
  double fepsettle;
  // settling velocity of Ca-bound P from the box, cm d-1
  double capsettle;
  // background light extinction of the sediment, cm-1
  double sedlightext;
  // NO3 half-saturation of microalgal NO3 uptake, nmol cm-3
  double ksmpbno3;
  // NH3 (prescribed production: DIN) half-saturation, nmol cm-3
  double ksmpbdin;
  // PO4 half-saturation of microalgal growth, nmol cm-3
  double ksmpbpo4;
  // DIC half-saturation of microalgal production, nmol cm-3
  double ksmpbdic;
  // microalgal carbon input, nmol C cm-2 d-1
  double mpbcflux;
  // chlorophyll-specific light extinction, cm-1 (ng Chl cm-3)-1
  double chllightext;
  // maximum Chl:N of the microalgae, ng Chl (nmol N)-1
  double chlnmax;
  // maximum N:C of the microalgae, mol N (mol C)-1
  double mpbncmax;
  // minimum N:C of the microalgae, mol N (mol C)-1
  double mpbncmin;
  // PSII absorption cross-section, m2 (umol photons)-1
  double psiicross;
  // damage constant of closed PSII per photon absorbed, -
  double psiidamage;
  // PSII turnover time, d
  double psiiturnover;
  // repair rate of inhibited PSII, d-1
  double psiirepair;
  // PSII per chlorophyll, nmol PSII (ng Chl)-1
  double psiidensity;
  // carbon fixed per open-PSII light, nmol C m2 (nmol PSII)-1 (umol photons)-1
  double psiiyield;
  // maximum specific NO3 uptake, mol N (mol C)-1 d-1
  double mpbno3uptmax;
  // maximum specific NH3 uptake, mol N (mol C)-1 d-1
  double mpbnh3uptmax;
  // basal respiration, d-1
  double mpbbasalresp;
  // growth respiration per carbon fixed, -
  double mpbgrowthresp;
  // respiration per NO3 taken up, mol C (mol N)-1
  double mpbno3resp;
  // respiration per NH3 taken up, mol C (mol N)-1
  double mpbnh3resp;
  // extra respiration per NO3 reduced, mol C (mol N)-1
  double mpbno3redcost;
  // share of carbon fixation exuded as EPS, -
  double epsexudfrac;
  // basal mortality, d-1
  double mpbmortrate;
  // extra mortality under lack of O2, d-1
  double mpbanoxmort;
  // EPS degradation, d-1
  double epsdegrate;
  // settling velocity of microalgae from the box, cm d-1
  double mpbsettle;
  // light extinction of the overlying water, cm-1
  double waterlightext;
  // molecular diffusion of O2, cm2 d-1
  double diffo2;
  // molecular diffusion of NO3, cm2 d-1
  double diffno3;
  // molecular diffusion of NO2, cm2 d-1
  double diffno2;
  // molecular diffusion of NH3 before adsorption, cm2 d-1
  double diffnh3;
  // molecular diffusion of ODU, cm2 d-1
  double diffodu;
  // molecular diffusion of PO4, cm2 d-1
  double diffpo4;
  // molecular diffusion of DIC, cm2 d-1
  double diffdic;
  // layer thickness, cm
  double dx[kLayers];
  // distance between layer centres at each interface, cm
  double dxint[kInterfaces];
  // depth of each layer centre, cm
  double depthmid[kLayers];
  // relative area of each interface, -
  double interfacearea[kInterfaces];
  // pore-water volume fraction of each layer, -
  double porosity[kLayers];
  // porosity at each interface, -
  double porint[kInterfaces];
  // factor on molecular diffusion (tortuosity), -
  double difffactor[kInterfaces];
  // bioturbation profile, multiplies biotcoef, -
  double bioturbprof[kInterfaces];
  // irrigation profile, multiplies irrigrate, -
  double irrigprof[kLayers];
  // depth distribution of remote ODU oxidation, -
  double remoteprof[kLayers];
};

struct ForcingVector {
  // organic carbon deposition, nmol C cm-2 d-1
  double cflux;
  // burial velocity of solids and pore water, cm d-1
  double wsed;
  // bioturbation coefficient, cm2 d-1
  double biotcoef;
  // irrigation rate, d-1
  double irrigrate;
  // decay rate of fast detritus, d-1
  double rfdet;
  // decay rate of slow detritus, d-1
  double rsdet;
  // fast-decaying share of cflux, -
  double pfast;
  // light at the water surface, umol photons m-2 s-1
  double lightsurf;
  // deposition of Ca-bound P, nmol P cm-2 d-1
  double capflux;
  // deposition of Fe-bound P, nmol P cm-2 d-1
  double fepflux;
  // O2 and DIC surface exchange velocity (on when > 0), cm d-1
  double airexch;
  // bottom-water O2, nmol cm-3
  double o2bw;
  // bottom-water NO3, nmol cm-3
  double no3bw;
  // bottom-water NO2, nmol cm-3
  double no2bw;
  // bottom-water NH3, nmol cm-3
  double nh3bw;
  // bottom-water ODU, nmol cm-3
  double odubw;
  // bottom-water PO4, nmol cm-3
  double po4bw;
  // bottom-water DIC, nmol cm-3
  double dicbw;
  // height of the overlying water (box depth, light path), cm
  double bwheight;
  // multiplier of the microbial rates (1 leaves them unchanged), -
  double ratefactor;
};

// Lengths handed to the host together with the storage addresses.
constexpr int kParameterCount = 1083;
constexpr int kForcingCount = 20;

static_assert(sizeof(ParameterVector) == kParameterCount * sizeof(double),
              "parameter vector must hold 1083 reals without padding");
static_assert(offsetof(ParameterVector, dx) == 78 * sizeof(double),
              "the first profile starts at position 79");
static_assert(offsetof(ParameterVector, porosity) == 480 * sizeof(double),
              "porosity starts at position 481");
static_assert(offsetof(ParameterVector, remoteprof) == 983 * sizeof(double),
              "remoteprof starts at position 984");
static_assert(sizeof(ForcingVector) == kForcingCount * sizeof(double),
              "forcing vector must hold 20 reals without padding");
static_assert(offsetof(ForcingVector, o2bw) == 11 * sizeof(double),
              "o2bw is forcing 12");
static_assert(offsetof(ForcingVector, ratefactor) == 19 * sizeof(double),
              "ratefactor is forcing 20");

extern "C" {
extern ParameterVector myparmsp;
extern ForcingVector myforcsp;
}

#endif  // DUVRIN_STATE_PARAMETERS_H_
