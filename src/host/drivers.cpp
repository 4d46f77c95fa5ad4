// One derivative evaluation, shared by the four variants. The variants differ
// in two switches: dynamic microalgae or not, and a well-mixed bottom-water box
// on top of the sediment or bottom water prescribed by the forcings.
//
// Transport assigns every derivative profile, and every later step only adds
// to it, so the order of the steps below is load-bearing.
#include "host/drivers.h"

#include <cstddef>

#include "biogeochem/budgets.h"
#include "biogeochem/prescribed_production.h"
#include "biogeochem/reactions.h"
#include "host/copies.h"
#include "host/rexit.h"
#include "microalgae/budgets.h"
#include "microalgae/dynamics.h"
#include "state/layout.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "transport/microalgal_solids.h"
#include "transport/solids.h"
#include "transport/solutes.h"

namespace {

void require_output_room(const int* ip, int nout) {
  if (ip[0] < nout) rexit("nout not large enough", 21);
}

template <bool kMicroalgae, bool kBox>
constexpr StateLayout kLayoutOf{kMicroalgae ? kAllSpecies : kBaseSpecies, kBox};

// Each species is one block of contiguous layers in y and ydot. Without the
// box the blocks follow one another as the profiles do in storage, and each
// group of species is copied in one piece.
static_assert(offsetof(CommonDuvrin, pads) - offsetof(CommonDuvrin, fdet) ==
                      (kBaseSpecies - 1) * sizeof(LayerProfile) &&
                  offsetof(CommonDuvrin, dpads) -
                          offsetof(CommonDuvrin, dfdet) ==
                      (kBaseSpecies - 1) * sizeof(LayerProfile),
              "base state and derivative profiles adjacent, in block order");
static_assert(offsetof(CommonZortan, psiiin) - offsetof(CommonZortan, mpbc) ==
                      (kMicroalgalSpecies - 1) * sizeof(LayerProfile) &&
                  offsetof(CommonZortan, dpsiiin) -
                          offsetof(CommonZortan, dmpbc) ==
                      (kMicroalgalSpecies - 1) * sizeof(LayerProfile),
              "microalgal state and derivative profiles adjacent, in order");

template <bool kMicroalgae, bool kBox>
void state_in(const double* y) {
  constexpr StateLayout kLayout = kLayoutOf<kMicroalgae, kBox>;
  if constexpr (kBox) {
    for (int k = 0; k < kBaseSpecies; ++k) {
      copy_values(commonduvrin.*kBaseState[k], y + kLayout.layer(k, 0),
                  kLayers);
    }
    if constexpr (kMicroalgae) {
      for (int m = 0; m < kMicroalgalSpecies; ++m) {
        copy_values(commonzortan.*kMicroalgalState[m],
                    y + kLayout.layer(kBaseSpecies + m, 0), kLayers);
      }
    }
  } else {
    copy_values(commonduvrin.fdet, y, kBaseSpecies * kLayers);
    if constexpr (kMicroalgae) {
      copy_values(commonzortan.mpbc, y + kLayout.layer(kMpbc, 0),
                  kMicroalgalSpecies * kLayers);
    }
  }
}

template <bool kMicroalgae, bool kBox>
void derivatives_out(double* ydot) {
  constexpr StateLayout kLayout = kLayoutOf<kMicroalgae, kBox>;
  if constexpr (kBox) {
    for (int k = 0; k < kBaseSpecies; ++k) {
      copy_values(ydot + kLayout.layer(k, 0), commonduvrin.*kBaseDerivative[k],
                  kLayers);
    }
    if constexpr (kMicroalgae) {
      for (int m = 0; m < kMicroalgalSpecies; ++m) {
        copy_values(ydot + kLayout.layer(kBaseSpecies + m, 0),
                    commonzortan.*kMicroalgalDerivative[m], kLayers);
      }
    }
  } else {
    copy_values(ydot, commonduvrin.dfdet, kBaseSpecies * kLayers);
    if constexpr (kMicroalgae) {
      copy_values(ydot + kLayout.layer(kMpbc, 0), commonzortan.dmpbc,
                  kMicroalgalSpecies * kLayers);
    }
  }
}

// Carbon deposition split into its fast and slow fractions; the slow flux is
// formed from the same product, not as (1 - pfast) * cflux.
void split_deposition() {
  const double fast = myforcsp.pfast * myforcsp.cflux;
  myoutp.fdetflux = fast;
  myoutp.sdetflux = myforcsp.cflux - fast;
}

// Microalgal input: nitrogen and chlorophyll both at mpbcflux * fdetnc, no EPS.
// With the box these are the box's inputs, which its equations use.
void microalgal_input() {
  myoutmpb.mpbcsurfflux = myparmsp.mpbcflux;
  myoutmpb.mpbnsurfflux = myparmsp.mpbcflux * myparmsp.fdetnc;
  myoutmpb.chlsurfflux = myparmsp.mpbcflux * myparmsp.fdetnc;
  myoutmpb.epssurfflux = 0.0;
}

// Box of bottom water: the derivatives of its values, by block.
struct Box {
  double derivative[kAllSpecies] = {};
  double settling[kAllSpecies] = {};  // fluxes from the box into the sediment

