// Quasi-constant step NDF integration; see run_solver.h for the method.
#include "solvers/run/run_solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "solvers/jacobian/differences.h"

namespace {

constexpr int kMaxOrder = 5;
// gamma_k = sum_{j <= k} 1 / j, the leading coefficients of the BDFs.
constexpr double kGamma[kMaxOrder] = {1.0, 3.0 / 2.0, 11.0 / 6.0, 25.0 / 12.0,
                                      137.0 / 60.0};
// The NDFs' modification of the BDFs (Shampine and Reichelt 1997, table 1):
// larger steps at orders 1 to 4 for the same error, stability nearly kept.
constexpr double kKappa[kMaxOrder] = {-37.0 / 200.0, -1.0 / 9.0, -0.0823,
                                      -0.0415, 0.0};
// Newton iterations per step, and the estimated distance to the solution,
// in tolerances of the state farthest from it, at which they stop (after
// the first iteration, and at the first one with the rate of the previous
// steps). The error test judges the root-mean-square over all states, which
// lets a single state's local error be many tolerances; an iteration
// stopped 2 tolerances short of the solution gives the errors against a
// tight reference of one stopped 0.5 short (the seasonal years, pulses and
// sites of test-run-forcings.R), with a third fewer Newton failures and
// Jacobians.
constexpr int kIterations = 4;
constexpr double kConverged = 2.0;
constexpr double kConvergedFirst = 0.05;
constexpr double kNegligible = 0.01;
// Relative change of the shift gamma_k / h up to which a factored matrix is
// kept.
constexpr double kShiftChange = 0.3;
// After the Newton iteration failed with a fresh Jacobian and the matrix of
// the step, steps grow to at most kConverging times the failed step, a
// limit that relaxes by kConvergingRelax with every accepted step. The
// iteration's rate grows with the step where the matrix leaves couplings
// out (the light from the chlorophyll above); without the limit a cut step
// grows back into the failure as soon as the error test allows, again and
// again, with a Jacobian and two factorisations at every failure.
constexpr double kConverging = 0.5;
constexpr double kConvergingRelax = 1.05;
// A longer step is taken only where the error allows one at least this
// many times as long (as in CVODE): every change of the step size costs a
// factorisation.
constexpr double kLeastGrowth = 1.5;

// Steps up to a barrier are at most this many times the allowed step.
constexpr double kStretch = 1.1;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double inverse_gamma(int k) {
  return 1.0 / (kGamma[k - 1] * (1.0 - kKappa[k - 1]));
}

double error_constant(int k) {
  return kKappa[k - 1] * kGamma[k - 1] + 1.0 / (k + 1);
}

}  // namespace

RunSolver::RunSolver(ModelHost* host, ColumnOrder order,
                     const std::vector<int>& pattern_rows,
                     const std::vector<int>& pattern_cols)
    : host_(host),
      order_(order),
      n_(order.size()),
      jacobian_(order, pattern_rows, pattern_cols, false),
      dif_(static_cast<std::size_t>(kMaxOrder + 2) * n_),
      rescaled_(static_cast<std::size_t>(kMaxOrder) * n_),
      weight_state_(n_),
      weight_solution_(n_),
      weight_step_(n_),
      position_(n_),
      y_(n_),
      f_(n_),
      ynew_(n_),
      fnew_(n_),
      psi_(n_),
      d_(n_),
      del_(n_),
      rhs_(n_),
      ytrial_(n_),
      ftrial_(n_) {
  jacobian_.matrix().set_inverted_blocks(true);
  for (int i = 0; i < n_; ++i) position_[i] = jacobian_.interleaved(i);
}

void RunSolver::evaluate(double t, const double* y, double* f) {
  if (!forced_ || t != forced_time_) {
    forcings_->at(t, storage_);
    forced_time_ = t;
    forced_ = true;
  }
  const Clock::time_point started = Clock::now();
  host_->derivatives(t, y, f);
  result_.evaluation_seconds += seconds_since(started);
}

void RunSolver::estimate_jacobian(double t, const double* y, const double* f) {
  jacobian_.estimate(y, f, GroupedJacobian::Step::kTowardsZero,
                     [&](const double* ytrial, double* ftrial) {
                       evaluate(t, ytrial, ftrial);
                     });
}

