// Newton iteration for steady states; see steady_solver.h for the method.
#include "solvers/steady/steady_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "solvers/jacobian/differences.h"

namespace {

// Smallest species scale of the merit, state units.
constexpr double kScaleFloor = 1.0;
// Scaled residual below which a step may also be accepted for lowering the
// weighted residual of the criterion.
constexpr double kNear = 1e2;
// Contraction of the weighted residual norm by an accepted step below which
// the factored matrix is kept for the next step (not with the scaled merit:
// the microalgal iteration converged less often so). A kept matrix costs one
// derivative evaluation and one solve per step (with GMRES, a few more
// evaluations as preconditioner) instead of a Jacobian estimate and a
// factorisation; near the steady state the base model's residual falls by
// half or more per such step.
constexpr double kKeepContraction = 0.8;
// Sufficient decrease of the merit function along the step (Armijo).
constexpr double kDecrease = 1e-4;
// Halvings of the step before the line search gives up, with a fresh matrix
// and with a kept one (which is refreshed instead of searched further).
constexpr int kHalvings = 30;
constexpr int kKeptHalvings = 1;
// Weights and scales follow the iterate, so that kept steps can cycle, each
// one lowering the residual as weighed at its start: a matrix is estimated
// anew after at most this many kept steps in a row.
constexpr int kMostKeptSteps = 20;
// Where fresh Newton directions admit only steps shorter than kShortStep
// kCreepingSteps times in a row (iterates at a switch of the model, such as
// the adsorption capacity of phosphate, which the linearisation crosses),
// the iteration continues along the transient instead of creeping on. A
// single short step is often followed by full ones again.
constexpr double kShortStep = 0.03;
constexpr int kCreepingSteps = 5;
// Where kStagnantSteps Newton steps in a row lower the scaled residual of
// the criterion below none reached before (accepted steps that lower the
// merit or the weighted residual as weighed at their start can cycle), the
// iteration continues along the transient too.
constexpr int kStagnantSteps = 10;
// Growth of the pseudo time step per step: at least kMinGrowth, at most
// kGrowth; a step whose residual ratio is below kShrink is refused and
// retried kShorter times shorter.
constexpr double kMinGrowth = 2.0;
constexpr double kGrowth = 10.0;
constexpr double kShrink = 0.1;
constexpr double kShorter = 4.0;
// With the scaled merit (dynamic microalgae) the pseudo time step follows
// instead the change of the state it causes, as a time integrator's step
// follows its error: no value may change by more than kMostChange times its
// size (values near zero measured against kChangeFloor of their species'
// largest value in the column), a refused step is retried at least
// kRefusal times shorter, and the next time step aims at kTargetChange.
// Microalgae that grow by orders of magnitude towards their steady state
// are thereby followed along their growth; a time step longer than the
// growth's time scale turns the implicit step against it, towards the
// state without microalgae or below zero, which the residual alone does not
// show (half of the intertidal flat's microalgal cases ran into the
// iteration limit so).
constexpr double kTargetChange = 1.0;
constexpr double kMostChange = 3.0;
constexpr double kChangeFloor = 0.1;
constexpr double kRefusal = 2.0;
// Pseudo time step, d, beyond which the iteration returns to Newton steps,
// and the factor by which it is shortened if they fail again.
constexpr double kNewtonTime = 1e8;
constexpr double kResume = 1e3;
// Relative distance below its capacity at which a capped species is kept:
// more than a difference step (kDifferenceStep), so that the Jacobian's
// differences upwards from there stay below the switch too.
constexpr double kBelowCapacity = 1e-7;
// Relative GMRES residual of the Newton update that decides convergence.
constexpr double kUpdateForcing = 1e-10;

}  // namespace

