// Budgets of the base model: deposition of C, N and P, depth integrals of
// every rate and stock, the shares of the three mineralisation pathways,
// DIN:PO4 ratios of the fluxes, inventories and deepest layer, and the P
// retention and N removal efficiencies. A pore-water quantity is weighted by
// porosity * dx, a solid-phase quantity by dx * (1 - porosity); results are
// per unit area (nmol cm-2 or nmol cm-2 d-1).
#include "biogeochem/budgets.h"

#include "biogeochem/stoichiometry.h"

namespace {

// Smallest PO4 of the deepest layer that divides: the single-precision 1e-8
// widened to double, 9.99999993922529e-9, nmol cm-3.
constexpr double kDeepPo4Floor = static_cast<double>(1e-8f);
// Smallest PO4 inventory that divides, nmol cm-2.
constexpr double kPo4InventoryFloor = 1e-8;

}  // namespace

void base_budgets(const ParameterVector& __restrict par,
                  const ForcingVector& __restrict forc,
                  const CommonDuvrin& __restrict c,
                  BaseOutputs& __restrict out) {
  // The slow share is (1 - pfast) * cflux here, which can differ in the last
  // bit from the deposited sdetflux, cflux - pfast * cflux.
  const double fast = forc.cflux * forc.pfast;
  const double slow = (1.0 - forc.pfast) * forc.cflux;
  out.cfluxout = forc.cflux;
  out.nfluxout = par.fdetnc * fast + par.sdetnc * slow;
  out.pfluxout = fast * par.fdetpc + slow * par.sdetpc;

  out.oxicmintot = 0.0;
  out.denittot = 0.0;
  out.anoxmintot = 0.0;
  out.nitri1tot = 0.0;
  out.nitri2tot = 0.0;
  out.anammoxtot = 0.0;
  out.oduoxtot = 0.0;
  out.fepformtot = 0.0;
  out.capprectot = 0.0;
  out.fepreleasetot = 0.0;
  out.capdisstot = 0.0;
  out.padsorbtot = 0.0;
  out.nprodtot = 0.0;
  out.pprodtot = 0.0;
  out.fdettot = 0.0;
  out.sdettot = 0.0;
  out.o2tot = 0.0;
  out.no3tot = 0.0;
  out.no2tot = 0.0;
  out.nh3tot = 0.0;
  out.odutot = 0.0;
  out.dictot = 0.0;
  out.po4tot = 0.0;
  out.feptot = 0.0;
  out.captot = 0.0;
  out.padstot = 0.0;
  // P returned to the pore water from the Fe- and Ca-bound pools.
  double released = 0.0;
  for (int i = 0; i < kLayers; ++i) {
    const double wl = par.porosity[i] * par.dx[i];
    const double ws = par.dx[i] * (1.0 - par.porosity[i]);
    out.oxicmintot += out.oxicmin[i] * wl;
    out.denittot += out.denitrif[i] * wl;
    out.anoxmintot += out.anoxicmin[i] * wl;
    out.nitri1tot += out.nitri1[i] * wl;
    out.nitri2tot += out.nitri2[i] * wl;
    out.anammoxtot += out.anammox[i] * wl;
    out.oduoxtot += out.oduox[i] * wl;
    out.fepformtot += out.fepform[i] * wl;
    out.capprectot += out.capprec[i] * wl;
    out.fepreleasetot += out.feprelease[i] * ws;
    out.capdisstot += out.capdiss[i] * ws;
    out.padsorbtot += out.padsorb[i] * wl;
    out.nprodtot += out.nprod[i] * wl;
    out.pprodtot += out.pprod[i] * wl;
    out.fdettot += c.fdet[i] * ws;
    out.sdettot += c.sdet[i] * ws;
    out.o2tot += c.o2[i] * wl;
    out.no3tot += c.no3[i] * wl;
    out.no2tot += c.no2[i] * wl;
    out.nh3tot += c.nh3[i] * wl;
    out.odutot += c.odu[i] * wl;
    out.dictot += c.dic[i] * wl;
    out.po4tot += c.po4[i] * wl;
    out.feptot += c.fep[i] * ws;
    out.captot += c.cap[i] * ws;
    out.padstot += c.pads[i] * ws;
    released += (out.feprelease[i] + out.capdiss[i]) * ws;
  }

  // Zero denominators other than the two floored ones give the IEEE result.
  out.totmin = (out.denittot + out.anoxmintot) + out.oxicmintot;
  out.fracdenit = out.denittot / out.totmin;
  out.fracoxic = out.oxicmintot / out.totmin;
  out.fracanoxic = out.anoxmintot / out.totmin;
  out.pburialeff =
      (((out.fepformtot + out.capprectot) + out.padsorbtot) - released) /
      out.pprodtot;
  out.nremovaleff =
      (kDenitNCSingle * out.denittot + (out.anammoxtot + out.anammoxtot)) /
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

extern "C" void duvrinout() {
  base_budgets(myparmsp, myforcsp, commonduvrin, myoutp);
}