// The matrix J - shift I, factored; shift = gamma_k / h.
bool RunSolver::form_matrix(double shift) {
  const Clock::time_point started = Clock::now();
  const bool ok = jacobian_.factor(shift, false);
  result_.factorisation_seconds += seconds_since(started);
  ++result_.factorisations;
  return ok;
}

// v in the matrix's order.
void RunSolver::solve(double* v) {
  const Clock::time_point started = Clock::now();
  jacobian_.matrix().solve(v);
  result_.solve_seconds += seconds_since(started);
  ++result_.solves;
}

// The matrix is refactored only when the shift gamma_k / h has changed by
// more than kShiftChange since it was factored (as in CVODE), or when
// `exact`.
bool RunSolver::refactor(bool exact) {
  const double shift = 1.0 / hinvgak_;
  if (shift == factored_shift_ ||
      (!exact && factored_shift_ > 0.0 &&
       std::fabs(shift / factored_shift_ - 1.0) <= kShiftChange)) {
    return true;
  }
  factored_shift_ = 0.0;
  if (!form_matrix(shift)) return stop(RunStatus::kSingular);
  factored_shift_ = shift;
  return true;
}

void RunSolver::change_step(double hnew) {
  rescale(hnew / h_, k_);
  h_ = hnew;
  hinvgak_ = h_ * inverse_gamma(k_);
  unchanged_ = 0;
  have_rate_ = false;
  predicted_ = false;
}

void RunSolver::weigh_state() {
  for (int i = 0; i < n_; ++i) {
    weight_state_[i] =
        1.0 / (settings_->rtol * std::fabs(y_[i]) + settings_->atol);
  }
  weights_ = weight_state_.data();
}

double RunSolver::hmin_at(double time) const {
  return std::max(
      settings_->hmin,
      16.0 * std::numeric_limits<double>::epsilon() * std::fabs(time));
}

// The end of the step from `time`: the next time of the forcing series or
// the last time, whichever comes first; no step crosses it.
double RunSolver::barrier_after(double time) const {
  return std::min(forcings_->next_time(time), tend_);
}

bool RunSolver::stop(RunStatus status) {
  result_.status = status;
  return false;
}

// The differences of the same interpolating polynomial at steps `ratio`
// times as long: D <- D R(ratio) U, with R(r)_ij = prod_{m=0}^{i-1} (m - j r)
// / i! and U = R(1), for the k columns in use.
void RunSolver::rescale(double ratio, int k) {
  double r[kMaxOrder][kMaxOrder];
  double u[kMaxOrder][kMaxOrder];
  for (int j = 0; j < k; ++j) {
    double pr = 1.0;
    double pu = 1.0;
    for (int i = 0; i < k; ++i) {
      pr *= (i - (j + 1) * ratio) / (i + 1);
      pu *= (i - (j + 1.0)) / (i + 1);
      r[i][j] = pr;
      u[i][j] = pu;
    }
  }
  double ru[kMaxOrder][kMaxOrder];
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      double sum = 0.0;
      for (int m = 0; m < k; ++m) sum += r[i][m] * u[m][j];
      ru[i][j] = sum;
    }
  }
  const std::size_t n = static_cast<std::size_t>(n_);
  for (int j = 0; j < k; ++j) {
    double* out = &rescaled_[j * n];
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
    for (int m = 0; m < k; ++m) {
      const double c = ru[m][j];
      const double* in = &dif_[m * n];
      for (std::size_t i = 0; i < n; ++i) out[i] += in[i] * c;
    }
  }
  std::copy(rescaled_.begin(), rescaled_.begin() + k * n, dif_.begin());
}

int RunSolver::weighted_argmax(const double* v) const {
  int worst = 0;
  for (int i = 1; i < n_; ++i) {
    if (std::fabs(v[i]) * weights_[i] > std::fabs(v[worst]) * weights_[worst]) {
      worst = i;
    }
  }
  return worst;
}

double RunSolver::weighted_max(const double* v) const {
  double worst = 0.0;
  for (int i = 0; i < n_; ++i)
    worst = std::max(worst, std::fabs(v[i]) * weights_[i]);
  return worst;
}

