// Newton's method for the steady state f(y) = 0 of a column model, calling the
// model through its host protocol.
//
// - Jacobian: forward differences, one evaluation per group of columns that
//   share no row of the given pattern (the local pattern: transport to the
//   neighbouring layers, reactions within a layer, the box's exchange with
//   every layer), stored as a bordered block-tridiagonal BlockSystem.
// - Couplings outside that pattern (the light's dependence on the chlorophyll
//   of every layer above, remote oxidation of reduced substances by the O2 of
//   the whole column) leave the factored matrix an approximation M of the
//   Jacobian J that differs from it by a matrix of low rank. The Newton step
//   then solves J dy = -f by GMRES preconditioned with M, which converges in
//   about as many iterations as that rank; J times a vector is one more
//   model evaluation, by a directional difference.
// - Step: the full Newton step, halved until the weighted residual norm
//   decreases; with `positive` every iterate is projected onto y >= 0, where
//   the model is defined. Where no halving lowers the residual (far from the
//   steady state), the iteration continues as pseudo-transient continuation:
//   implicit Euler steps (I / dt - J) dy = f with the time step dt, days,
//   which follow the model's own transient and become Newton steps as dt
//   grows. dt grows as the residual falls (dt_new = dt ||f_old|| /
//   ||f_new||); for dynamic microalgae (the scaled merit) it follows the
//   change of the state instead, as a time integrator's step follows its
//   error, so that microalgae growing by orders of magnitude towards their
//   steady state are followed along their growth rather than stepped past.
//   Newton steps that reach no new lowest residual for a while continue
//   along the transient too.
// - Bounds: with `positive` every iterate is kept at or above 0; a species
//   with a capacity at which the model switches its dynamics is kept just
//   below it (see SteadySettings::capped_species).
// - The bottom-water box is the border of the matrix: its rows depend on
//   every layer, so they are not estimated column by column but enter only
//   as products with a vector, one directional difference each.
// - Without the scaled merit, the factored matrix is kept for the next step
//   while the accepted steps contract the weighted residual norm to 0.8 or
//   less (the chord method), for at most 20 steps in a row; a kept matrix
//   whose step is not accepted at full or half length is estimated again.
//   Where fresh matrices admit only steps shorter than a few percent five
//   times in a row, the iteration continues along the transient.
// - Convergence: the derivatives and the state within tolerance, checked
//   before each iteration. The scaled residual max_i |f_i| / (atol +
//   rtol |y_i|) must be at most 1 (the precision reported), and so must the
//   scaled Newton update max_i |dy_i| / (atol + rtol |y_i|) from that state,
//   by a freshly estimated matrix: a pool that changes by little per day but
//   over a long time scale of its own (phosphorus buried through a deep
//   column, say) meets the first and is still far from its steady value.
#ifndef DUVRIN_SOLVERS_STEADY_STEADY_SOLVER_H_
#define DUVRIN_SOLVERS_STEADY_STEADY_SOLVER_H_

#include <cmath>
#include <vector>

#include "solvers/host/model_host.h"
#include "solvers/jacobian/column_order.h"
#include "solvers/jacobian/grouped_jacobian.h"
#include "solvers/krylov/gmres.h"

struct SteadySettings {
  double rtol = 1e-8;  // relative tolerance of the derivatives, d-1
  double atol = 1e-8;  // absolute tolerance of the derivatives, state d-1
  int maxiter = 100;   // Newton iterations
  bool positive = true;
  int krylov = 0;             // GMRES iterations per step; 0: the direct step
  double forcing = 1e-4;      // relative GMRES residual that ends a step
  double pseudo_step = 1e-3;  // first pseudo time step, d
  // The iteration of dynamic microalgae, whose states span many orders of
  // magnitude: the line search far from convergence lowers only the
  // species-scaled merit, not the weighted residual, which values near zero
  // dominate, and the pseudo time step follows the change of the state.
  bool scaled_merit = false;
  // Called before every iteration; returns false when the solve is to stop
  // (the user interrupted it). nullptr: never stop.
  bool (*keep_going)() = nullptr;
  // The pattern holds the whole Jacobian: the Newton update that decides
  // convergence is solved on the factored matrix directly, also where the
  // steps use GMRES.
  bool whole_pattern = false;
  // A species with a capacity at which the model switches its dynamics (the
  // adsorbed P at padsmax, at and above which only desorption acts): its
  // block in the state (-1: none) and the capacity, state units. Its steady
  // state lies below the capacity; the iterates are kept below it too, so
  // that neither a step nor a difference quotient crosses the switch.
  int capped_species = -1;
  double capacity = INFINITY;
};

