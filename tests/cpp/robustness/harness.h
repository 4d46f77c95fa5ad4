// Hostile derivative calls: one trial draws a variant, the initialiser the
// host ran before it, parameters, forcings, a state and the output room, with
// any mix of plausible values, zeros, negatives, tiny and huge magnitudes,
// NaN and infinities, and checks what the library may and may not do with
// them.
#ifndef DUVRIN_TESTS_ROBUSTNESS_HARNESS_H_
#define DUVRIN_TESTS_ROBUSTNESS_HARNESS_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Where a trial's choices come from: a seeded engine in the deterministic
// mode, the fuzzer's bytes in the fuzzing mode.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t next() = 0;
};

class EngineSource : public Source {
 public:
  explicit EngineSource(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t next() override { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// Eight bytes per draw; zeros once the bytes run out.
class ByteSource : public Source {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  std::uint64_t next() override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

struct TrialResult {
  int evaluations = 0;  // derivative calls that ran to the end
  int rejections = 0;   // calls refused for too little output room
  std::vector<std::string> failures;
};

// Captures the test site once; call before the first trial.
void prepare_trials();

TrialResult run_trial(Source& source);

#endif  // DUVRIN_TESTS_ROBUSTNESS_HARNESS_H_