double RunSolver::weighted_rms(const double* v) const {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double r = v[i] * weights_[i];
    sum += r * r;
  }
  return std::sqrt(sum / n_);
}

// The first step: a change of about sqrt(rtol) times the tolerances by the
// first-order formula, and a local error of the first-order formula, h^2 / 2
// |y''|, of half the tolerances, with y'' estimated by differences along an
// explicit step that sees the forcings change as well as the states; at a
// steady state the derivatives are nearly zero and the forcings alone set it.
double RunSolver::first_step(double t, double bound, double rtol) {
  double h = bound;
  const double rate = 1.25 * weighted_max(f_.data()) * std::sqrt(rtol);
  if (h * rate > 1.0) h = 1.0 / rate;
  constexpr int kTrials = 3;
  for (int trial = 0; trial < kTrials; ++trial) {
    for (int i = 0; i < n_; ++i) ytrial_[i] = y_[i] + h * f_[i];
    evaluate(t + h, ytrial_.data(), ftrial_.data());
    if (!all_finite(ftrial_)) {
      h *= 0.1;
      continue;
    }
    for (int i = 0; i < n_; ++i) rhs_[i] = (ftrial_[i] - f_[i]) / h;
    const double curvature = weighted_max(rhs_.data());
    if (curvature <= 0.0) break;
    const double hcurved = 0.5 * std::sqrt(2.0 / curvature);
    if (hcurved >= h) break;
    h = std::max(hcurved, 0.1 * h);
  }
  return h;
}

RunResult RunSolver::integrate(const double* y0, const double* times,
                               int ntimes, ForcingSeries* forcings,
                               double* storage, const RunSettings& settings,
                               Report report, double* out) {
  return integrate(y0, times, ntimes, forcings, storage, settings, report,
                   RunOutput{out, static_cast<std::size_t>(ntimes), nullptr});
}

RunResult RunSolver::integrate(const double* y0, const double* times,
                               int ntimes, ForcingSeries* forcings,
                               double* storage, const RunSettings& settings,
                               Report report, const RunOutput& output) {
  result_ = RunResult();
  forcings_ = forcings;
  storage_ = storage;
  forced_ = false;
  settings_ = &settings;
  times_ = times;
  ntimes_ = ntimes;
  output_ = output;
  const long evaluations = host_->evaluations();
  if (start(y0)) {
    for (;;) {
      bool lands = false;
      const double hstep = plan_step(&lands);
      double tnew = 0.0;
      double err = 0.0;
      if (!attempt_step(hstep, lands, &tnew, &err)) break;
      accept(tnew);
      if (report != nullptr && !report(t_, result_.steps)) {
        stop(RunStatus::kInterrupted);
        break;
      }
      if (t_ >= tend_) break;
      if (result_.steps >= settings.maxsteps) {
        // The state with the largest error estimate of the last step (its
        // correction d, which the accepted step keeps as nabla^(k + 1) y).
        result_.limiting = weighted_argmax(
            &dif_[static_cast<std::size_t>(k_) * static_cast<std::size_t>(n_)]);
        stop(RunStatus::kSteps);
        break;
      }
      choose_next(err);
    }
  }
  result_.times = filled_;
  result_.evaluations = host_->evaluations() - evaluations;
  return result_;
}

// The initial derivatives, the first step and the first Jacobian. The first
// step is bounded by the first output interval and the first forcing
// interval, the time scales the user gave.
bool RunSolver::start(const double* y0) {
  t_ = times_[0];
  tend_ = times_[ntimes_ - 1];
  double* first = output_row(0);
  for (int i = 0; i < n_; ++i) {
    y_[i] = y0[i];
    if (first != nullptr) first[i * output_.stride] = y0[i];
  }
  filled_ = 1;
  result_.reached = t_;
  evaluate(t_, y_.data(), f_.data());
  if (!all_finite(f_)) return stop(RunStatus::kNotFinite);
  hmax_ = std::min(settings_->hmax, tend_ - t_);
  weigh_state();
  predicted_ = false;
  const double bound =
      std::min({hmax_, times_[1] - t_, barrier_after(t_) - t_});
  h_ = settings_->hini > 0.0 ? std::min(settings_->hini, bound)
                             : first_step(t_, bound, settings_->rtol);
  h_ = std::max(h_, hmin_at(t_));
  for (int i = 0; i < n_; ++i) dif_[i] = h_ * f_[i];
  k_ = 1;
  hinvgak_ = h_ * inverse_gamma(k_);
  hwant_ = h_;
  unchanged_ = 0;
  estimate_jacobian(t_, y_.data(), f_.data());
  ++result_.jacobians;
  current_ = true;
  factored_shift_ = 0.0;
  have_rate_ = false;
  rate_ = 0.0;
  hconverging_ = std::numeric_limits<double>::infinity();
  bend_ = times_[0];
  hbend_ = std::numeric_limits<double>::infinity();
  return true;
}

