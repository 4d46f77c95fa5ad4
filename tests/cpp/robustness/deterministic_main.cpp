// Deterministic robustness run: trial t draws from std::mt19937_64 seeded
// with seed + t, until the requested number of derivative evaluations has
// run.
//
//   duvrin_robustness [--evaluations N] [--seed S] [--trial T]
//
// DUVRIN_ROBUSTNESS_EVALUATIONS in the environment overrides --evaluations.
// --trial T reruns the single trial T (as reported by a failure).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "robustness/harness.h"

namespace {

constexpr int kFailuresShown = 20;

long long parse_count(const char* text) { return std::atoll(text); }

}  // namespace

int main(int argc, char** argv) {
  long long wanted = 1000000;
  std::uint64_t seed = 20240611;
  long long only_trial = -1;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--evaluations") == 0) {
      wanted = parse_count(argv[a + 1]);
    } else if (std::strcmp(argv[a], "--seed") == 0) {
      seed = std::strtoull(argv[a + 1], nullptr, 10);
    } else if (std::strcmp(argv[a], "--trial") == 0) {
      only_trial = parse_count(argv[a + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[a]);
      return 2;
    }
  }
  if (const char* env = std::getenv("DUVRIN_ROBUSTNESS_EVALUATIONS")) {
    wanted = parse_count(env);
  }

  prepare_trials();
  const auto start = std::chrono::steady_clock::now();
  long long evaluations = 0, rejections = 0, trials = 0, failed = 0;
  for (long long t = only_trial < 0 ? 0 : only_trial;
       only_trial < 0 ? evaluations < wanted : t == only_trial; ++t) {
    EngineSource source(seed + static_cast<std::uint64_t>(t));
    const TrialResult r = run_trial(source);
    ++trials;
    evaluations += r.evaluations;
    rejections += r.rejections;
    if (!r.failures.empty()) ++failed;
    for (const std::string& f : r.failures) {
      if (failed <= kFailuresShown) {
        std::printf("FAIL trial %lld: %s\n", t, f.c_str());
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "robustness: %lld trials, %lld evaluations, %lld rejected calls, "
      "%lld failed trials, %.1f s (seed %llu)\n",
      trials, evaluations, rejections, failed, seconds,
      static_cast<unsigned long long>(seed));
  return failed == 0 ? 0 : 1;
}
