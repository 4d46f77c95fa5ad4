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
// Growth of the pseudo time step per step: at least kMinGrowth, at most
// kGrowth; a step whose residual ratio is below kShrink is refused.
constexpr double kMinGrowth = 2.0;
constexpr double kGrowth = 10.0;
constexpr double kShrink = 0.1;
// Pseudo time step, d, beyond which the iteration returns to Newton steps,
// and the factor by which it is shortened if they fail again.
constexpr double kNewtonTime = 1e8;
constexpr double kResume = 1e3;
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

// GMRES on W J M^-1 W^-1 u = -W f, so that the preconditioned operator is
// near the identity whatever the scales of the species. The step is
// M^-1 W^-1 u. Returns the iterations used.
int SteadySolver::gmres(double t, const double* y, double shift,
                        const SteadySettings& settings) {
  const int kmax = settings.krylov;
  const std::size_t n = static_cast<std::size_t>(n_);
  basis_.resize((kmax + 1) * n);
  hessenberg_.assign(static_cast<std::size_t>(kmax + 1) * kmax, 0.0);
  cosines_.resize(kmax);
  sines_.resize(kmax);
  g_.assign(kmax + 1, 0.0);
  probe_.resize(n);
  auto h = [&](int i, int j) -> double& { return hessenberg_[i * kmax + j]; };
  double beta = 0.0;
  for (int i = 0; i < n_; ++i) {
    basis_[i] = -f_[i] * weight_[i];
    beta += basis_[i] * basis_[i];
  }
  beta = std::sqrt(beta);
  if (beta == 0.0) {
    std::fill(step_.begin(), step_.end(), 0.0);
    return 0;
  }
  for (int i = 0; i < n_; ++i) basis_[i] /= beta;
  g_[0] = beta;
  int k = 0;
  while (k < kmax) {
    double* v = &basis_[k * n];
    double* w = &basis_[(k + 1) * n];
    // p = M^-1 W^-1 v; w = W J p by a directional difference.
    for (int i = 0; i < n_; ++i) probe_[i] = v[i] / weight_[i];
    apply_preconditioner(probe_.data(), probe_.data());
    double size = 0.0;
    for (int i = 0; i < n_; ++i) {
      size = std::max(
          size, std::fabs(probe_[i]) / std::max(std::fabs(y[i]), kStateFloor));
    }
    const double eps = size > 0.0 ? kDifferenceStep / size : 1.0;
    for (int i = 0; i < n_; ++i) ytrial_[i] = y[i] + eps * probe_[i];
    host_->derivatives(t, ytrial_.data(), ftrial_.data());
    for (int i = 0; i < n_; ++i) {
      w[i] = ((ftrial_[i] - f_[i]) / eps - shift * probe_[i]) * weight_[i];
    }
    for (int j = 0; j <= k; ++j) {
      const double* vj = &basis_[j * n];
      double dot = 0.0;
      for (int i = 0; i < n_; ++i) dot += w[i] * vj[i];
      h(j, k) = dot;
      for (int i = 0; i < n_; ++i) w[i] -= dot * vj[i];
    }
    double norm = 0.0;
    for (int i = 0; i < n_; ++i) norm += w[i] * w[i];
    norm = std::sqrt(norm);
    h(k + 1, k) = norm;
    if (norm > 0.0) {
      for (int i = 0; i < n_; ++i) w[i] /= norm;
    }
    for (int j = 0; j < k; ++j) {
      const double a = h(j, k);
      const double b = h(j + 1, k);
      h(j, k) = cosines_[j] * a + sines_[j] * b;
      h(j + 1, k) = -sines_[j] * a + cosines_[j] * b;
    }
    const double r = std::hypot(h(k, k), h(k + 1, k));
    cosines_[k] = r > 0.0 ? h(k, k) / r : 1.0;
    sines_[k] = r > 0.0 ? h(k + 1, k) / r : 0.0;
    h(k, k) = r;
    h(k + 1, k) = 0.0;
    g_[k + 1] = -sines_[k] * g_[k];
    g_[k] = cosines_[k] * g_[k];
    ++k;
    if (std::fabs(g_[k]) <= settings.forcing * beta || norm == 0.0) break;
  }
  // Back substitution for the coefficients, then u = V c.
  std::vector<double>& c = cosines_;  // reused: the rotations are done
  for (int i = k - 1; i >= 0; --i) {
    double sum = g_[i];
    for (int j = i + 1; j < k; ++j) sum -= h(i, j) * c[j];
    c[i] = h(i, i) != 0.0 ? sum / h(i, i) : 0.0;
  }
  for (int i = 0; i < n_; ++i) {
    double u = 0.0;
    for (int j = 0; j < k; ++j) u += basis_[j * n + i] * c[j];
    probe_[i] = u / weight_[i];
  }
  apply_preconditioner(probe_.data(), step_.data());
  return k;
}

