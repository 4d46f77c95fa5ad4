// Time per evaluation of the four derivative routines on the default site,
// by dark (the default forcings) and by daylight (lightsurf 300 umol photons
// m-2 s-1), each next to its floor (floor.h). Counters: ns per evaluation is
// the benchmark's time; "floor_ratio" is filled in by bench/report.R from the
// pairs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "floor.h"
#include "state/parameters.h"

namespace {

const bench::Site& site() {
  static const bench::Site s = bench::read_site(DUVRIN_SITE);
  return s;
}

constexpr double kDaylight = 300.0;  // umol photons m-2 s-1

struct Buffers {
  std::vector<double> y, ydot, yout;
};

Buffers prepare(int v, bool light) {
  const bench::Variant& variant = bench::kVariants[v];
  std::vector<double> forcings = site().forcings;
  if (light) {
    reinterpret_cast<ForcingVector*>(forcings.data())->lightsurf = kDaylight;
  }
  bench::load(variant, site().parameters, forcings);
  return {site().states[v], std::vector<double>(variant.layout.size()),
          std::vector<double>(variant.nout)};
}

void model(benchmark::State& state, int v, bool light) {
  const bench::Variant& variant = bench::kVariants[v];
  Buffers b = prepare(v, light);
  int neq = variant.layout.size();
  double t = 0.0;
  int ip[3] = {variant.nout, 0, 0};
  for (auto _ : state) {
    variant.routine(&neq, &t, b.y.data(), b.ydot.data(), b.yout.data(), ip);
    benchmark::DoNotOptimize(b.ydot.data());
    benchmark::DoNotOptimize(b.yout.data());
    benchmark::ClobberMemory();
  }
}

void floor(benchmark::State& state, int v, bool light) {
  const bench::Variant& variant = bench::kVariants[v];
  Buffers b = prepare(v, light);
  const ParameterVector& par =
      *reinterpret_cast<const ParameterVector*>(site().parameters.data());
  const bench::FloorWork work = bench::floor_work(
      variant.microalgae, variant.layout.box, light, par.oduremoterate > 0.0);
  for (auto _ : state) {
    bench::floor_evaluation(work, b.y.data(), b.ydot.data(), b.yout.data());
    benchmark::DoNotOptimize(b.ydot.data());
    benchmark::DoNotOptimize(b.yout.data());
    benchmark::ClobberMemory();
  }
  state.counters["divisions"] = work.divisions;
  state.counters["exps"] = work.exps;
  state.counters["pows"] = work.pows;
}

int register_all() {
  for (int v = 0; v < 4; ++v) {
    for (bool light : {false, true}) {
      const std::string suffix = std::string(bench::kVariants[v].name) +
                                 (light ? "/daylight" : "/dark");
      benchmark::RegisterBenchmark(("model/" + suffix).c_str(), model, v,
                                   light);
      benchmark::RegisterBenchmark(("floor/" + suffix).c_str(), floor, v,
                                   light);
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