// The step towards the barrier (the next forcing time or the last time) in
// equal steps near the allowed size (at most kStretch times longer), so
// that the steps between two forcing times keep one size (from one interval
// to the next too, where they have one length). `lands`: the step ends at
// the barrier.
double RunSolver::plan_step(bool* lands) {
  const double remaining = barrier_after(t_) - t_;
  // The first step after a forcing time is at most the one that passed
  // there last time: the slaved fast states (O2 under the light) bend with
  // the forcings, and the history of the previous interval predicts them
  // badly.
  const bool after_bend = t_ == bend_ && t_ > times_[0];
  const double hallowed = after_bend ? std::min(hwant_, hbend_) : hwant_;
  const double count = std::ceil(remaining / (kStretch * hallowed));
  *lands = count == 1.0;
  return remaining / count;
}

// Steps from t_ by about `hstep` until a step passes the error test, cutting
// the step after failures; the accepted step ends at *tnew with error
// estimate *err.
bool RunSolver::attempt_step(double hstep, bool lands, double* tnew,
                             double* err) {
  if (std::fabs(hstep - h_) > 1e-10 * h_) change_step(hstep);
  if (!refactor(false)) return false;
  weights_ = weight_state_.data();
  const bool after_bend = t_ == bend_ && t_ > times_[0];
  bool failed_before = false;
  bool short_of_barrier = false;  // after a failure: a shorter step
  for (;;) {
    *tnew = lands && !short_of_barrier ? barrier_after(t_) : t_ + h_;
    const double predicted = predict();
    if (!iterate(*tnew, predicted)) {
      if (!after_newton_failure(&short_of_barrier)) return false;
      continue;
    }
    *err = error_estimate();
    if (*err <= 1.0) break;
    if (!after_error_failure(*err, &failed_before)) return false;
    short_of_barrier = true;
  }
  if (failed_before || h_ < hstep) hwant_ = h_;
  if (after_bend) hbend_ = h_ < hstep ? h_ : kLeastGrowth * h_;
  if (lands && !short_of_barrier) bend_ = *tnew;
  return true;
}

// The predictor (in ynew_) and the history term psi_ of the formula, with
// the correction d_ zero; returns the largest weighted predicted state.
// The accepted step forms them where the step size and order stay.
double RunSolver::predict() {
  if (predicted_) return predicted_largest_;
  const std::size_t n = static_cast<std::size_t>(n_);
  const double scale = inverse_gamma(k_);
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double p = y_[i];
    double s = 0.0;
    for (int j = 0; j < k_; ++j) {
      p += dif_[j * n + i];
      s += dif_[j * n + i] * (kGamma[j] * scale);
    }
    psi_[i] = s;
    ynew_[i] = p;
    d_[i] = 0.0;
    largest = std::max(largest, std::fabs(p) * weights_[i]);
  }
  return largest;
}