bool SteadySolver::newton_step(double t, const double* y,
                               const SteadySettings& settings) {
  if (!estimate_jacobian(t, y, 0.0)) return false;
  if (settings.krylov > 0 && !settings.whole_pattern) {
    // The update is judged element by element: it is solved far more
    // closely than a step needs.
    SteadySettings closely = settings;
    closely.forcing = kUpdateForcing;
    weigh(y, settings);
    gmres(t, y, 0.0, closely);
  } else {
    for (int i = 0; i < n_; ++i) step_[i] = -f_[i];
    apply_preconditioner(step_.data(), step_.data());
  }
  return true;
}

SteadyResult SteadySolver::solve(double t, double* y,
                                 const SteadySettings& settings) {
  SteadyResult result;
  const long start = host_->evaluations();
  if (settings.positive) {
    for (int i = 0; i < n_; ++i) y[i] = std::max(y[i], 0.0);
  }
  host_->derivatives(t, y, f_.data());
  if (!all_finite(f_)) {
    result.status = SteadyStatus::kNotFinite;
    result.evaluations = host_->evaluations() - start;
    return result;
  }
  // shift = 1 / dt of the pseudo-transient steps, 0 for Newton steps.
  double shift = 0.0;
  bool reuse = false;
  int kept_steps = 0;  // consecutive steps with a kept matrix
  int creeping = 0;    // consecutive short steps along fresh directions
  // 1 / dt at which pseudo-transient steps resume after Newton steps fail.
  double resume = 1.0 / settings.pseudo_step;
  for (;;) {
    const double precision = scaled_residual(y, f_.data(), settings);
    result.precision.push_back(precision);
    // The derivatives are within tolerance: the state is too when the Newton
    // update from it is. Otherwise that update is the next step.
    const bool checked = precision <= 1.0 && newton_step(t, y, settings);
    if (checked) {
      result.update = 0.0;
      for (int i = 0; i < n_; ++i) {
        // A value at 0 that the update would take below it stays at 0.
        if (settings.positive) step_[i] = std::max(step_[i], -y[i]);
        const double r = std::fabs(step_[i]) /
                         (settings.atol + settings.rtol * std::fabs(y[i]));
        if (!(r <= result.update)) {
          result.update = r;
          result.update_at = i;
        }
      }
      if (result.update <= 1.0) {
        result.status = SteadyStatus::kConverged;
        break;
      }
      shift = 0.0;
      reuse = false;
    }
    if (result.iterations == settings.maxiter) {
      result.status = SteadyStatus::kIterations;
      break;
    }
    if (settings.keep_going != nullptr && !settings.keep_going()) {
      result.status = SteadyStatus::kInterrupted;
      break;
    }
    kept_steps = reuse ? kept_steps + 1 : 0;
    if (kept_steps > kMostKeptSteps) {
      reuse = false;
      kept_steps = 0;
    }
    ++result.iterations;
    weigh(y, settings);
    set_scales(y);
    const double phi0 = merit(f_.data());
    const double weighted0 = weighted(f_.data());
    bool factored = checked || reuse || estimate_jacobian(t, y, shift);
    const bool reused = reuse;
    reuse = false;
    if (!factored && shift == 0.0) {
      shift = 1.0 / settings.pseudo_step;
      factored = estimate_jacobian(t, y, shift);
    }
    if (!factored) {
      result.status = SteadyStatus::kSingular;
      break;
    }
    // After the check the step is the update just computed.
    if (!checked && settings.krylov > 0) {
      result.krylov_iterations += gmres(t, y, shift, settings);
    } else if (!checked) {
      for (int i = 0; i < n_; ++i) step_[i] = -f_[i];
      apply_preconditioner(step_.data(), step_.data());
    }
    if (shift > 0.0) {
      ++result.pseudo_steps;
      for (int i = 0; i < n_; ++i) {
        const double v = y[i] + step_[i];
        ytrial_[i] = settings.positive ? std::max(v, 0.0) : v;
      }
      host_->derivatives(t, ytrial_.data(), ftrial_.data());
      if (!all_finite(ftrial_)) {
        shift *= 4.0;
        continue;
      }
      // A step that raises the residual more than 1 / kShrink times is
      // refused and retried shorter. Otherwise the time step grows at least
      // geometrically, faster where the residual falls fast (switched
      // evolution relaxation).
      const double phi = merit(ftrial_.data());
      const double ratio = std::sqrt(phi0 / phi);
      if (ratio < kShrink) {
        shift *= 4.0;
        continue;
      }
      shift /= std::min(std::max(ratio, kMinGrowth), kGrowth);
      if (shift * kNewtonTime < 1.0) {
        resume = shift * kResume;
        shift = 0.0;
      }
      for (int i = 0; i < n_; ++i) y[i] = ytrial_[i];
      f_.swap(ftrial_);
      continue;
    }
    // Steps with a kept matrix, and the stagnation rule for steps with a
    // fresh one, belong to the iteration without the scaled merit.
    const bool chord = !settings.scaled_merit;
    double lambda = 1.0;
    bool accepted = false;
    const int halvings = reused ? kKeptHalvings : kHalvings;
    for (int halving = 0; halving <= halvings; ++halving) {
      for (int i = 0; i < n_; ++i) {
        const double v = y[i] + lambda * step_[i];
        ytrial_[i] = settings.positive ? std::max(v, 0.0) : v;
      }
      host_->derivatives(t, ytrial_.data(), ftrial_.data());
      // Sufficient decrease of the species-scaled merit or of the weighted
      // residual of the criterion. With scaled_merit the latter counts only
      // close to convergence, where the merit reaches the rounding noise of
      // the largest derivatives first.
      const double factor = 1.0 - 2.0 * kDecrease * lambda;
      const bool weighted_too = !settings.scaled_merit || precision < kNear;
      if (all_finite(ftrial_) &&
          (merit(ftrial_.data()) <= factor * phi0 ||
           (weighted_too && weighted(ftrial_.data()) <= factor * weighted0))) {
        accepted = true;
        break;
      }
      lambda *= 0.5;
    }
    if (accepted && chord && !reused) {
      creeping = lambda < kShortStep ? creeping + 1 : 0;
      if (creeping == kCreepingSteps) {
        accepted = false;
        creeping = 0;
      }
    }
    if (!accepted) {
      // A kept matrix is refreshed first; with a fresh one, the iteration is
      // far from the steady state and continues along the transient.
      if (!reused) shift = resume;
      continue;
    }
    // The matrix is kept for the next step while the steps contract the
    // weighted residual (the chord method).
    reuse = chord && weighted(ftrial_.data()) <
                         kKeepContraction * kKeepContraction * weighted0;
    for (int i = 0; i < n_; ++i) y[i] = ytrial_[i];
    f_.swap(ftrial_);
  }
  result.evaluations = host_->evaluations() - start;
  return result;
}
