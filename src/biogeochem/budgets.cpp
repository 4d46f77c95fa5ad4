// Budgets of the base model: deposition of C, N and P, depth integrals of
// every rate and stock, the shares of the three mineralisation pathways,
// DIN:PO4 ratios of the fluxes, inventories and deepest layer, and the P
// retention and N removal efficiencies. A pore-water quantity is weighted by
// porosity * dx, a solid-phase quantity by dx * (1 - porosity); results are
// per unit area (nmol cm-2 or nmol cm-2 d-1).
#include "biogeochem/budgets.h"

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace {

// N removed per carbon denitrified: the single-precision 0.8 widened to
// double, 0.800000011920929.
constexpr double kDenitNRemoved = static_cast<double>(0.8f);
// Smallest PO4 of the deepest layer that divides: the single-precision 1e-8
// widened to double, 9.99999993922529e-9, nmol cm-3.
constexpr double kDeepPo4Floor = static_cast<double>(1e-8f);
// Smallest PO4 inventory that divides, nmol cm-2.
constexpr double kPo4InventoryFloor = 1e-8;

}  // namespace

extern "C" void duvrinout() {
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  const CommonDuvrin& c = commonduvrin;
  BaseOutputs& out = myoutp;

  // The slow share is (1 - pfast) * cflux here, which can differ in the last
  // bit from the deposited sdetflux, cflux - pfast * cflux.
  const double fast = forc.cflux * forc.pfast;
  const double slow = (1.0 - forc.pfast) * forc.cflux;
  out.cfluxout = forc.cflux;
  out.nfluxout = par.fdetnc * fast + par.sdetnc * slow;
  out.pfluxout = fast * par.fdetpc + slow * par.sdetpc;

  // Depth integrals, each summed in layer order. They are taken in four
  // passes of a few sums each, so that every running sum stays in a register.
  struct Weights {
    double pore, solid;  // porosity * dx and dx * (1 - porosity), cm
  };
  auto weights = [&par](int i) {
    return Weights{par.porosity[i] * par.dx[i],
                   par.dx[i] * (1.0 - par.porosity[i])};
  };

  double oxicmin = 0.0, denit = 0.0, anoxmin = 0.0, nitri1 = 0.0, nitri2 = 0.0,
         anammox = 0.0, oduox = 0.0, nprod = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const double wl = weights(i).pore;
    oxicmin += out.oxicmin[i] * wl;
    denit += out.denitrif[i] * wl;
    anoxmin += out.anoxicmin[i] * wl;
    nitri1 += out.nitri1[i] * wl;
    nitri2 += out.nitri2[i] * wl;
    anammox += out.anammox[i] * wl;
    oduox += out.oduox[i] * wl;
    nprod += out.nprod[i] * wl;
  }

  // P returned to the pore water from the Fe- and Ca-bound pools.
  double fepform = 0.0, capprec = 0.0, padsorb = 0.0, pprod = 0.0,
         feprelease = 0.0, capdiss = 0.0, released = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const Weights w = weights(i);
    fepform += out.fepform[i] * w.pore;
    capprec += out.capprec[i] * w.pore;
    padsorb += out.padsorb[i] * w.pore;
    pprod += out.pprod[i] * w.pore;
    feprelease += out.feprelease[i] * w.solid;
    capdiss += out.capdiss[i] * w.solid;
    released += (out.feprelease[i] + out.capdiss[i]) * w.solid;
  }

  double o2 = 0.0, no3 = 0.0, no2 = 0.0, nh3 = 0.0, odu = 0.0, dic = 0.0,
         po4 = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const double wl = weights(i).pore;
    o2 += c.o2[i] * wl;
    no3 += c.no3[i] * wl;
    no2 += c.no2[i] * wl;
    nh3 += c.nh3[i] * wl;
    odu += c.odu[i] * wl;
    dic += c.dic[i] * wl;
    po4 += c.po4[i] * wl;
  }

  double fdet = 0.0, sdet = 0.0, fep = 0.0, cap = 0.0, pads = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const double ws = weights(i).solid;
    fdet += c.fdet[i] * ws;
    sdet += c.sdet[i] * ws;
    fep += c.fep[i] * ws;
    cap += c.cap[i] * ws;
    pads += c.pads[i] * ws;
  }

  out.oxicmintot = oxicmin;
  out.denittot = denit;
  out.anoxmintot = anoxmin;
  out.nitri1tot = nitri1;
  out.nitri2tot = nitri2;
  out.anammoxtot = anammox;
  out.oduoxtot = oduox;
  out.fepformtot = fepform;
  out.capprectot = capprec;
  out.fepreleasetot = feprelease;
  out.capdisstot = capdiss;
  out.padsorbtot = padsorb;
  out.nprodtot = nprod;
  out.pprodtot = pprod;
  out.fdettot = fdet;
  out.sdettot = sdet;
  out.o2tot = o2;
  out.no3tot = no3;
  out.no2tot = no2;
  out.nh3tot = nh3;
  out.odutot = odu;
  out.dictot = dic;
  out.po4tot = po4;
  out.feptot = fep;
  out.captot = cap;
  out.padstot = pads;

  // Zero denominators other than the two floored ones give the IEEE result.
  out.totmin = (out.denittot + out.anoxmintot) + out.oxicmintot;
  out.fracdenit = out.denittot / out.totmin;
  out.fracoxic = out.oxicmintot / out.totmin;
  out.fracanoxic = out.anoxmintot / out.totmin;
  out.pburialeff =
      (((out.fepformtot + out.capprectot) + out.padsorbtot) - released) /
      out.pprodtot;
  out.nremovaleff =
      (kDenitNRemoved * out.denittot + (out.anammoxtot + out.anammoxtot)) /
      out.nprodtot;
  const int deepest = kLayers - 1;
  const double deeppo4 =
      c.po4[deepest] > kDeepPo4Floor ? c.po4[deepest] : kDeepPo4Floor;
  out.dindipdeep =
      ((c.nh3[deepest] + c.no3[deepest]) + c.no2[deepest]) / deeppo4;
  const double po4inventory =
      out.po4tot > kPo4InventoryFloor ? out.po4tot : kPo4InventoryFloor;
  out.dindipinv = ((out.no3tot + out.no2tot) + out.nh3tot) / po4inventory;
  out.dindipflux = ((out.no3flux + out.nh3flux) + out.no2flux) / out.po4flux;
  out.o2dicratio = out.o2flux / out.dicflux;
  out.o2odudicratio = (out.o2flux + out.oduflux) / out.dicflux;
  // The adsorbed share nh3adsorp / (1 + nh3adsorp) of the net NH3 production.
  out.nh3adsorbtot = ((out.nprodtot - out.nitri1tot) - out.anammoxtot) *
                     (1.0 - 1.0 / (1.0 + par.nh3adsorp));
}
