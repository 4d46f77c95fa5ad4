// Whole derivative calls of the two microalgal variants: the microalgal input
// reported behind the base outputs, the output-room check, and the microalgal
// blocks of the bottom-water box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "host/registration.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/rstub.h"
#include "support/variants.h"

namespace {

TEST(MicroalgalDrivers, PrescribedBottomWaterReportsTheMicroalgalInput) {
  load_site(Variant::kZortanmodp);
  myparmsp.mpbcflux = 2.0;
  myparmsp.fdetnc = 0.15;
  const Evaluation e =
      evaluate(Variant::kZortanmodp, random_state(Variant::kZortanmodp, 5));
  // The microalgal outputs follow the base outputs and the forcings.
  const auto mpb = [&e](std::size_t member) {
    return e.yout[kBaseNout + member / sizeof(double)];
  };
  EXPECT_EQ(mpb(offsetof(MicroalgalOutputs, mpbcsurfflux)), 2.0);
  EXPECT_EQ(mpb(offsetof(MicroalgalOutputs, mpbnsurfflux)), 0.3);
  EXPECT_EQ(mpb(offsetof(MicroalgalOutputs, chlsurfflux)), 0.3);
  EXPECT_EQ(mpb(offsetof(MicroalgalOutputs, epssurfflux)), 0.0);
}

using Routine = void (*)(int*, double*, double*, double*, double*, int*);

// The routine R finds under a name: the entry of the table the library hands
// to R_registerRoutines when it is loaded.
Routine registered(const char* name) {
  R_init_DUVRIN(nullptr);
  for (const R_FortranMethodDef* entry = rstub.fortran; entry->name; ++entry) {
    if (std::strcmp(entry->name, name) == 0) {
      return reinterpret_cast<Routine>(
          reinterpret_cast<void (*)()>(entry->fun));
    }
  }
  return nullptr;
}

// One position too few: the host error, and nothing written anywhere.
TEST(MicroalgalDrivers, TooLittleOutputRoomChangesNoStorage) {
  for (Variant v : {Variant::kZortanmodp, Variant::kZortanmodbw}) {
    load_site(v);
    const VariantInfo info = variant_info(v);
    const Routine routine =
        registered(v == Variant::kZortanmodp ? "zortanmodp" : "zortanmodbw");
    ASSERT_EQ(routine, info.routine);
    std::vector<double> y = random_state(v, 9);
    evaluate(v, y);  // leaves the storage of a completed call behind
    y = random_state(v, 10);
    const BaseOutputs base = myoutp;
    const MicroalgalOutputs mpb = myoutmpb;
    const CommonDuvrin duvrin = commonduvrin;
    const CommonZortan zortan = commonzortan;
    std::vector<double> ydot(info.layout.size(), -7.0);
    std::vector<double> yout(info.nout, -7.0);
    int neq = info.layout.size();
    double t = 0.0;
    int ip[3] = {kMicroalgalNout - 1, 0, 0};
    try {
      routine(&neq, &t, y.data(), ydot.data(), yout.data(), ip);
      ADD_FAILURE() << "no error with nout = 4211";
    } catch (const RError& error) {
      EXPECT_STREQ(error.what(), "nout not large enough");
    }
    EXPECT_EQ(std::memcmp(&base, &myoutp, sizeof base), 0);
    EXPECT_EQ(std::memcmp(&mpb, &myoutmpb, sizeof mpb), 0);
    EXPECT_EQ(std::memcmp(&duvrin, &commonduvrin, sizeof duvrin), 0);
    EXPECT_EQ(std::memcmp(&zortan, &commonzortan, sizeof zortan), 0);
    for (double d : ydot) ASSERT_EQ(d, -7.0);
    for (double o : yout) ASSERT_EQ(o, -7.0);
  }
}

class MicroalgalBox : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(Variant::kZortanmodbw);
    y = random_state(Variant::kZortanmodbw, 17);
  }
  static double box(const Evaluation& e, Species k) {
    return e.ydot[kZortanmodbwLayout.boxvalue(k)];
  }
  static double layer(const Evaluation& e, Species k, int i) {
    return e.ydot[kZortanmodbwLayout.layer(k, i)];
  }
  std::vector<double> y;
};

// Without settling the box keeps all the microalgal input.
TEST_F(MicroalgalBox, WithoutSettlingTheBoxGainsTheWholeInput) {
  myparmsp.mpbsettle = 0.0;
  const double h = myforcsp.bwheight;
  const ParameterVector& p = myparmsp;
  const Evaluation e = evaluate(Variant::kZortanmodbw, y);
  EXPECT_EQ(box(e, kMpbc), p.mpbcflux / h);
  EXPECT_EQ(box(e, kMpbn), p.mpbcflux * p.fdetnc / h);
  EXPECT_EQ(box(e, kChl), p.mpbcflux * p.fdetnc / h);
  EXPECT_EQ(box(e, kEps), 0.0);
  EXPECT_EQ(box(e, kPsiiin), 0.0);
  EXPECT_EQ(e.yout[kBaseNout], p.mpbcflux);
}

// A box of no height has no microalgal box derivatives, but the box values
// still settle onto the sediment, where only layer 1 feels it. (A NaN height
// also reaches the light path through the water, so every layer is NaN.)
TEST_F(MicroalgalBox, BoxWithoutHeightKeepsStillButStillSettles) {
  for (double h : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    myforcsp.bwheight = h;
    myparmsp.mpbsettle = 50.0;
    const Evaluation settling = evaluate(Variant::kZortanmodbw, y);
    for (Species k : {kMpbc, kMpbn, kChl, kEps, kPsiiin}) {
      EXPECT_EQ(box(settling, k), 0.0) << h << " " << k;
    }
    if (std::isnan(h)) continue;
    myparmsp.mpbsettle = 0.0;
    const Evaluation still = evaluate(Variant::kZortanmodbw, y);
    for (Species k : {kMpbc, kMpbn, kChl}) {
      EXPECT_GT(layer(settling, k, 0), layer(still, k, 0)) << h << " " << k;
      for (int i = 1; i < kLayers; ++i) {
        ASSERT_EQ(layer(settling, k, i), layer(still, k, i)) << h << " " << i;
      }
    }
  }
}

TEST_F(MicroalgalBox, BoxValuesOfEpsAndPsiiAreNeverRead) {
  const Evaluation first = evaluate(Variant::kZortanmodbw, y);
  y[kZortanmodbwLayout.boxvalue(kEps)] = 1e6;
  y[kZortanmodbwLayout.boxvalue(kPsiiin)] = -3.0;
  const Evaluation second = evaluate(Variant::kZortanmodbw, y);
  EXPECT_EQ(std::memcmp(first.ydot.data(), second.ydot.data(),
                        first.ydot.size() * sizeof(double)),
            0);
  EXPECT_EQ(std::memcmp(first.yout.data(), second.yout.data(),
                        first.yout.size() * sizeof(double)),
            0);
}

}  // namespace
