// Runs of a column model: the numerical differentiation formulas (NDFs) of
// orders 1 to 5 with quasi-constant step size (Klopfenstein; Shampine and
// Reichelt 1997, the method of MATLAB's ode15s), calling the model through its
// host protocol.
//
// - The solution is carried as backward differences of the states at the
//   last k + 1 steps, rescaled when the step size changes, so that the
//   formula of order k is the one of constant steps; the step size grows
//   only where the error estimate allows a step at least 1.5 times as long
//   (and the Newton iteration's contraction rate stays below 0.3 at the
//   longer step), and shrinks after a failed step.
// - No step crosses a time of the forcing series: the forcings bend there.
//   The steps up to the next forcing time (or the last time) are of equal
//   length, at most 10 % longer than the error allows; the first step after
//   a forcing time at most the one that passed there last. The first step is
//   bounded by the first output interval and the first forcing interval,
//   and by the curvature of the states that the forcings' change gives.
// - Each step solves the implicit formula by a simplified Newton iteration
//   with the iteration matrix I - h / gamma_k J (at most four iterations,
//   stopped when the estimated distance to the solution is below two
//   tolerances in the state farthest from it). J is estimated by
//   forward differences on a local pattern (transport to the neighbouring
//   layers, reactions within a layer, each layer's exchange with the box,
//   each box value's dependence on the surface layer) in the
//   layer-interleaved block-tridiagonal BlockSystem with the box as its
//   border, whose factorisation is much cheaper than a general sparse one;
//   its diagonal blocks are inverted when factored, so that the solves of
//   the iterations are products.
//   Couplings outside the pattern (the light of a layer from the
//   chlorophyll above, the box values' sums over the deeper layers, remote
//   oxidation) only slow the iteration, they do not change its solution.
//   The matrix is refactored when h / gamma_k has changed by more than 30 %
//   since it was factored. When the iteration fails, the matrix is first
//   refactored for the step's h / gamma_k, then J is estimated again at the
//   last accepted state, and only then is the step cut.
// - Error test: the local error estimate of each state, weighed by
//   rtol |y| + atol (the larger |y| of the step's two ends), must stay below
//   1 in the root-mean-square of all states, as in deSolve's solvers.
// - Output times are reached by interpolation of the difference polynomial;
//   the last step ends at the last time exactly.
#ifndef DUVRIN_SOLVERS_RUN_RUN_SOLVER_H_
#define DUVRIN_SOLVERS_RUN_RUN_SOLVER_H_

#include <cstddef>
#include <limits>
#include <vector>

#include "solvers/host/model_host.h"
#include "solvers/jacobian/column_order.h"
#include "solvers/jacobian/grouped_jacobian.h"
#include "solvers/run/forcing_series.h"

struct RunSettings {
  double rtol = 1e-6;  // relative tolerance of the states
  double atol = 1e-6;  // absolute tolerance of the states, state units
  double hmax = std::numeric_limits<double>::infinity();  // longest step, d
  double hmin = 0.0;                                      // shortest step, d
  double hini = 0.0;  // first step, d; 0: chosen from the derivatives
  long maxsteps = 50000;
  int maxord = 5;  // highest order of the formulas
};

enum class RunStatus : int {
  kReached = 0,      // the last time was reached
  kSteps = 1,        // maxsteps steps taken before it
  kStepSize = 2,     // the step fell below hmin or the time's rounding
  kNotFinite = 3,    // the derivatives at the initial state are not finite
  kSingular = 4,     // a zero pivot in the iteration matrix
  kInterrupted = 5,  // the user interrupted the run
};

struct RunResult {
  RunStatus status = RunStatus::kReached;
  double reached = 0.0;  // time of the last accepted step, d
  int times = 0;         // output times filled
  long steps = 0;
  long evaluations = 0;
  long jacobians = 0;
  long factorisations = 0;
  long solves = 0;           // of the factored matrix
  long error_failures = 0;   // steps refused by the error test
  long newton_failures = 0;  // steps whose iteration did not converge
  int order = 0;             // of the last step
  double step = 0.0;         // the last step size, d
  // The state (model order) with the largest weighted correction or error
  // estimate in the last failed step (in the last step when the step limit
  // was reached), -1 before any: the pool and layer that limit the step.
  int limiting = -1;
  // Wall time inside the derivative evaluations (those of the Jacobians
  // included), the factorisations (forming the matrix included) and the
  // solves (in the matrix's order: the iteration forms its vectors there),
  // s: what the run cannot do without at its counts.
  double evaluation_seconds = 0.0;
  double factorisation_seconds = 0.0;
  double solve_seconds = 0.0;
};

// Where the states at the output times go: state i at times[k] to
// states[row + i * stride], with row = rows[k] (not kept where negative), or
// row = k without rows.
struct RunOutput {
  double* states;
  std::size_t stride;
  const int* rows = nullptr;
};

class RunSolver {
 public:
  // pattern_rows/cols: 0-based (row, column) pairs in model order.
  RunSolver(ModelHost* host, ColumnOrder order,
            const std::vector<int>& pattern_rows,
            const std::vector<int>& pattern_cols);

  bool valid() const { return jacobian_.valid(); }
  int groups() const { return jacobian_.groups(); }
  int nonzero() const { return jacobian_.nonzero(); }

