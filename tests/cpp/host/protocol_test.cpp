// Host protocol: the registered table, dynamic lookup off, the initialisers'
// fill calls and their order, and the output-room check that rejects a call
// before any storage changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/initialisers.h"
#include "host/registration.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/rstub.h"
#include "support/variants.h"

namespace {

TEST(Registration, SevenByAddressRoutinesAndNoDynamicLookup) {
  // The stub's own address serves as a recognisable non-null handle; the test only checks that the
  // same pointer comes back.
  DllInfo* dll = reinterpret_cast<DllInfo*>(&rstub);
  R_init_DUVRIN(dll);
  EXPECT_EQ(rstub.registrations, 1);
  EXPECT_EQ(rstub.dll, dll);
  // R takes separate tables for .C, .Call, .Fortran and .External; the routines are offered
  // through .Fortran alone.
  EXPECT_EQ(rstub.c, nullptr);
  EXPECT_EQ(rstub.call, nullptr);
  EXPECT_EQ(rstub.external, nullptr);
  ASSERT_EQ(rstub.fortran, FEntries);
  EXPECT_EQ(rstub.dynamic_dll, dll);
  EXPECT_EQ(rstub.dynamic, FALSE);

  // Names are std::string so that the comparison is by text, not by pointer. Order counts too, as
  // entry e is compared with expected[e]. The initialisers take one argument, the fill routine,
  // and the derivative routines six.
  const std::pair<std::string, int> expected[] = {
      {"initbrundexp", 1}, {"initforcp", 1},    {"initzortanp", 1},
      {"brundexmodp", 6},  {"brundexmodbw", 6}, {"zortanmodp", 6},
      {"zortanmodbw", 6}};
  for (int e = 0; e < kRegisteredRoutines; ++e) {
    EXPECT_EQ(FEntries[e].name, expected[e].first);
    EXPECT_EQ(FEntries[e].numArgs, expected[e].second);
    EXPECT_NE(FEntries[e].fun, nullptr);
    EXPECT_EQ(FEntries[e].types, nullptr);
  }
  // R walks the table until it meets a null name, so this entry must directly follow the last
  // routine.
  const R_FortranMethodDef& end = FEntries[kRegisteredRoutines];
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.fun, nullptr);
  EXPECT_EQ(end.numArgs, 0);
  EXPECT_EQ(end.types, nullptr);
}

// What the host's fill routine saw when it was called.
struct FillCall {
  int count;
  double* storage;
  // True if every element of myzero was 0.0 at the moment of the call.
  bool zero_cleared;
  int mpbdynamic;
};
// Kept at namespace scope because the fill signature has no argument through which a test could
// pass its own record. Tests clear it before each initialiser call.
std::vector<FillCall> fills;

void recording_fill(int* n, double* storage) {
  bool cleared = true;
  for (double z : myzero) cleared = cleared && z == 0.0;
  fills.push_back({*n, storage, cleared, dimduvrin.mpbdynamic});
  // Each value tells its position in the flat storage: position i gets i + 0.5, so a member that
  // reads 77.5 sits at position 77.
  for (int i = 0; i < *n; ++i) storage[i] = 0.5 + i;
}

TEST(Initialisers, FillCountsAddressesAndOrder) {
  struct Case {
    void (*init)(FillRoutine);
    int mpbdynamic;
  };
  for (const Case& c : {Case{&initbrundexp, 0}, Case{&initzortanp, 1}}) {
    fills.clear();
    // Planted before the call so that clearing can be seen; if myzero were already zero, the check
    // would prove nothing.
    myzero[17] = 3.0;
    // 7 is neither of the values the initialisers set, so seeing it inside the fill and 0 or 1
    // afterwards fixes the order of the two steps.
    dimduvrin.mpbdynamic = 7;
    c.init(&recording_fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].count, kParameterCount);
    EXPECT_EQ(fills[0].storage, reinterpret_cast<double*>(&myparmsp));
    EXPECT_TRUE(fills[0].zero_cleared) << "myzero is cleared before fill";
    EXPECT_EQ(fills[0].mpbdynamic, 7) << "mpbdynamic is set after fill";
    EXPECT_EQ(dimduvrin.mpbdynamic, c.mpbdynamic);
    EXPECT_EQ(myparmsp.diffdic, 77.5);
    EXPECT_EQ(myparmsp.remoteprof[kLayers - 1], 1082.5);
  }

  fills.clear();
  myzero[3] = 2.0;
  dimduvrin.mpbdynamic = 9;
  initforcp(&recording_fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].count, 20);
  EXPECT_EQ(fills[0].storage, reinterpret_cast<double*>(&myforcsp));
  // The last of the 20 forcings, position 19, so the whole struct was filled in order.
  EXPECT_EQ(myforcsp.ratefactor, 19.5);
  EXPECT_EQ(myzero[3], 2.0) << "initforcp leaves myzero alone";
  EXPECT_EQ(dimduvrin.mpbdynamic, 9) << "initforcp leaves mpbdynamic alone";
  // Put back by hand, since initforcp does not clear what was planted above.
  myzero[3] = 0.0;
}