SteadySolver::SteadySolver(ModelHost* host, ColumnOrder order,
                           const std::vector<int>& pattern_rows,
                           const std::vector<int>& pattern_cols)
    : host_(host),
      order_(order),
      n_(order.size()),
      jacobian_(order, pattern_rows, pattern_cols, true),
      f_(n_),
      ftrial_(n_),
      ytrial_(n_),
      step_(n_),
      weight_(n_),
      inverse_scale_(n_) {
  if (!jacobian_.valid() || !order_.box) return;
  const int sediment = order_.species * order_.layers;
  box_of_block_.resize(order_.species);
  for (int i = 0; i < n_; ++i) {
    if (jacobian_.interleaved(i) >= sediment) {
      box_of_block_[jacobian_.interleaved(i) - sediment] = i;
    }
  }
  yborder_.resize(n_);
  fborder_.resize(n_);
  jacobian_.matrix().set_border_product(
      [this](const double* x, double* out) { border_product(x, out); });
}

double SteadySolver::scaled_residual(const double* y, const double* f,
                                     const SteadySettings& settings) const {
  double worst = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double r =
        std::fabs(f[i]) / (settings.atol + settings.rtol * std::fabs(y[i]));
    if (!(r <= worst)) worst = r;  // NaN propagates
  }
  return worst;
}

void SteadySolver::weigh(const double* y, const SteadySettings& settings) {
  for (int i = 0; i < n_; ++i) {
    weight_[i] = 1.0 / (settings.atol + settings.rtol * std::fabs(y[i]));
  }
}

// The merit that the line search lowers and that steers the pseudo time
// step: the squared derivatives relative to the largest value of their
// species in the column at the current iterate (1 where a species is zero
// throughout), so that neither values near zero, which dominate the weighted
// residual, nor the trial state itself steer it.
void SteadySolver::set_scales(const double* y) {
  const int stride = order_.layers + (order_.box ? 1 : 0);
  for (int b = 0; b < order_.species; ++b) {
    double scale = 0.0;
    for (int i = b * stride; i < (b + 1) * stride; ++i) {
      scale = std::max(scale, std::fabs(y[i]));
    }
    const double inverse = 1.0 / std::max(scale, kScaleFloor);
    for (int i = b * stride; i < (b + 1) * stride; ++i) {
      inverse_scale_[i] = inverse;
    }
  }
}

double SteadySolver::weighted(const double* f) const {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double r = f[i] * weight_[i];
    sum += r * r;
  }
  return sum;
}

double SteadySolver::merit(const double* f) const {
  double sum = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double r = f[i] * inverse_scale_[i];
    sum += r * r;
  }
  return sum;
}

// C x for a sediment vector x (interleaved): the change of the box
// derivatives along x, by one directional difference at the current iterate.
void SteadySolver::border_product(const double* x, double* out) {
  const int sediment = order_.species * order_.layers;
  double size = 0.0;
  for (int i = 0; i < n_; ++i) {
    const int p = jacobian_.interleaved(i);
    const double d = p < sediment ? x[p] : 0.0;
    size =
        std::max(size, std::fabs(d) / std::max(std::fabs(y_[i]), kStateFloor));
  }
  if (size == 0.0) {
    for (int b = 0; b < order_.species; ++b) out[b] = 0.0;
    return;
  }
  const double eps = kDifferenceStep / size;
  for (int i = 0; i < n_; ++i) {
    const int p = jacobian_.interleaved(i);
    yborder_[i] = p < sediment ? y_[i] + eps * x[p] : y_[i];
  }
  host_->derivatives(t_, yborder_.data(), fborder_.data());
  for (int b = 0; b < order_.species; ++b) {
    const int i = box_of_block_[b];
    out[b] = (fborder_[i] - f_[i]) / eps;
  }
}

bool SteadySolver::estimate_jacobian(double t, const double* y, double shift) {
  t_ = t;
  y_ = y;
  jacobian_.estimate(y, f_.data(), GroupedJacobian::Step::kUp,
                     [&](const double* ytrial, double* ftrial) {
                       host_->derivatives(t, ytrial, ftrial);
                     });
  course_.estimated = true;
  // Values without dynamics (a box value no equation changes) have an empty
  // row; their step is -f = 0 with a unit diagonal. A pseudo time step adds
  // -1/dt to the diagonal.
  return jacobian_.factor(shift, true);
}

// out = M^-1 rhs, both in model order.
void SteadySolver::apply_preconditioner(const double* rhs, double* out) {
  if (out != rhs) std::copy(rhs, rhs + n_, out);
  jacobian_.solve(out);
}

