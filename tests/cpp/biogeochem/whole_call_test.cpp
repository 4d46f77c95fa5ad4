// The reaction, production and budget outputs seen by the host through whole
// derivative calls: every base output is written on every call, and outputs of
// processes switched off are zeros, whatever an earlier call left.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "state/outputs.h"
#include "support/variants.h"

namespace {

using Profile = double[kLayers];

// The base outputs stand at the front of yout in the order of the struct, so copying the leading
// bytes restores them by name. yout must hold at least sizeof(BaseOutputs) bytes.
BaseOutputs outputs_of(const Evaluation& e) {
  BaseOutputs out;
  std::memcpy(&out, e.yout.data(), sizeof(out));
  return out;
}

// The switches are set after load_site, which sets up the site's own parameters and forcings.
void switch_on(Variant v) {
  load_site(v);
  myforcsp.lightsurf = 300.0;
  myparmsp.oduremoterate = 0.5;
}

const Variant kVariants[] = {Variant::kBrundexmodp, Variant::kBrundexmodbw,
                             Variant::kZortanmodp, Variant::kZortanmodbw};

TEST(WholeCall, EveryBaseOutputIsWrittenOnEveryCall) {
  for (Variant v : kVariants) {
    switch_on(v);
    const std::vector<double> y = random_state(v, 91);
    // A value no output should take. A slot the call failed to write would carry it into yout,
    // which is what the loop below looks for.
    const double sentinel = -7.25e77;
    // Treats the struct as a plain array of kBaseOutputCount doubles, which requires that it has
    // no other members.
    double* slots = reinterpret_cast<double*>(&myoutp);
    for (int j = 0; j < kBaseOutputCount; ++j) slots[j] = sentinel;
    const Evaluation first = evaluate(v, y);
    for (int j = 0; j < kBaseOutputCount; ++j) {
      EXPECT_NE(first.yout[j], sentinel) << "position " << j + 1;
    }

    // A call with another state and other switches in between changes nothing.
    myparmsp.oduremoterate = 0.0;
    // The result is dropped; the call is made for what it leaves in the globals. The remote rate
    // has to be restored before the repeat, or the inputs would differ.
    evaluate(v, random_state(v, 92));
    myparmsp.oduremoterate = 0.5;
    const Evaluation again = evaluate(v, y);
    // Compared as bytes, so results that are NaN still match when their bits are the same.
    EXPECT_EQ(std::memcmp(first.yout.data(), again.yout.data(),
                          first.yout.size() * sizeof(double)),
              0);
    EXPECT_EQ(std::memcmp(first.ydot.data(), again.ydot.data(),
                          first.ydot.size() * sizeof(double)),
              0);
  }
}

TEST(WholeCall, SwitchedOffProcessesReportZerosAfterARunWithThemOn) {
  constexpr Profile BaseOutputs::*kOff[] = {
      &BaseOutputs::oduremote,    &BaseOutputs::mpbprod,
      &BaseOutputs::mpbprodsolid, &BaseOutputs::mpbno3upt,
      &BaseOutputs::mpbnh3upt,    &BaseOutputs::mpbpo4upt,
      &BaseOutputs::mpbprod2};
  constexpr double BaseOutputs::*kOffTotals[] = {
      &BaseOutputs::oduremotetot, &BaseOutputs::mpbno3upttot,
      &BaseOutputs::mpbnh3upttot, &BaseOutputs::mpbpo4upttot,
      &BaseOutputs::mpbprodtot2,  &BaseOutputs::mpbprodtot};
  for (Variant v : {Variant::kBrundexmodp, Variant::kBrundexmodbw}) {
    switch_on(v);
    const std::vector<double> y = random_state(v, 93);
    const BaseOutputs on = outputs_of(evaluate(v, y));
    // Both processes must have been active, or the zeros after switching off would not show that
    // old values are cleared.
    ASSERT_GT(on.oduremotetot, 0.0);
    ASSERT_GT(on.mpbprodtot, 0.0);

    // Only the two switches change; the state is the same, so nonzero values in the second result
    // could not come from a different y.
    myparmsp.oduremoterate = 0.0;
    myforcsp.lightsurf = 0.0;
    const BaseOutputs off = outputs_of(evaluate(v, y));
    for (Profile BaseOutputs::*profile : kOff) {
      for (int i = 0; i < kLayers; ++i) {
        EXPECT_EQ((off.*profile)[i], 0.0) << i;
      }
    }
    for (double BaseOutputs::*total : kOffTotals) {
      // The integrals are checked apart from the profiles, because clearing a profile does not by
      // itself reset a total stored earlier.
      EXPECT_EQ(off.*total, 0.0);
    }
  }
}

}  // namespace
