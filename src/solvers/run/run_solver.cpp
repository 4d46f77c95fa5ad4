// Quasi-constant step NDF integration; see run_solver.h for the method.
#include "solvers/run/run_solver.h"

#include <algorithm>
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
// in tolerances, at which they stop (after the first iteration, and at the
// first one with the rate of the previous steps).
constexpr int kIterations = 4;
constexpr double kConverged = 0.5;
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
      y_(n_),
      f_(n_),
      ynew_(n_),
      fnew_(n_),
      ypred_(n_),
      psi_(n_),
      d_(n_),
      del_(n_),
      rhs_(n_),
      weight_(n_),
      ytrial_(n_),
      ftrial_(n_) {}

void RunSolver::evaluate(double t, const double* y, double* f) {
  if (!forced_ || t != forced_time_) {
    forcings_->at(t, storage_);
    forced_time_ = t;
    forced_ = true;
  }
  host_->derivatives(t, y, f);
}

void RunSolver::estimate_jacobian(double t, const double* y, const double* f) {
  jacobian_.estimate(y, f, GroupedJacobian::Step::kTowardsZero,
                     [&](const double* ytrial, double* ftrial) {
                       evaluate(t, ytrial, ftrial);
                     });
}

// The matrix J - shift I, factored; shift = gamma_k / h.
bool RunSolver::form_matrix(double shift) {
  return jacobian_.factor(shift, false);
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
    if (std::fabs(v[i]) * weight_[i] > std::fabs(v[worst]) * weight_[worst]) {
      worst = i;
    }
  }
  return worst;
}

double RunSolver::weighted_max(const double* v) const {
  double worst = 0.0;
  for (int i = 0; i < n_; ++i)
    worst = std::max(worst, std::fabs(v[i]) * weight_[i]);
  return worst;
}