// GMRES on W (J - shift I) M^-1 W^-1 u = -W f, so that the preconditioned
// operator is near the identity whatever the scales of the species; J times
// a vector by a directional difference. The step is M^-1 W^-1 u. Returns the
// iterations used.
int SteadySolver::gmres(double t, const double* y, double shift, double forcing,
                        int most) {
  rhs_.resize(n_);
  probe_.resize(n_);
  for (int i = 0; i < n_; ++i) rhs_[i] = -f_[i] * weight_[i];
  const int used = krylov_.solve(
      n_, rhs_.data(), probe_.data(), most, forcing,
      [&](const double* v, double* w) {
        for (int i = 0; i < n_; ++i) ytrial_[i] = v[i] / weight_[i];
        apply_preconditioner(ytrial_.data(), ytrial_.data());
        double size = 0.0;
        for (int i = 0; i < n_; ++i) {
          size = std::max(size, std::fabs(ytrial_[i]) /
                                    std::max(std::fabs(y[i]), kStateFloor));
        }
        const double eps = size > 0.0 ? kDifferenceStep / size : 1.0;
        // w holds the probe p while the state y + eps p is evaluated.
        for (int i = 0; i < n_; ++i) {
          w[i] = ytrial_[i];
          ytrial_[i] = y[i] + eps * w[i];
        }
        host_->derivatives(t, ytrial_.data(), ftrial_.data());
        for (int i = 0; i < n_; ++i) {
          w[i] = ((ftrial_[i] - f_[i]) / eps - shift * w[i]) * weight_[i];
        }
      });
  for (int i = 0; i < n_; ++i) probe_[i] /= weight_[i];
  apply_preconditioner(probe_.data(), step_.data());
  return used;
}

bool SteadySolver::newton_step(double t, const double* y,
                               const SteadySettings& settings) {
  if (!estimate_jacobian(t, y, 0.0)) return false;
  if (settings.krylov > 0 && !settings.whole_pattern) {
    // The update is judged element by element: it is solved far more
    // closely than a step needs.
    weigh(y, settings);
    gmres(t, y, 0.0, kUpdateForcing, settings.krylov);
  } else {
    for (int i = 0; i < n_; ++i) step_[i] = -f_[i];
    apply_preconditioner(step_.data(), step_.data());
  }
  return true;
}

SteadyResult SteadySolver::solve(double t, double* y,
                                 const SteadySettings& settings) {
  SteadyResult result;
  const long start_count = host_->evaluations();
  if (start(t, y, settings)) {
    iterate(t, y, settings, &result);
  } else {
    result.status = SteadyStatus::kNotFinite;
  }
  result.evaluations = host_->evaluations() - start_count;
  return result;
}

// Projects the initial state onto y >= 0 where asked and evaluates it;
// false where its derivatives are not finite.
bool SteadySolver::start(double t, double* y, const SteadySettings& settings) {
  if (settings.positive) {
    for (int i = 0; i < n_; ++i) y[i] = std::max(y[i], 0.0);
  }
  keep_below_capacity(y, settings);
  course_ = Course();
  course_.resume = 1.0 / settings.pseudo_step;
  host_->derivatives(t, y, f_.data());
  return all_finite(f_);
}

void SteadySolver::iterate(double t, double* y, const SteadySettings& settings,
                           SteadyResult* result) {
  for (;;) {
    const double precision = scaled_residual(y, f_.data(), settings);
    result->precision.push_back(precision);
    // The derivatives are within tolerance: the state is too when the Newton
    // update from it is. Otherwise that update is the next step.
    const bool checked =
        precision <= 1.0 && check_update(t, y, settings, result);
    if (checked && result->update <= 1.0) {
      result->status = SteadyStatus::kConverged;
      return;
    }
    watch_progress(precision);
    if (result->iterations == settings.maxiter) {
      result->status = SteadyStatus::kIterations;
      return;
    }
    if (settings.keep_going != nullptr && !settings.keep_going()) {
      result->status = SteadyStatus::kInterrupted;
      return;
    }
    ++result->iterations;
    if (!prepare_step(t, y, settings, checked, result)) {
      result->status = SteadyStatus::kSingular;
      return;
    }
    if (course_.shift > 0.0) {
      transient_step(t, y, settings, result);
    } else {
      newton_line_search(t, y, settings, precision);
    }
  }
}

