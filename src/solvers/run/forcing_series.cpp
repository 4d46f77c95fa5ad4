/*
 * Interpolates forcings linearly and gives the times a run stops at. The constructor collects
 * those stops once, in increasing order, for next_time() to search; at() remembers its last
 * interval between calls.
 */
#include "solvers/run/forcing_series.h"

#include <algorithm>
#include <limits>
#include <utility>

ForcingSeries::ForcingSeries(std::vector<double> times,
                             std::vector<double> values, int forcings)
    : times_(std::move(times)),
      values_(std::move(values)),
      forcings_(forcings) {
  const int m = static_cast<int>(times_.size());
  for (int k = 0; k < m; ++k) {
    // The ends always count, which also keeps k - 1 and k + 1 within the series below.
    bool bends = k == 0 || k == m - 1;
    for (int j = 0; j < forcings_ && !bends; ++j) {
      const double* v = &values_[j * m];
      // With times 0, 1, 3 and values 0, 2, 6 both slopes are 2, so time 1 is no stop.
      bends = (v[k + 1] - v[k]) / (times_[k + 1] - times_[k]) !=
              (v[k] - v[k - 1]) / (times_[k] - times_[k - 1]);
    }
    if (bends) bends_.push_back(times_[k]);
  }
}

void ForcingSeries::at(double t, double* out) {
  const int m = static_cast<int>(times_.size());
  // Answering the ends here leaves t strictly inside, which bounds the interval search below.
  if (m == 1 || t <= times_[0] || t >= times_[m - 1]) {
    const int k = (m == 1 || t <= times_[0]) ? 0 : m - 1;
    for (int j = 0; j < forcings_; ++j) out[j] = values_[j * m + k];
    return;
  }
  // The solver's times move forwards, with short steps back.
  while (t > times_[interval_ + 1]) ++interval_;
  while (t < times_[interval_]) --interval_;
  const int k = interval_;
  const double fraction = (t - times_[k]) / (times_[k + 1] - times_[k]);
  for (int j = 0; j < forcings_; ++j) {
    const double v0 = values_[j * m + k];
    const double v1 = values_[j * m + k + 1];
    out[j] = v0 + fraction * (v1 - v0);
  }
}

double ForcingSeries::next_time(double t) const {
  // Strictly after t, so a run standing on a stop gets the following one.
  const auto after = std::upper_bound(bends_.begin(), bends_.end(), t);
  return after == bends_.end() ? std::numeric_limits<double>::infinity()
                               : *after;
}
