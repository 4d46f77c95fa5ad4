// Forcings of a run as functions of time: each forcing interpolated linearly
// between the times of a series, and held at its first and last values
// outside them, as deSolve interpolates its forcings by default.
#ifndef DUVRIN_SOLVERS_RUN_FORCING_SERIES_H_
#define DUVRIN_SOLVERS_RUN_FORCING_SERIES_H_

#include <vector>

class ForcingSeries {
 public:
  // times: m increasing times, d; values: m x forcings, column-major (the
  // series of forcing j at values[j * m] .. values[j * m + m - 1]).
  ForcingSeries(std::vector<double> times, std::vector<double> values,
                int forcings);

  int forcings() const { return forcings_; }
  // The forcing values at time t, written to out (forcings values).
  void at(double t, double* out);
  // The first time of the series after t at which a forcing bends (its
  // slope changes, or the series starts or ends), d, or infinity: a run
  // stops there rather than stepping across. Times at which every forcing
  // goes on along a straight line are no stops, so a series whose values do
  // not change stops a run only at its ends.
  double next_time(double t) const;

 private:
  std::vector<double> times_;
  std::vector<double> bends_;  // the times at which a forcing bends
  std::vector<double> values_;
  int forcings_;
  int interval_ = 0;  // the interval of the last call: times_[k] .. [k + 1]
};

#endif  // DUVRIN_SOLVERS_RUN_FORCING_SERIES_H_