  // Input minus settling over the box height, for one solid species.
  void solid(int k, double input, double height) {
    derivative[k] = (input - settling[k]) / height;
  }
  // Relaxation to the forced value and exchange with the sediment.
  void solute(int k, double forced, double value, double surfflux,
              double height, bool active) {
    const double relaxation = (forced - value) * myparmsp.bwexchrate;
    derivative[k] = active ? relaxation - surfflux / height : relaxation;
  }
};

template <bool kMicroalgae, bool kBox>
void evaluate(const double* y, double* ydot, double* yout, const int* ip) {
  constexpr StateLayout kLayout = kLayoutOf<kMicroalgae, kBox>;
  require_output_room(ip, kMicroalgae ? kMicroalgalNout : kBaseNout);
  const ParameterVector& par = myparmsp;
  const ForcingVector& forc = myforcsp;
  BaseOutputs& out = myoutp;

  state_in<kMicroalgae, kBox>(y);
  split_deposition();

  Box box;
  const double height = forc.bwheight;
  const bool active = height > 0.0;
  auto boxvalue = [&](int k) { return y[kLayout.boxvalue(k)]; };

  if constexpr (kBox) {
    box.settling[kFdet] = par.detsettle * boxvalue(kFdet);
    box.settling[kSdet] = par.detsettle * boxvalue(kSdet);
    box.settling[kFep] = par.fepsettle * boxvalue(kFep);
    box.settling[kCap] = par.capsettle * boxvalue(kCap);
    duvrintransolid(box.settling[kFdet], box.settling[kSdet],
                    box.settling[kFep], box.settling[kCap]);
  } else {
    duvrintransolid(out.fdetflux, out.sdetflux, forc.fepflux, forc.capflux);
  }

  if constexpr (kMicroalgae) {
    microalgal_input();
    if constexpr (kBox) {
      box.settling[kMpbc] = par.mpbsettle * boxvalue(kMpbc);
      box.settling[kMpbn] = par.mpbsettle * boxvalue(kMpbn);
      box.settling[kChl] = par.mpbsettle * boxvalue(kChl);
      zortantransolid(box.settling[kMpbc], box.settling[kMpbn],
                      box.settling[kChl], 0.0);
    } else {
      zortantransolid(myoutmpb.mpbcsurfflux, myoutmpb.mpbnsurfflux,
                      myoutmpb.chlsurfflux, myoutmpb.epssurfflux);
    }
  }

  if constexpr (kBox) {
    if (active) {
      box.solid(kFdet, out.fdetflux, height);
      box.solid(kSdet, out.sdetflux, height);
      box.solid(kFep, forc.fepflux, height);
      box.solid(kCap, forc.capflux, height);
      if constexpr (kMicroalgae) {
        box.solid(kMpbc, par.mpbcflux, height);
        box.solid(kMpbn, par.mpbcflux * par.fdetnc, height);
        box.solid(kChl, par.mpbcflux * par.fdetnc, height);
      }
    }
    duvrintranliquid(boxvalue(kO2), boxvalue(kNo3), boxvalue(kNh3),
                     boxvalue(kOdu), boxvalue(kPo4), boxvalue(kDic),
                     boxvalue(kNo2));
    // Box solutes lose what the sediment took up, read before any later step.
    box.solute(kO2, forc.o2bw, boxvalue(kO2), out.o2flux, height, active);
    box.solute(kNo3, forc.no3bw, boxvalue(kNo3), out.no3flux, height, active);
    box.solute(kNo2, forc.no2bw, boxvalue(kNo2), out.no2flux, height, active);
    box.solute(kNh3, forc.nh3bw, boxvalue(kNh3), out.nh3flux, height, active);
    box.solute(kOdu, forc.odubw, boxvalue(kOdu), out.oduflux, height, active);
    box.solute(kPo4, forc.po4bw, boxvalue(kPo4), out.po4flux, height, active);
    box.solute(kDic, forc.dicbw, boxvalue(kDic), out.dicflux, height, active);
  } else {
    duvrintranliquid(forc.o2bw, forc.no3bw, forc.nh3bw, forc.odubw, forc.po4bw,
                     forc.dicbw, forc.no2bw);
  }

  duvrinbiochem();
  if constexpr (kMicroalgae) {
    zortandynamic();
    duvrinout();
    zortanout();
  } else {
    zortansimple();
    zortansimpleout();
    duvrinout();
  }

  getoutp(yout);
  if constexpr (kMicroalgae) getoutmpb(yout);
  derivatives_out<kMicroalgae, kBox>(ydot);
  if constexpr (kBox) {
    for (int k = 0; k < kLayout.species; ++k) {
      ydot[kLayout.boxvalue(k)] = box.derivative[k];
    }
  }
}

}  // namespace

extern "C" void brundexmodp(int*, double*, double* y, double* ydot,
                            double* yout, int* ip) {
  evaluate<false, false>(y, ydot, yout, ip);
}

extern "C" void brundexmodbw(int*, double*, double* y, double* ydot,
                             double* yout, int* ip) {
  evaluate<false, true>(y, ydot, yout, ip);
}

extern "C" void zortanmodp(int*, double*, double* y, double* ydot, double* yout,
                           int* ip) {
  evaluate<true, false>(y, ydot, yout, ip);
}

extern "C" void zortanmodbw(int*, double*, double* y, double* ydot,
                            double* yout, int* ip) {
  evaluate<true, true>(y, ydot, yout, ip);
}