double RunSolver::weighted_rms(const double* v) const {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double r = v[i] * weight_[i];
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
  RunResult result;
  forcings_ = forcings;
  storage_ = storage;
  forced_ = false;
  const long start = host_->evaluations();
  const std::size_t n = static_cast<std::size_t>(n_);
  const int maxorder = std::min(std::max(settings.maxord, 1), kMaxOrder);
  double t = times[0];
  const double tend = times[ntimes - 1];
  for (int i = 0; i < n_; ++i) {
    y_[i] = y0[i];
    out[i * static_cast<std::size_t>(ntimes)] = y0[i];
  }
  int filled = 1;
  result.reached = t;
  auto finish = [&](RunStatus status) {
    result.status = status;
    result.times = filled;
    result.evaluations = host_->evaluations() - start;
    return result;
  };
  evaluate(t, y_.data(), f_.data());
  if (!all_finite(f_)) return finish(RunStatus::kNotFinite);
  auto weigh = [&](const std::vector<double>& a, const std::vector<double>& b) {
    for (int i = 0; i < n_; ++i) {
      weight_[i] =
          1.0 / (settings.rtol * std::max(std::fabs(a[i]), std::fabs(b[i])) +
                 settings.atol);
    }
  };
  const double hmax = std::min(settings.hmax, tend - t);
  auto hmin_at = [&](double time) {
    return std::max(
        settings.hmin,
        16.0 * std::numeric_limits<double>::epsilon() * std::fabs(time));
  };
  // The end of the step from t: the next time of the forcing series or the
  // last time, whichever comes first; no step crosses it.
  auto barrier_after = [&](double time) {
    return std::min(forcings_->next_time(time), tend);
  };
  // The first step is bounded by the first output interval and the first
  // forcing interval, the time scales the user gave.
  weigh(y_, y_);
  const double bound = std::min({hmax, times[1] - t, barrier_after(t) - t});
  double h = settings.hini > 0.0 ? std::min(settings.hini, bound)
                                 : first_step(t, bound, settings.rtol);
  h = std::max(h, hmin_at(t));
  for (std::size_t i = 0; i < n; ++i) dif_[i] = h * f_[i];
  int k = 1;
  double hinvgak = h * inverse_gamma(k);
  // The step size the error allows; a step is shorter where it ends at a
  // forcing time or the last time.
  double hwant = h;
  int unchanged = 0;  // steps since the last change of step size or order
  estimate_jacobian(t, y_.data(), f_.data());
  ++result.jacobians;
  bool current = true;          // J at the last accepted state
  double factored_shift = 0.0;  // of the factored matrix; 0: none
  // The matrix is refactored only when the shift has changed by more than
  // kShiftChange since it was factored (as in CVODE), or when `exact`.
  auto refactor = [&](bool exact) {
    const double shift = 1.0 / hinvgak;
    if (shift == factored_shift ||
        (!exact && factored_shift > 0.0 &&
         std::fabs(shift / factored_shift - 1.0) <= kShiftChange)) {
      return true;
    }
    factored_shift = 0.0;
    if (!form_matrix(shift)) return false;
    ++result.factorisations;
    factored_shift = shift;
    return true;
  };
  bool have_rate = false;
  double rate = 0.0;
  double hconverging = std::numeric_limits<double>::infinity();
  double bend = times[0];  // the forcing time the last step ended at
  double hbend = std::numeric_limits<double>::infinity();
  auto change_step = [&](double hnew) {
    rescale(hnew / h, k);
    h = hnew;
    hinvgak = h * inverse_gamma(k);
    unchanged = 0;
    have_rate = false;
  };
  for (;;) {
    const double hmin = hmin_at(t);
    // Up to the barrier in equal steps near the allowed size (at most 10 %
    // longer), so that the steps between two forcing times keep one size
    // (from one interval to the next too, where they have one length).
    const double barrier = barrier_after(t);
    const double remaining = barrier - t;
    constexpr double kStretch = 1.1;
    // The first step after a forcing time is at most the one that passed
    // there last time: the slaved fast states (O2 under the light) bend with
    // the forcings, and the history of the previous interval predicts them
    // badly.
    const bool after_bend = t == bend && t > times[0];
    const double hallowed = after_bend ? std::min(hwant, hbend) : hwant;
    const double count = std::ceil(remaining / (kStretch * hallowed));
    const double hstep = remaining / count;
    const bool lands = count == 1.0;
    if (std::fabs(hstep - h) > 1e-10 * h) change_step(hstep);
    if (!refactor(false)) return finish(RunStatus::kSingular);
    weigh(y_, y_);
    bool failed_before = false;
    bool short_of_barrier = false;  // after a failure: a shorter step
    double tnew = 0.0;
    double err = 0.0;
    for (;;) {
      tnew = lands && !short_of_barrier ? barrier : t + h;
      // Predictor and the history term of the formula.
      const double scale = inverse_gamma(k);
      for (std::size_t i = 0; i < n; ++i) {
        double p = y_[i];
        double s = 0.0;
        for (int j = 0; j < k; ++j) {
          p += dif_[j * n + i];
          s += dif_[j * n + i] * (kGamma[j] * scale);
        }
        ypred_[i] = p;
        psi_[i] = s;
        ynew_[i] = p;
        d_[i] = 0.0;
      }
      const double shift = 1.0 / hinvgak;
      double minimum = 0.0;
      for (int i = 0; i < n_; ++i) {
        minimum = std::max(minimum, std::fabs(ynew_[i]) * weight_[i]);
      }
      minimum *= 100.0 * std::numeric_limits<double>::epsilon();
      bool converged = false;
      double previous = 0.0;
      for (int iteration = 1; iteration <= kIterations; ++iteration) {
        evaluate(tnew, ynew_.data(), fnew_.data());
        if (!all_finite(fnew_)) break;
        // (I - h / gamma J) del = h / gamma f - psi - d, solved as
        // (J - shift I) del = -shift (h / gamma f - psi - d).
        for (int i = 0; i < n_; ++i) {
          del_[i] = -shift * (hinvgak * fnew_[i] - (psi_[i] + d_[i]));
        }
        jacobian_.solve(del_.data());
        // With a matrix of another shift the correction lies between the
        // right one (stiff components) and shift / factored_shift times it
        // (the others): halfway, as CVODE takes it.
        const double stale = 2.0 / (1.0 + shift / factored_shift);
        for (int i = 0; i < n_; ++i) del_[i] = stale * del_[i];
        const double size = weighted_max(del_.data());
        for (int i = 0; i < n_; ++i) {
          d_[i] += del_[i];
          ynew_[i] += del_[i];
        }
        // A first correction below kNegligible tolerances (root-mean-square)
        // ends the iteration before its rate is known.
        if (size <= minimum || (iteration == 1 && size <= kNegligible)) {
          converged = true;
          break;
        }
        if (iteration == 1) {
          if (have_rate && size * rate / (1.0 - rate) <= kConvergedFirst) {
            converged = true;
            break;
          }
          if (!have_rate) rate = 0.0;
        } else if (size > 0.9 * previous) {
          // Near a switch of the model (the adsorption capacity of P) the
          // iterates cycle without contracting; a cycle below kNegligible
          // tolerances ends the iteration.
          converged = size <= kNegligible;
          break;
        } else {
          rate = std::max(0.9 * rate, size / previous);
          have_rate = true;
          const double distance = size * rate / (1.0 - rate);
          if (distance <= kConverged) {
            converged = true;
            break;
          }
          if (iteration == kIterations ||
              kConverged < distance * std::pow(rate, kIterations - iteration)) {
            break;
          }
        }
        previous = size;
      }
      if (!converged) {
        ++result.newton_failures;
        result.limiting = weighted_argmax(del_.data());
        // First the matrix of this step's shift, then a new Jacobian, then
        // a shorter step.
        if (factored_shift != shift) {
          if (!refactor(true)) return finish(RunStatus::kSingular);
          have_rate = false;
          continue;
        }
        if (!current) {
          evaluate(t, y_.data(), f_.data());
          estimate_jacobian(t, y_.data(), f_.data());
          ++result.jacobians;
          current = true;
          factored_shift = 0.0;
        } else if (h <= hmin) {
          result.step = h;
          return finish(RunStatus::kStepSize);
        } else {
          hconverging = kConverging * h;
          change_step(std::max(0.3 * h, hmin));
          short_of_barrier = true;
        }
        if (!refactor(false)) return finish(RunStatus::kSingular);
        have_rate = false;
        continue;
      }
      weigh(y_, ynew_);
      err = weighted_rms(d_.data()) * error_constant(k);
      if (err <= 1.0) break;
      ++result.error_failures;
      result.limiting = weighted_argmax(d_.data());
      if (h <= hmin) {
        result.step = h;
        return finish(RunStatus::kStepSize);
      }
      double hnew = 0.5 * h;
      if (!failed_before) {
        failed_before = true;
        hnew = h * std::max(0.1, 0.833 * std::pow(1.0 / err, 1.0 / (k + 1)));
        if (k > 1) {
          for (std::size_t i = 0; i < n; ++i) {
            rhs_[i] = d_[i] + dif_[(k - 1) * n + i];
          }
          const double lower =
              weighted_rms(rhs_.data()) * error_constant(k - 1);
          const double hlower =
              h * std::max(0.1, 0.769 * std::pow(1.0 / lower, 1.0 / k));
          if (hlower > hnew) {
            hnew = std::min(h, hlower);
            --k;
          }
        }
      }
      weigh(y_, y_);
      change_step(std::max(hmin, hnew));
      short_of_barrier = true;
      if (!refactor(false)) return finish(RunStatus::kSingular);
    }
    if (failed_before || h < hstep) hwant = h;
    if (after_bend) hbend = h < hstep ? h : kLeastGrowth * h;
    if (lands && !short_of_barrier) bend = tnew;
    // Accepted: the differences of the new state.
    ++result.steps;
    for (std::size_t i = 0; i < n; ++i) {
      dif_[(k + 1) * n + i] = d_[i] - dif_[k * n + i];
      dif_[k * n + i] = d_[i];
    }
    for (int j = k - 1; j >= 0; --j) {
      for (std::size_t i = 0; i < n; ++i)
        dif_[j * n + i] += dif_[(j + 1) * n + i];
    }
    // Output times passed: the interpolating polynomial of the step.
    while (filled < ntimes && times[filled] <= tnew) {
      double* row = out + filled;
      if (times[filled] == tnew) {
        for (int i = 0; i < n_; ++i)
          row[i * static_cast<std::size_t>(ntimes)] = ynew_[i];
      } else {
        const double s = (times[filled] - tnew) / h;
        double coefficient[kMaxOrder];
        double c = 1.0;
        for (int j = 0; j < k; ++j) {
          c *= (s + j) / (j + 1);
          coefficient[j] = c;
        }
        for (int i = 0; i < n_; ++i) {
          double v = ynew_[i];
          for (int j = 0; j < k; ++j) v += dif_[j * n + i] * coefficient[j];
          row[i * static_cast<std::size_t>(ntimes)] = v;
        }
      }
      ++filled;
    }
    t = tnew;
    y_.swap(ynew_);
    current = false;
    result.reached = t;
    result.order = k;
    result.step = h;
    if (report != nullptr && !report(t, result.steps)) {
      return finish(RunStatus::kInterrupted);
    }
    if (t >= tend) break;
    if (result.steps >= settings.maxsteps) {
      // The state with the largest error estimate of the last step.
      result.limiting = weighted_argmax(d_.data());
      return finish(RunStatus::kSteps);
    }
    // The step size and order the error allows next. A longer step, possibly
    // of another order, only where the error allows one at least
    // kLeastGrowth times as long; the neighbouring orders are judged by
    // their differences once k + 2 steps of this order and size are
    // available. A shorter allowed step is taken at once.
    unchanged = std::min(unchanged + 1, kMaxOrder + 2);
    auto longest = [&](double error, int order, double safety) {
      const double factor = safety * std::pow(error, 1.0 / (order + 1));
      return factor > 0.1 ? h / factor : 10.0 * h;
    };
    double hopt = longest(err, k, 1.2);
    int kopt = k;
    if (unchanged >= k + 2) {
      if (k > 1) {
        const double lower =
            weighted_rms(&dif_[(k - 1) * n]) * error_constant(k - 1);
        const double hlower = longest(lower, k - 1, 1.3);
        if (hlower > hopt) {
          hopt = hlower;
          kopt = k - 1;
        }
      }
      if (k < maxorder) {
        const double higher =
            weighted_rms(&dif_[(k + 1) * n]) * error_constant(k + 1);
        const double hhigher = longest(higher, k + 1, 1.4);
        if (hhigher > hopt) {
          hopt = hhigher;
          kopt = k + 1;
        }
      }
    }
    hconverging *= kConvergingRelax;
    if (unchanged >= k + 2 && std::min(hopt, hconverging) > kLeastGrowth * h) {
      if (kopt != k) {
        k = kopt;
        hinvgak = h * inverse_gamma(k);
        unchanged = 0;
        have_rate = false;
      }
      hwant = std::min({hmax, hopt, hconverging});
    } else {
      hwant = std::min(hwant, std::max(h, std::min(hopt, hconverging)));
    }
  }
  return finish(RunStatus::kReached);
}