// The simplified Newton iteration of the formula at tnew from the
// predictor, whose largest weighted state is `predicted`; true when it
// converged, with the solution in ynew_ and its distance from the
// predictor in d_.
bool RunSolver::iterate(double tnew, double predicted) {
  const double shift = 1.0 / hinvgak_;
  // Corrections below the rounding of the states end the iteration.
  const double minimum =
      predicted * (100.0 * std::numeric_limits<double>::epsilon());
  double previous = 0.0;
  predicted_ = false;
  double* v = del_.data();
  for (int iteration = 1; iteration <= kIterations; ++iteration) {
    evaluate(tnew, ynew_.data(), fnew_.data());
    // (I - h / gamma J) del = h / gamma f - psi - d, solved as
    // (J - shift I) del = -shift (h / gamma f - psi - d).
    // The right-hand side goes to the matrix's order as it is formed, and
    // the derivatives are checked in the same pass (where they are not
    // finite, the limiting state of the failure is then judged by this
    // right-hand side instead of the last corrections).
    bool finite = true;
    for (int i = 0; i < n_; ++i) {
      finite &= std::isfinite(fnew_[i]);
      v[position_[i]] = -shift * (hinvgak_ * fnew_[i] - (psi_[i] + d_[i]));
    }
    if (!finite) {
      stale_ = 1.0;
      return false;
    }
    solve(v);
    // With a matrix of another shift the correction lies between the right
    // one (stiff components) and shift / factored_shift times it (the
    // others): halfway, as CVODE takes it.
    const double stale = 2.0 / (1.0 + shift / factored_shift_);
    stale_ = stale;
    // The largest weighted correction, as four running maxima so that the
    // comparisons do not wait on each other (a maximum is exact in any
    // order).
    auto correct = [&](int i) {
      const int at = position_[i];
      const double correction = stale * v[at];
      d_[i] += correction;
      ynew_[i] += correction;
      return std::fabs(correction) * weights_[i];
    };
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
    int i = 0;
    for (; i + 4 <= n_; i += 4) {
      m0 = std::max(m0, correct(i));
      m1 = std::max(m1, correct(i + 1));
      m2 = std::max(m2, correct(i + 2));
      m3 = std::max(m3, correct(i + 3));
    }
    for (; i < n_; ++i) m0 = std::max(m0, correct(i));
    const double largest = std::max(std::max(m0, m1), std::max(m2, m3));
    // A first correction below kNegligible tolerances ends the iteration
    // before its rate is known.
    if (largest <= minimum || (iteration == 1 && largest <= kNegligible)) {
      return true;
    }
    if (iteration == 1) {
      if (have_rate_ && largest * rate_ / (1.0 - rate_) <= kConvergedFirst) {
        return true;
      }
      if (!have_rate_) rate_ = 0.0;
    } else if (largest > 0.9 * previous) {
      // Near a switch of the model (the adsorption capacity of P) the
      // iterates cycle without contracting; a cycle below kNegligible
      // tolerances ends the iteration.
      return largest <= kNegligible;
    } else {
      rate_ = std::max(0.9 * rate_, largest / previous);
      have_rate_ = true;
      const double distance = largest * rate_ / (1.0 - rate_);
      if (distance <= kConverged) return true;
      if (iteration == kIterations ||
          kConverged < distance * std::pow(rate_, kIterations - iteration)) {
        return false;
      }
    }
    previous = largest;
  }
  return false;
}

// The local error estimate of the converged step, with the weights of the
// larger |y| of the step's two ends (left in weights_). Those are the
// smaller of the two ends' weights, exactly: rtol |y| + atol and its
// reciprocal round monotonically in |y|.
double RunSolver::error_estimate() {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double solution =
        1.0 / (settings_->rtol * std::fabs(ynew_[i]) + settings_->atol);
    weight_solution_[i] = solution;
    const double w = std::min(weight_state_[i], solution);
    weight_step_[i] = w;
    const double r = d_[i] * w;
    sum += r * r;
  }
  weights_ = weight_step_.data();
  return std::sqrt(sum / n_) * error_constant(k_);
}

// After the iteration failed: first the matrix of this step's shift, then a
// new Jacobian at the last accepted state, then a shorter step.
bool RunSolver::after_newton_failure(bool* short_of_barrier) {
  ++result_.newton_failures;
  // The last corrections, in model order.
  for (int i = 0; i < n_; ++i) rhs_[i] = stale_ * del_[position_[i]];
  result_.limiting = weighted_argmax(rhs_.data());
  have_rate_ = false;
  if (factored_shift_ != 1.0 / hinvgak_) return refactor(true);
  if (!current_) {
    evaluate(t_, y_.data(), f_.data());
    estimate_jacobian(t_, y_.data(), f_.data());
    ++result_.jacobians;
    current_ = true;
    factored_shift_ = 0.0;
  } else if (h_ <= hmin_at(t_)) {
    result_.step = h_;
    return stop(RunStatus::kStepSize);
  } else {
    hconverging_ = kConverging * h_;
    change_step(std::max(0.3 * h_, hmin_at(t_)));
    *short_of_barrier = true;
  }
  return refactor(false);
}

