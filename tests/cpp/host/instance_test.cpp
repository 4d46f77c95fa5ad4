// Model instances: the bits of the registered routines, storage of their own,
// the C table for other shared objects, and the same bits from many
// threads at once.
#include "host/instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "host/instance_calls.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "support/variants.h"

namespace {

// The tests that cover the whole model loop over these four; cast to int they are also the numbers
// the C table's create takes.
const Variant kVariants[] = {Variant::kBrundexmodp, Variant::kBrundexmodbw,
                             Variant::kZortanmodp, Variant::kZortanmodbw};

// Comparing bytes is stricter than == in one way and looser in another: 0.0 and -0.0 differ, while
// two NaNs with the same bits match. The size check comes first, so memcmp never reads past the
// shorter vector.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// An instance loaded with the site the global storage holds.
ModelInstance site_instance(Variant v) {
  // The parameter and forcing structs are handed over as flat runs of doubles, so their member
  // order is the order of the instance's vectors. The globals must already hold the wanted site,
  // which is why callers run load_site first.
  ModelInstance instance(v);
  instance.set_parameters(reinterpret_cast<const double*>(&myparmsp),
                          kParameterCount);
  instance.set_forcings(reinterpret_cast<const double*>(&myforcsp),
                        kForcingCount);
  return instance;
}

// Takes the buffer lengths from the instance, since the raw pointers passed on carry none. The
// tests write ::evaluate for the other overload, which takes a Variant and runs on the global
// storage.
Evaluation evaluate(ModelInstance& instance, const std::vector<double>& y) {
  Evaluation e{std::vector<double>(instance.states()),
               std::vector<double>(instance.outputs())};
  instance.evaluate(y.data(), e.ydot.data(), e.yout.data());
  return e;
}

TEST(ModelInstance, GivesTheBitsOfTheRegisteredRoutine) {
  for (Variant v : kVariants) {
    load_site(v);
    const VariantInfo info = variant_info(v);
    ModelInstance instance = site_instance(v);
    // These are ASSERTs because the evaluations below pass bare pointers: with a wrong length they
    // would run past the end of y or compare unlike vectors.
    ASSERT_EQ(instance.states(), info.layout.size());
    ASSERT_EQ(instance.outputs(), info.nout);
    // One instance serves all three states, so anything left over from an earlier evaluation that
    // changed a later result would show up as differing bits.
    for (std::uint64_t seed : {1u, 2u, 3u}) {
      const std::vector<double> y = random_state(v, seed);
      const Evaluation global = ::evaluate(v, y);
      const Evaluation own = evaluate(instance, y);
      EXPECT_TRUE(same_bits(global.ydot, own.ydot)) << static_cast<int>(v);
      EXPECT_TRUE(same_bits(global.yout, own.yout)) << static_cast<int>(v);
    }
  }
}

TEST(ModelInstance, KeepsItsStorageApartFromTheGlobalOneAndOthers) {
  load_site(Variant::kBrundexmodp);
  const std::vector<double> y = random_state(Variant::kBrundexmodp, 7);
  const Evaluation before = ::evaluate(Variant::kBrundexmodp, y);
  // Copied after the global evaluation and before any instance runs, so the last check can tell
  // whether an instance wrote to the global outputs.
  const BaseOutputs global_outputs = myoutp;

  ModelInstance low = site_instance(Variant::kBrundexmodp);
  ModelInstance high = site_instance(Variant::kBrundexmodp);
  // Writes straight into this instance's own forcings, where position 0 is cflux, so the two
  // instances now differ in that one value.
  high.forcings()[0] = 4.0 * myforcsp.cflux;
  const Evaluation low_first = evaluate(low, y);
  const Evaluation high_first = evaluate(high, y);
  // The outputs must differ here, or the checks below would pass even if both instances shared
  // their storage.
  EXPECT_FALSE(same_bits(low_first.yout, high_first.yout));
  // low runs again after high has run; the same bits as before mean high left nothing behind in
  // it.
  EXPECT_TRUE(same_bits(evaluate(low, y).yout, low_first.yout));
  EXPECT_TRUE(same_bits(low_first.yout, before.yout));
  EXPECT_EQ(std::memcmp(&global_outputs, &myoutp, sizeof(myoutp)), 0);
}

TEST(ModelInstance, TakesOnlyVectorsOfTheModelsLengths) {
  ModelInstance instance(Variant::kBrundexmodp);
  std::vector<double> values(kParameterCount + 1, 1.0);
  EXPECT_FALSE(instance.set_parameters(values.data(), kParameterCount + 1));
  // One value short is refused as a whole: the instance was created with zero forcings, and the
  // next line finds position 0 still 0.0 rather than the 1.0 on offer.
  EXPECT_FALSE(instance.set_forcings(values.data(), kForcingCount - 1));
  EXPECT_EQ(instance.forcings()[0], 0.0);
  EXPECT_TRUE(instance.set_forcings(values.data(), kForcingCount));
  EXPECT_EQ(instance.forcings()[kForcingCount - 1], 1.0);
}

TEST(InstanceCalls, EvaluateAsTheClass) {
  const DuvrinInstanceCalls* calls = duvrin_instance_calls();
  EXPECT_EQ(calls->version, DUVRIN_INSTANCE_CALLS_VERSION);
  EXPECT_EQ(calls->bytes, ModelInstance::kBytes);
  // Numbers just outside the variants give a null pointer instead of an instance.
  EXPECT_EQ(calls->create(-1), nullptr);
  EXPECT_EQ(calls->create(4), nullptr);

  for (Variant v : kVariants) {
    load_site(v);
    DuvrinInstance* instance = calls->create(static_cast<int>(v));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(calls->states(instance), variant_info(v).layout.size());
    EXPECT_EQ(calls->outputs(instance), variant_info(v).nout);
    // The setters of the table report 0 for a refused length and 1 for an accepted one. Here 100
    // values are offered where kParameterCount are needed.
    EXPECT_EQ(calls->set_parameters(instance, myparmsp.dx, 100), 0);
    EXPECT_EQ(calls->set_parameters(instance,
                                    reinterpret_cast<const double*>(&myparmsp),
                                    kParameterCount),
              1);
    EXPECT_EQ(calls->set_forcings(instance,
                                  reinterpret_cast<const double*>(&myforcsp),
                                  kForcingCount),
              1);
    const std::vector<double> y = random_state(v, 11);
    Evaluation e{std::vector<double>(calls->states(instance)),
                 std::vector<double>(calls->outputs(instance))};
    calls->evaluate(instance, y.data(), e.ydot.data(), e.yout.data());
    // The globals still hold the site loaded at the top of the loop, the same one copied into the
    // instance, so both sides compute from equal input.
    const Evaluation global = ::evaluate(v, y);
    EXPECT_TRUE(same_bits(e.ydot, global.ydot));
    EXPECT_TRUE(same_bits(e.yout, global.yout));
    // The caller owns what create returns and must hand it back through the same table.
    calls->destroy(instance);
  }
}

// Every thread evaluates instances of every variant, each at its own
// deposition flux, many times; every evaluation must give the bits one
// thread gives alone.
TEST(ModelInstance, ManyThreadsAtOnceGiveTheBitsOfOne) {
  constexpr int kThreads = 8;
  constexpr int kRepeats = 20;
  // Each case keeps its own copy of the parameters and forcings, because load_site overwrites the
  // globals for the next variant.
  struct Case {
    Variant variant;
    ParameterVector par;
    ForcingVector forc;
    std::vector<double> y;
    Evaluation expected;
  };
  std::vector<Case> cases;
  for (Variant v : kVariants) {
    load_site(v);
    for (int k = 0; k < kThreads; ++k) {
      Case c{v, myparmsp, myforcsp, random_state(v, 100 + k), {}};
      // The factor runs from 1.0 at k = 0 to 2.75 at k = 7, so state kept in common by mistake
      // would mix different fluxes.
      c.forc.cflux *= 1.0 + 0.25 * k;
      ModelInstance alone(v);
      alone.set_parameters(reinterpret_cast<const double*>(&c.par),
                           kParameterCount);
      alone.set_forcings(reinterpret_cast<const double*>(&c.forc),
                         kForcingCount);
      // The expected bits are computed before any thread starts; from then on the cases are only
      // read, so they need no lock.
      c.expected = evaluate(alone, c.y);
      cases.push_back(std::move(c));
    }
  }

  // One counter per thread, so no two threads write the same element.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    // k is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, k] {
      for (const Case& c : cases) {
        // Each thread builds its own instance per case: 4 variants times 8 fluxes make 32 cases,
        // and with 20 repeats 640 evaluations per thread.
        ModelInstance instance(c.variant);
        instance.set_parameters(reinterpret_cast<const double*>(&c.par),
                                kParameterCount);
        instance.set_forcings(reinterpret_cast<const double*>(&c.forc),
                              kForcingCount);
        for (int r = 0; r < kRepeats; ++r) {
          const Evaluation e = evaluate(instance, c.y);
          if (!same_bits(e.ydot, c.expected.ydot) ||
              !same_bits(e.yout, c.expected.yout)) {
            ++mismatches[k];
          }
        }
      }
    });
  }
  // Joining first makes every thread's last increment visible to the checks that follow.
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(mismatches[k], 0) << k;
}

}  // namespace