  // Integrates from times[0] to times[ntimes - 1] starting from y0 (model
  // order), with the forcings of `forcings` written into `storage` (the
  // model's forcing storage) before every evaluation; the state at times[k]
  // goes to out[k + i * ntimes] (an ntimes x neq matrix). `report` is
  // called with the time reached after every step; it returns false when
  // the run is to stop.
  using Report = bool (*)(double t, long step);
  RunResult integrate(const double* y0, const double* times, int ntimes,
                      ForcingSeries* forcings, double* storage,
                      const RunSettings& settings, Report report, double* out);
  // The same, with the states at the output times written as `output`
  // says (into a matrix of a whole run, of which the times are a piece).
  RunResult integrate(const double* y0, const double* times, int ntimes,
                      ForcingSeries* forcings, double* storage,
                      const RunSettings& settings, Report report,
                      const RunOutput& output);
  // The state at the time the last run reached (model order).
  const std::vector<double>& last_state() const { return y_; }

 private:
  // The parts of a run, in the order integrate() takes them. Those that
  // return a bool return false when the run stops (status in result_).
  bool start(const double* y0);
  double plan_step(bool* lands);
  bool attempt_step(double hstep, bool lands, double* tnew, double* err);
  double predict();
  bool iterate(double tnew, double predicted);
  double error_estimate();
  bool after_newton_failure(bool* short_of_barrier);
  bool after_error_failure(double err, bool* failed_before);
  void accept(double tnew);
  void passed_outputs(double tnew);
  void advance(bool judged);
  template <int K>
  void advance_order(bool judged);
  double* output_row(int k) const;
  void choose_next(double err);
  bool stop(RunStatus status);

  // The pieces they share.
  void evaluate(double t, const double* y, double* f);
  void estimate_jacobian(double t, const double* y, const double* f);
  double first_step(double t, double bound, double rtol);
  bool form_matrix(double shift);
  bool refactor(bool exact);
  void solve(double* v);
  void change_step(double hnew);
  void rescale(double ratio, int k);
  void weigh_state();
  double hmin_at(double time) const;
  double barrier_after(double time) const;
  double weighted_max(const double* v) const;
  int weighted_argmax(const double* v) const;
  double weighted_rms(const double* v) const;

  ModelHost* host_;
  ColumnOrder order_;
  int n_;
  GroupedJacobian jacobian_;
  ForcingSeries* forcings_ = nullptr;
  double* storage_ = nullptr;
  double forced_time_ = 0.0;
  bool forced_ = false;

  // The run in progress.
  const RunSettings* settings_ = nullptr;
  const double* times_ = nullptr;
  int ntimes_ = 0;
  RunOutput output_{nullptr, 0, nullptr};
  int filled_ = 0;  // output times written
  RunResult result_;
  double t_ = 0.0;        // of the last accepted step, d
  double tend_ = 0.0;     // the last time, d
  double hmax_ = 0.0;     // longest step, d
  double h_ = 0.0;        // step size, d
  int k_ = 1;             // order
  double hinvgak_ = 0.0;  // h / gamma_k, d
  // The step size the error allows; a step is shorter where it ends at a
  // forcing time or the last time.
  double hwant_ = 0.0;
  int unchanged_ = 0;            // steps since the last change of h or k
  bool current_ = false;         // J at the last accepted state
  double factored_shift_ = 0.0;  // of the factored matrix; 0: none
  bool have_rate_ = false;       // the iteration's rate of contraction known
  double rate_ = 0.0;
  double hconverging_ = 0.0;  // longest step after a Newton failure, d
  double bend_ = 0.0;         // the forcing time the last step ended at, d
  double hbend_ = 0.0;        // the step that passed it, d

  // Backward differences: column j (0-based) holds nabla^(j + 1) y.
  std::vector<double> dif_, rescaled_;
  // The accepted step leaves the next step's predictor in ynew_ and psi_
  // (with d_ zero) for the same step size and order, and the weighted
  // root-mean-squares of the differences that judge the orders below and
  // above: all from the one pass over the states that forms the new
  // differences.
  bool predicted_ = false;
  double predicted_largest_ = 0.0;  // the largest weighted predicted state
  double lower_rms_ = 0.0;
  double higher_rms_ = 0.0;
  // The weights 1 / (rtol |y| + atol) of the accepted state, of the step's
  // solution and of the error test (the larger |y| of the two); weights_
  // points to those the norms take at the time.
  std::vector<double> weight_state_, weight_solution_, weight_step_;
  const double* weights_ = nullptr;
  // The matrix position of each state (model order): the Newton iteration
  // forms its right-hand side and takes the solution there directly.
  std::vector<int> position_;
  // Where the kept output times a step passed go, and their interpolation
  // coefficients (kMaxOrder each).
  std::vector<double*> passed_rows_;
  std::vector<double> coefficients_;
  // del_ is in the matrix's order; the last iteration's corrections are
  // stale_ times it.
  double stale_ = 1.0;
  std::vector<double> y_, f_, ynew_, fnew_, psi_, d_, del_, rhs_, ytrial_,
      ftrial_;
};

#endif  // DUVRIN_SOLVERS_RUN_RUN_SOLVER_H_