// After the error test failed: a shorter step, by the error estimate the
// first time (possibly at the order below, where that allows a longer
// one), by half after that.
bool RunSolver::after_error_failure(double err, bool* failed_before) {
  ++result_.error_failures;
  result_.limiting = weighted_argmax(d_.data());
  const double hmin = hmin_at(t_);
  if (h_ <= hmin) {
    result_.step = h_;
    return stop(RunStatus::kStepSize);
  }
  double hnew = 0.5 * h_;
  if (!*failed_before) {
    *failed_before = true;
    hnew = h_ * std::max(0.1, 0.833 * std::pow(1.0 / err, 1.0 / (k_ + 1)));
    if (k_ > 1) {
      const std::size_t n = static_cast<std::size_t>(n_);
      for (std::size_t i = 0; i < n; ++i) {
        rhs_[i] = d_[i] + dif_[(k_ - 1) * n + i];
      }
      const double lower = weighted_rms(rhs_.data()) * error_constant(k_ - 1);
      const double hlower =
          h_ * std::max(0.1, 0.769 * std::pow(1.0 / lower, 1.0 / k_));
      if (hlower > hnew) {
        hnew = std::min(h_, hlower);
        --k_;
      }
    }
  }
  weights_ = weight_state_.data();
  change_step(std::max(hmin, hnew));
  return refactor(false);
}

// The accepted step: the differences of the new state, the output times it
// passed, and the new state, with the next step's predictor.
void RunSolver::accept(double tnew) {
  ++result_.steps;
  passed_outputs(tnew);
  // choose_next() judges the neighbouring orders once k + 2 steps of this
  // order and size are available.
  advance(std::min(unchanged_ + 1, kMaxOrder + 2) >= k_ + 2);
  t_ = tnew;
  // The predictor went to the old state's storage.
  y_.swap(ynew_);
  weight_state_.swap(weight_solution_);
  current_ = false;
  result_.reached = t_;
  result_.order = k_;
  result_.step = h_;
}

// Where the kept output times the accepted step passed go, and their
// coefficients in the interpolating polynomial of the step (none for the
// step's end itself).
void RunSolver::passed_outputs(double tnew) {
  const int from = filled_;
  while (filled_ < ntimes_ && times_[filled_] <= tnew) ++filled_;
  passed_rows_.clear();
  coefficients_.clear();
  for (int p = from; p < filled_; ++p) {
    double* row = output_row(p);
    if (row == nullptr) continue;
    passed_rows_.push_back(row);
    const double s = (times_[p] - tnew) / h_;
    double c = 1.0;
    for (int j = 0; j < kMaxOrder; ++j) {
      if (j < k_ && times_[p] != tnew) c *= (s + j) / (j + 1);
      coefficients_.push_back(j < k_ && times_[p] != tnew ? c : 0.0);
    }
  }
}