void SteadySolver::watch_progress(double precision) {
  Course& c = course_;
  if (c.shift > 0.0 || precision < c.best) {
    c.best = c.shift > 0.0 ? INFINITY : precision;
    c.stagnant = 0;
  } else if (++c.stagnant == kStagnantSteps) {
    c.shift = c.resume;
    c.reuse = false;
    c.stagnant = 0;
    c.best = INFINITY;
  }
}

bool SteadySolver::check_update(double t, const double* y,
                                const SteadySettings& settings,
                                SteadyResult* result) {
  if (!newton_step(t, y, settings)) return false;
  result->update = 0.0;
  // A value at 0 that the update would take below it stays at 0, and one
  // just below the capacity of its species stays there.
  if (settings.positive) {
    for (int i = 0; i < n_; ++i) step_[i] = std::max(step_[i], -y[i]);
  }
  if (settings.capped_species >= 0) {
    trial_point(y, 1.0, settings);
    for (int i = 0; i < n_; ++i) step_[i] = ytrial_[i] - y[i];
  }
  for (int i = 0; i < n_; ++i) {
    const double r =
        std::fabs(step_[i]) / (settings.atol + settings.rtol * std::fabs(y[i]));
    if (!(r <= result->update)) {
      result->update = r;
      result->update_at = i;
    }
  }
  course_.shift = 0.0;
  course_.reuse = false;
  return true;
}

bool SteadySolver::prepare_step(double t, const double* y,
                                const SteadySettings& settings, bool checked,
                                SteadyResult* result) {
  Course& c = course_;
  c.kept_steps = c.reuse ? c.kept_steps + 1 : 0;
  if (c.kept_steps > kMostKeptSteps) {
    c.reuse = false;
    c.kept_steps = 0;
  }
  weigh(y, settings);
  set_scales(y);
  merit0_ = merit(f_.data());
  weighted0_ = weighted(f_.data());
  // A refused step leaves the iterate, and so the Jacobian's values: only
  // the shift of the factored matrix changes.
  bool factored = checked || c.reuse ||
                  (c.estimated ? jacobian_.factor(c.shift, true)
                               : estimate_jacobian(t, y, c.shift));
  c.reused = c.reuse;
  c.reuse = false;
  if (!factored && c.shift == 0.0) {
    c.shift = 1.0 / settings.pseudo_step;
    factored = jacobian_.factor(c.shift, true);
  }
  if (!factored) return false;
  // After the check the step is the update just computed.
  if (!checked && settings.krylov > 0) {
    result->krylov_iterations +=
        gmres(t, y, c.shift, settings.forcing, settings.krylov);
  } else if (!checked) {
    for (int i = 0; i < n_; ++i) step_[i] = -f_[i];
    apply_preconditioner(step_.data(), step_.data());
  }
  return true;
}

// ytrial = y + length step, projected onto y >= 0 with `positive` and below
// the capacity of a capped species.
void SteadySolver::trial_point(const double* y, double length,
                               const SteadySettings& settings) {
  for (int i = 0; i < n_; ++i) {
    const double v = y[i] + length * step_[i];
    ytrial_[i] = settings.positive ? std::max(v, 0.0) : v;
  }
  keep_below_capacity(ytrial_.data(), settings);
}

void SteadySolver::keep_below_capacity(double* y,
                                       const SteadySettings& settings) const {
  if (settings.capped_species < 0) return;
  const double most = settings.capacity * (1.0 - kBelowCapacity);
  const int stride = order_.layers + (order_.box ? 1 : 0);
  const int first = settings.capped_species * stride;
  for (int i = first; i < first + stride; ++i) y[i] = std::min(y[i], most);
}

