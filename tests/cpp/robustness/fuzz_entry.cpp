// libFuzzer entry point: the fuzzer's bytes choose the trial. A failed check
// aborts, which the fuzzer reports with the input that caused it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "robustness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool prepared = (prepare_trials(), true);
  (void)prepared;
  ByteSource source(data, size);
  const TrialResult r = run_trial(source);
  for (const std::string& f : r.failures)
    std::fprintf(stderr, "%s\n", f.c_str());
  if (!r.failures.empty()) std::abort();
  return 0;
}