// One pass over the states, each state in turn: nabla^(k + 2) y,
// nabla^(k + 1) y = d and then each lower difference from the one above
// it; the squares of the weighted differences that judge the neighbouring
// orders (where `judged`); the state at the output times passed (each
// state's values at those times go to neighbouring places of its column);
// the predictor and history term of the next step, into y_ (the old state
// is no longer needed) and psi_.
template <int K>
void RunSolver::advance_order(bool judged) {
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t passed = passed_rows_.size();
  const double scale = inverse_gamma(K);
  double* __restrict dif = dif_.data();
  double* __restrict d = d_.data();
  const double* __restrict ynew = ynew_.data();
  double* __restrict predictor = y_.data();
  double* __restrict psi = psi_.data();
  const double* __restrict weight = weights_;
  const double* __restrict weight_next = weight_solution_.data();
  double lower = 0.0;
  double higher = 0.0;
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // nabla^(j + 1) y of the new state, in registers: the loops over the
    // differences unroll.
    double nabla[K + 2];
    nabla[K + 1] = d[i] - dif[K * n + i];
    nabla[K] = d[i];
#pragma GCC unroll 7
    for (int j = K - 1; j >= 0; --j) nabla[j] = dif[j * n + i] + nabla[j + 1];
#pragma GCC unroll 7
    for (int j = 0; j < K + 2; ++j) dif[j * n + i] = nabla[j];
    if (judged) {
      const double below = K > 1 ? nabla[K - 1] * weight[i] : 0.0;
      const double above = nabla[K + 1] * weight[i];
      lower += below * below;
      higher += above * above;
    }
    const std::size_t at = i * output_.stride;
    for (std::size_t p = 0; p < passed; ++p) {
      const double* coefficient = &coefficients_[p * kMaxOrder];
      double v = ynew[i];
      if (coefficient[0] != 0.0) {
#pragma GCC unroll 7
        for (int j = 0; j < K; ++j) v += nabla[j] * coefficient[j];
      }
      passed_rows_[p][at] = v;
    }
    double predicted = ynew[i];
    double history = 0.0;
#pragma GCC unroll 7
    for (int j = 0; j < K; ++j) {
      predicted += nabla[j];
      history += nabla[j] * (kGamma[j] * scale);
    }
    psi[i] = history;
    predictor[i] = predicted;
    d[i] = 0.0;
    largest = std::max(largest, std::fabs(predicted) * weight_next[i]);
  }
  lower_rms_ = std::sqrt(lower / n_);
  higher_rms_ = std::sqrt(higher / n_);
  predicted_largest_ = largest;
  predicted_ = true;
}

// The order as a constant: the loops over the differences unroll.
void RunSolver::advance(bool judged) {
  switch (k_) {
    case 1:
      advance_order<1>(judged);
      break;
    case 2:
      advance_order<2>(judged);
      break;
    case 3:
      advance_order<3>(judged);
      break;
    case 4:
      advance_order<4>(judged);
      break;
    default:
      advance_order<kMaxOrder>(judged);
  }
}

// Where the state at times_[k] goes, nullptr where it is not kept.
double* RunSolver::output_row(int k) const {
  const int row = output_.rows == nullptr ? k : output_.rows[k];
  return row < 0 ? nullptr : output_.states + row;
}

// The step size and order the error allows next. A longer step, possibly of
// another order, only where the error allows one at least kLeastGrowth
// times as long; the neighbouring orders are judged by their differences
// once k + 2 steps of this order and size are available. A shorter allowed
// step is taken at once.
void RunSolver::choose_next(double err) {
  const int maxorder = std::min(std::max(settings_->maxord, 1), kMaxOrder);
  unchanged_ = std::min(unchanged_ + 1, kMaxOrder + 2);
  auto longest = [&](double error, int order, double safety) {
    const double factor = safety * std::pow(error, 1.0 / (order + 1));
    return factor > 0.1 ? h_ / factor : 10.0 * h_;
  };
  double hopt = longest(err, k_, 1.2);
  int kopt = k_;
  if (unchanged_ >= k_ + 2) {
    if (k_ > 1) {
      const double lower = lower_rms_ * error_constant(k_ - 1);
      const double hlower = longest(lower, k_ - 1, 1.3);
      if (hlower > hopt) {
        hopt = hlower;
        kopt = k_ - 1;
      }
    }
    if (k_ < maxorder) {
      const double higher = higher_rms_ * error_constant(k_ + 1);
      const double hhigher = longest(higher, k_ + 1, 1.4);
      if (hhigher > hopt) {
        hopt = hhigher;
        kopt = k_ + 1;
      }
    }
  }
  hconverging_ *= kConvergingRelax;
  if (unchanged_ >= k_ + 2 &&
      std::min(hopt, hconverging_) > kLeastGrowth * h_) {
    if (kopt != k_) {
      k_ = kopt;
      hinvgak_ = h_ * inverse_gamma(k_);
      unchanged_ = 0;
      have_rate_ = false;
      predicted_ = false;
    }
    hwant_ = std::min({hmax_, hopt, hconverging_});
  } else {
    hwant_ = std::min(hwant_, std::max(h_, std::min(hopt, hconverging_)));
  }
}
