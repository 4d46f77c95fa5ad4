// Depth integrals of the microalgal model, and the adsorbed share of the NH3
// that the microalgae release and take up. Solid-phase quantities are weighted
// by dx * (1 - porosity), pore-water quantities by porosity * dx; every sum
// starts from zero and adds the layers in order.
#include "microalgae/budgets.h"

// Integrates the microalgal rates and stocks over depth, then raises the adsorbed NH3 total by the
// microalgal share. Sums build up in locals and reach the output structs only after the loop. The
// rate profiles must already be there, as microalgal_dynamics leaves them.
void microalgal_budgets(const ParameterVector& __restrict par,
                        const CommonZortan& __restrict z,
                        MicroalgalOutputs& __restrict mpb,
                        BaseOutputs& __restrict base) {
  double mpbcprodtot = 0.0, mpbresptot = 0.0, mpbcmorttot = 0.0,
         mpbnmorttot = 0.0, epsexudtot = 0.0, chlsynthtot = 0.0,
         cfixchltot = 0.0, epsdegtot = 0.0, mpbmortdettot = 0.0,
         mpbmortdictot = 0.0, mpbnh3reltot = 0.0, mpbpo4reltot = 0.0,
         mpbo2upttot = 0.0, mpbctot = 0.0, mpbntot = 0.0, chltot = 0.0,
         epstot = 0.0;
  double mpbno3upttot = 0.0, mpbnh3upttot = 0.0, mpbpo4upttot = 0.0,
         mpbprodtot2 = 0.0, mpbprodtot = 0.0;

  for (int i = 0; i < kLayers; ++i) {
    // With dx = 0.1 and porosity = 0.8, solid is 0.02 and pore 0.08, so the weights of a layer add
    // up to dx.
    const double solid = par.dx[i] * (1.0 - par.porosity[i]);
    const double pore = par.porosity[i] * par.dx[i];
    mpbcprodtot = mpbcprodtot + base.mpbprodsolid[i] * solid;
    mpbresptot = mpbresptot + mpb.mpbresp[i] * solid;
    mpbcmorttot = mpbcmorttot + mpb.mpbcmort[i] * solid;
    mpbnmorttot = mpbnmorttot + mpb.mpbnmort[i] * solid;
    epsexudtot = epsexudtot + mpb.epsexud[i] * solid;
    chlsynthtot = chlsynthtot + mpb.chlsynth[i] * solid;
    cfixchltot = cfixchltot + mpb.cfixchl[i] * solid;
    epsdegtot = epsdegtot + mpb.epsdeg[i] * solid;
    mpbmortdettot = mpbmortdettot + mpb.mpbmortdet[i] * solid;
    // The weight changes because mpbmortdic goes to DIC, per volume of pore water, while
    // mpbmortdet goes to detritus, per volume of solids.
    mpbmortdictot = mpbmortdictot + mpb.mpbmortdic[i] * pore;
    mpbnh3reltot = mpbnh3reltot + mpb.mpbnh3rel[i] * pore;
    mpbpo4reltot = mpbpo4reltot + mpb.mpbpo4rel[i] * pore;
    mpbo2upttot = mpbo2upttot + z.o2uptake[i] * pore;
    mpbctot = mpbctot + z.mpbc[i] * solid;
    mpbntot = mpbntot + z.mpbn[i] * solid;
    chltot = chltot + z.chl[i] * solid;
    epstot = epstot + z.eps[i] * solid;
    mpbno3upttot = mpbno3upttot + base.mpbno3upt[i] * pore;
    mpbnh3upttot = mpbnh3upttot + base.mpbnh3upt[i] * pore;
    mpbpo4upttot = mpbpo4upttot + base.mpbpo4upt[i] * pore;
    // mpbprod2 is the carbon fixed, while mpbprod adds the O2 freed by NO3 uptake: with 5 fixed
    // and an uptake of 1, they are 5 and 7.
    mpbprodtot2 = mpbprodtot2 + base.mpbprod2[i] * pore;
    mpbprodtot = mpbprodtot + base.mpbprod[i] * pore;
  }

  mpb.mpbcprodtot = mpbcprodtot;
  mpb.mpbresptot = mpbresptot;
  mpb.mpbcmorttot = mpbcmorttot;
  mpb.mpbnmorttot = mpbnmorttot;
  mpb.epsexudtot = epsexudtot;
  mpb.chlsynthtot = chlsynthtot;
  mpb.cfixchltot = cfixchltot;
  mpb.epsdegtot = epsdegtot;
  mpb.mpbmortdettot = mpbmortdettot;
  mpb.mpbmortdictot = mpbmortdictot;
  mpb.mpbnh3reltot = mpbnh3reltot;
  mpb.mpbpo4reltot = mpbpo4reltot;
  mpb.mpbo2upttot = mpbo2upttot;
  mpb.mpbctot = mpbctot;
  mpb.mpbntot = mpbntot;
  mpb.chltot = chltot;
  mpb.epstot = epstot;
  base.mpbno3upttot = mpbno3upttot;
  // Stored before the NH3 step below, which reads it back with mpbnh3reltot. For a release of 3,
  // an uptake of 1 and nh3adsorp = 1, that step adds 2 * (1 - 1/2) = 1, the part that
  // add_porewater_terms leaves out of dnh3.
  base.mpbnh3upttot = mpbnh3upttot;
  base.mpbpo4upttot = mpbpo4upttot;
  base.mpbprodtot2 = mpbprodtot2;
  base.mpbprodtot = mpbprodtot;

  // The adsorbed fraction of the change in total NH3, added to what the base
  // budgets stored.
  base.nh3adsorbtot = (mpb.mpbnh3reltot - base.mpbnh3upttot) *
                          (1.0 - 1.0 / (1.0 + par.nh3adsorp)) +
                      base.nh3adsorbtot;
}

// Each call adds to nh3adsorbtot again, so a repeat without fresh base budgets counts the
// microalgal share twice.
extern "C" void zortanout() {
  microalgal_budgets(myparmsp, commonzortan, myoutmpb, myoutp);
}