// The largest change from y to ytrial relative to each value, or to
// kChangeFloor of its species' scale where that is larger.
double SteadySolver::relative_change(const double* y) const {
  double worst = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double size = std::fabs(y[i]) + kChangeFloor / inverse_scale_[i];
    const double r = std::fabs(ytrial_[i] - y[i]) / size;
    if (!(r <= worst)) worst = r;  // NaN propagates
  }
  return worst;
}

// The trial state and its derivatives become the iterate.
void SteadySolver::take_trial(double* y) {
  std::copy(ytrial_.begin(), ytrial_.end(), y);
  f_.swap(ftrial_);
  course_.estimated = false;
}

// An implicit Euler step (I / dt - J) dy = f. A refused step is retried
// from the same iterate with a shorter time step; the time step grows as
// the residual falls (switched evolution relaxation) or, with the scaled
// merit, as the state's change allows.
void SteadySolver::transient_step(double t, double* y,
                                  const SteadySettings& settings,
                                  SteadyResult* result) {
  Course& c = course_;
  ++result->pseudo_steps;
  trial_point(y, 1.0, settings);
  const double change = relative_change(y);
  const bool follow_change = settings.scaled_merit;
  if (follow_change && !(change <= kMostChange)) {
    c.shift *= std::isfinite(change)
                   ? std::max(kRefusal, change / kTargetChange)
                   : kRefusal;
    return;
  }
  host_->derivatives(t, ytrial_.data(), ftrial_.data());
  if (!all_finite(ftrial_)) {
    c.shift *= kRefusal;
    return;
  }
  double growth =
      change > 0.0 ? std::min(kTargetChange / change, kGrowth) : kGrowth;
  if (!follow_change) {
    // A step that raises the residual more than 1 / kShrink times is
    // refused; otherwise the time step grows at least geometrically.
    const double ratio = std::sqrt(merit0_ / merit(ftrial_.data()));
    if (ratio < kShrink) {
      c.shift *= kShorter;
      return;
    }
    growth = std::min(std::max(ratio, kMinGrowth), kGrowth);
  }
  take_trial(y);
  c.shift /= growth;
  if (c.shift * kNewtonTime < 1.0) {
    c.resume = c.shift * kResume;
    c.shift = 0.0;
  }
}

// The Newton step, halved until the merit falls enough; where it does not,
// the iteration continues along the transient.
void SteadySolver::newton_line_search(double t, double* y,
                                      const SteadySettings& settings,
                                      double precision) {
  Course& c = course_;
  // Steps with a kept matrix, and the stagnation rule for steps with a
  // fresh one, belong to the iteration without the scaled merit.
  const bool chord = !settings.scaled_merit;
  // Sufficient decrease of the species-scaled merit or of the weighted
  // residual of the criterion. With scaled_merit the latter counts only
  // close to convergence, where the merit reaches the rounding noise of the
  // largest derivatives first.
  const bool weighted_too = !settings.scaled_merit || precision < kNear;
  double lambda = 1.0;
  bool accepted = false;
  const int halvings = c.reused ? kKeptHalvings : kHalvings;
  for (int halving = 0; halving <= halvings && !accepted; ++halving) {
    if (halving > 0) lambda *= 0.5;
    trial_point(y, lambda, settings);
    host_->derivatives(t, ytrial_.data(), ftrial_.data());
    const double factor = 1.0 - 2.0 * kDecrease * lambda;
    accepted =
        all_finite(ftrial_) &&
        (merit(ftrial_.data()) <= factor * merit0_ ||
         (weighted_too && weighted(ftrial_.data()) <= factor * weighted0_));
  }
  if (accepted && chord && !c.reused) {
    c.creeping = lambda < kShortStep ? c.creeping + 1 : 0;
    if (c.creeping == kCreepingSteps) {
      accepted = false;
      c.creeping = 0;
    }
  }
  if (!accepted) {
    // A kept matrix is refreshed first; with a fresh one, the iteration is
    // far from the steady state and continues along the transient.
    if (!c.reused) c.shift = c.resume;
    return;
  }
  // The matrix is kept for the next step while the steps contract the
  // weighted residual (the chord method).
  c.reuse = chord && weighted(ftrial_.data()) <
                         kKeepContraction * kKeepContraction * weighted0_;
  take_trial(y);
}