enum class SteadyStatus : int {
  kConverged = 0,
  kIterations = 1,   // maxiter reached
  kLineSearch = 2,   // no step along the Newton direction lowered the residual
  kSingular = 3,     // a zero pivot in the Newton matrix
  kNotFinite = 4,    // the derivatives at the initial state are not finite
  kInterrupted = 5,  // keep_going returned false
};

struct SteadyResult {
  SteadyStatus status = SteadyStatus::kIterations;
  int iterations = 0;
  long evaluations = 0;
  int krylov_iterations = 0;
  int pseudo_steps = 0;           // iterations taken as pseudo-transient steps
  std::vector<double> precision;  // scaled residual before each iteration
  // Scaled Newton update at the last state whose residual met the tolerance
  // (NaN where none did), and the model position of its largest element.
  double update = NAN;
  int update_at = -1;
};

class SteadySolver {
 public:
  // pattern_rows/cols: 0-based (row, column) pairs in model order.
  SteadySolver(ModelHost* host, ColumnOrder order,
               const std::vector<int>& pattern_rows,
               const std::vector<int>& pattern_cols);

  bool valid() const { return jacobian_.valid(); }
  int groups() const { return jacobian_.groups(); }

  // y: initial state in model order, overwritten by the last iterate.
  SteadyResult solve(double t, double* y, const SteadySettings& settings);

 private:
  // The iteration's state between steps.
  struct Course {
    double shift = 0.0;      // 1 / dt of the pseudo-transient steps; 0: Newton
    double resume = 0.0;     // 1 / dt at which they resume after Newton fails
    bool reuse = false;      // the factored matrix serves the next step
    bool reused = false;     // it served this one
    int kept_steps = 0;      // consecutive steps with a kept matrix
    int creeping = 0;        // consecutive short steps along fresh directions
    bool estimated = false;  // the Jacobian values are those at the iterate
    double best = INFINITY;  // lowest scaled residual of these Newton steps
    int stagnant = 0;        // Newton steps in a row that did not lower it
  };

  bool start(double t, double* y, const SteadySettings& settings);
  void iterate(double t, double* y, const SteadySettings& settings,
               SteadyResult* result);
  // Turns to the transient where Newton steps make no progress.
  void watch_progress(double precision);
  // The Newton update from y by a fresh matrix, left in step_, and its
  // scaled size in result; false where the matrix is singular.
  bool check_update(double t, const double* y, const SteadySettings& settings,
                    SteadyResult* result);
  // The matrix and the direction of the next step; false where the matrix
  // is singular.
  bool prepare_step(double t, const double* y, const SteadySettings& settings,
                    bool checked, SteadyResult* result);
  void transient_step(double t, double* y, const SteadySettings& settings,
                      SteadyResult* result);
  void newton_line_search(double t, double* y, const SteadySettings& settings,
                          double precision);
  void take_trial(double* y);

  double scaled_residual(const double* y, const double* f,
                         const SteadySettings& settings) const;
  // The Newton step from y by a fresh matrix, left in step_; false where the
  // matrix is singular.
  bool newton_step(double t, const double* y, const SteadySettings& settings);
  void weigh(const double* y, const SteadySettings& settings);
  bool estimate_jacobian(double t, const double* y, double shift);
  void apply_preconditioner(const double* rhs, double* out);
  void border_product(const double* x, double* out);
  int gmres(double t, const double* y, double shift, double forcing, int most);
  void trial_point(const double* y, double length,
                   const SteadySettings& settings);
  void keep_below_capacity(double* y, const SteadySettings& settings) const;
  double relative_change(const double* y) const;
  double merit(const double* f) const;
  double weighted(const double* f) const;
  void set_scales(const double* y);

  ModelHost* host_;
  ColumnOrder order_;
  int n_;
  GroupedJacobian jacobian_;
  Gmres krylov_;
  Course course_;
  double merit0_ = 0.0, weighted0_ = 0.0;  // of the iterate
  std::vector<double> f_, ftrial_, ytrial_, step_, weight_, inverse_scale_;
  double t_ = 0.0;
  const double* y_ = nullptr;      // the iterate of the current matrix
  std::vector<int> box_of_block_;  // model position of each border value
  std::vector<double> yborder_, fborder_;
  std::vector<double> rhs_, probe_;
};

#endif  // DUVRIN_SOLVERS_STEADY_STEADY_SOLVER_H_