// Every storage area of the library, byte for byte.
std::vector<unsigned char> snapshot() {
  // Comparing bytes lets unchanged NaNs count as equal and also catches a 0.0 that became -0.0. An
  // area added to the library has to be added here as well, or changes to it go unnoticed.
  std::vector<unsigned char> bytes;
  auto add = [&](const void* p, std::size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  add(&myparmsp, sizeof(myparmsp));
  add(&myforcsp, sizeof(myforcsp));
  add(&myoutp, sizeof(myoutp));
  add(&myoutmpb, sizeof(myoutmpb));
  add(&commonduvrin, sizeof(commonduvrin));
  add(&commonzortan, sizeof(commonzortan));
  add(&dimduvrin, sizeof(dimduvrin));
  add(myzero, sizeof(myzero));
  return bytes;
}

TEST(OutputRoom, TooLittleRoomIsAnRErrorThatChangesNothing) {
  for (Variant v : {Variant::kBrundexmodp, Variant::kBrundexmodbw,
                    Variant::kZortanmodp, Variant::kZortanmodbw}) {
    load_site(v);
    const VariantInfo info = variant_info(v);
    const std::vector<double> y = random_state(v, 3);
    evaluate(v, y);  // leave a full call's contents in every area
    const std::vector<unsigned char> before = snapshot();

    // -7.0 marks untouched elements, so a single write by the rejected call shows up.
    std::vector<double> state = y, ydot(info.layout.size(), -7.0),
                        yout(info.nout, -7.0);
    // ip[0] carries the room in yout, here one position less than the variant needs.
    int neq = 0, ip[3] = {info.nout - 1, 0, 0};
    double t = 0;
    try {
      // The host error arrives as the C++ exception RError, so the line after this one is reached
      // only if the short room was accepted.
      info.routine(&neq, &t, state.data(), ydot.data(), yout.data(), ip);
      ADD_FAILURE() << "no error with nout = " << info.nout - 1;
    } catch (const RError& e) {
      EXPECT_STREQ(e.what(), "nout not large enough");
    }
    EXPECT_EQ(snapshot(), before);
    for (double d : ydot) ASSERT_EQ(d, -7.0);
    for (double o : yout) ASSERT_EQ(o, -7.0);

    // With exactly enough room the call succeeds and fills exactly nout values.
    std::vector<double> room(info.nout + 5, -7.0);
    ip[0] = info.nout;
    info.routine(&neq, &t, state.data(), ydot.data(), room.data(), ip);
    for (int i = info.nout; i < info.nout + 5; ++i) EXPECT_EQ(room[i], -7.0);
    // The forcings are reported directly behind the base outputs, cflux first and ratefactor last,
    // ending at position kBaseNout - 1.
    EXPECT_EQ(room[kBaseOutputCount], myforcsp.cflux);
    EXPECT_EQ(room[kBaseNout - 1], myforcsp.ratefactor);
  }
}

TEST(Evaluation, NeqAndTimeAreNotRead) {
  const Variant v = Variant::kBrundexmodbw;
  load_site(v);
  const VariantInfo info = variant_info(v);
  std::vector<double> y = random_state(v, 5);
  const Evaluation reference = evaluate(v, y);
  std::vector<double> ydot(info.layout.size()), yout(info.nout);
  // The values of neq and t are absurd on purpose, so using either would be likely to change the
  // result. ip has a single entry here, which leaves only ip[0] to read.
  int neq = -12345, ip[1] = {info.nout};
  double t = 1e300;
  info.routine(&neq, &t, y.data(), ydot.data(), yout.data(), ip);
  // The derivatives are compared by value, so a NaN would fail here, while the outputs below are
  // compared by bytes, where equal NaNs pass.
  EXPECT_EQ(ydot, reference.ydot);
  EXPECT_EQ(std::memcmp(yout.data(), reference.yout.data(),
                        yout.size() * sizeof(double)),
            0);
}

}  // namespace
