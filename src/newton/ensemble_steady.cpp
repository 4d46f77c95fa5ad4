/*
 * Solves a set of steady-state runs of one model variant on a pool of workers and returns an R
 * list with one entry or matrix column per run. The arguments are checked and the result vectors
 * allocated first; each worker then gets its own model host and solver. A run resets the worker's
 * parameters and forcings, applies its replacements, initialises the model, solves from its start
 * state and evaluates once more for the derivative and outputs. Runs share the result arrays but
 * write only to their own elements and columns.
 */
#include "newton/ensemble_steady.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "newton/ensemble_inputs.h"
#include "newton/ensemble_pool.h"
#include "newton/model_host.h"
#include "newton/steady_solver.h"

namespace {

// The solver works through a raw pointer to the host. It is declared after the host and so
// destroyed before it; keep that order.
struct SteadyWorker {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<SteadySolver> solver;
  std::vector<double> parms, forcs;
};

// The criterion of the package: max_i |f_i| / (atol + rtol |y_i|); NaN when
// any term is not a number.
double scaled_residual(const double* f, const double* y, int n, double atol,
                       double rtol) {
  // The starting value is below any term, so an empty vector returns -Inf.
  double largest = -INFINITY;
  for (int i = 0; i < n; ++i) {
    const double term = std::fabs(f[i]) / (atol + rtol * std::fabs(y[i]));
    // Tested explicitly because std::max would drop a NaN: its comparison is false and the old
    // maximum would stay. A zero derivative with a zero denominator also ends here.
    if (std::isnan(term)) return NAN;
    largest = std::max(largest, term);
  }
  return largest;
}

}  // namespace

extern "C" SEXP duvrin_ensemble_steady(SEXP variant, SEXP dims, SEXP rows,
                                       SEXP cols, SEXP parms,
                                       SEXP parm_positions, SEXP parm_values,
                                       SEXP forcs, SEXP forc_positions,
                                       SEXP forc_values, SEXP y0, SEXP time,
                                       SEXP settings, SEXP columns,
                                       SEXP threads) {
  // Types and lengths are checked before INTEGER() and REAL() pointers are read by fixed index
  // below.
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) != 5 || TYPEOF(rows) != INTSXP ||
      TYPEOF(cols) != INTSXP || XLENGTH(rows) != XLENGTH(cols) ||
      TYPEOF(parms) != REALSXP || TYPEOF(forcs) != REALSXP ||
      TYPEOF(settings) != REALSXP || XLENGTH(settings) != 8 ||
      TYPEOF(columns) != INTSXP) {
    Rf_error("duvrin_ensemble_steady: malformed arguments");
  }
  const int* d = INTEGER(dims);  // neq, nout, species, box, runs
  const int neq = d[0], nout = d[1], runs = d[4];
  // The second member is the number of values per species, less one if there is a box: 10 species
  // and 1010 states with a box give 100.
  const ColumnOrder order{d[2], neq / d[2] - (d[3] != 0 ? 1 : 0), d[3] != 0};
  const int nparms = static_cast<int>(XLENGTH(parms));
  const int nforcs = static_cast<int>(XLENGTH(forcs));
  const Replacements parm_runs(parm_positions, parm_values, runs, nparms,
                               "parameters");
  const Replacements forc_runs(forc_positions, forc_values, runs, nforcs,
                               "forcings");
  const StartStates starts(y0, neq, runs);
  const std::vector<int> kept(INTEGER(columns),
                              INTEGER(columns) + XLENGTH(columns));
  for (int p : kept) {
    // Positions are 0-based and index the model outputs unchecked in every run. NA_INTEGER is
    // negative and so rejected too.
    if (p < 0 || p >= nout) Rf_error("duvrin_ensemble_steady: bad column");
  }
  const double* s = REAL(settings);
  SteadySettings options;
  options.atol = s[0];
  options.rtol = s[1];
  options.maxiter = static_cast<int>(s[2]);
  options.positive = s[3] != 0.0;
  options.krylov = static_cast<int>(s[4]);
  options.forcing = s[5];
  options.pseudo_step = s[6];
  options.scaled_merit = s[7] != 0.0;
  const double t = Rf_asReal(time);

  // The empty string ends the list for Rf_mkNamed; the order must match the SET_VECTOR_ELT indices
  // below.
  const char* names[] = {"status",    "iterations",  "evaluations",
                         "precision", "y",           "derivative",
                         "outputs",   "interrupted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  // Only out is protected. Each vector is stored in it before the next allocation, which could
  // otherwise collect it.
  SEXP status = Rf_allocVector(INTSXP, runs);
  SET_VECTOR_ELT(out, 0, status);
  SEXP iterations = Rf_allocVector(INTSXP, runs);
  SET_VECTOR_ELT(out, 1, iterations);
  SEXP evaluations = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 2, evaluations);
  SEXP precision = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 3, precision);
  SEXP y = Rf_allocMatrix(REALSXP, neq, runs);
  SET_VECTOR_ELT(out, 4, y);
  SEXP derivative = Rf_allocMatrix(REALSXP, neq, runs);
  SET_VECTOR_ELT(out, 5, derivative);
  SEXP outputs = Rf_allocMatrix(REALSXP, static_cast<int>(kept.size()), runs);
  SET_VECTOR_ELT(out, 6, outputs);
  int* status_of = INTEGER(status);
  int* iterations_of = INTEGER(iterations);
  double* evaluations_of = REAL(evaluations);
  double* precision_of = REAL(precision);
  double* y_of = REAL(y);
  double* derivative_of = REAL(derivative);
  double* outputs_of = REAL(outputs);
  // A run that returns early or is never reached keeps these values and so reports failure.
  for (int k = 0; k < runs; ++k) {
    status_of[k] = kColumnFailed;
    iterations_of[k] = 0;
    evaluations_of[k] = 0.0;
    precision_of[k] = NA_REAL;
  }

  const DuvrinInstanceCalls* calls = instance_calls();
  const int workers = worker_count(threads, runs);
  // Carries a setup error out of the block below, since Rf_error jumps past C++ destructors.
  const char* problem = nullptr;
  bool completed = true;
  {
    // Scoped so that the work storage is released before an R error.
    const std::vector<int> r(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
    const std::vector<int> c(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
    std::vector<SteadyWorker> pool(workers);
    for (SteadyWorker& w : pool) {
      w.host =
          std::make_unique<ModelHost>(calls, Rf_asInteger(variant), neq, nout);
      if (!w.host->valid()) {
        problem = "no model instance of the variant";
        break;
      }
      w.solver = std::make_unique<SteadySolver>(w.host.get(), order, r, c);
      if (!w.solver->valid()) {
        problem = "the pattern does not fit the solver";
        break;
      }
      // Sizes the buffers; the copies at the start of each run rely on these lengths.
      w.parms.assign(REAL(parms), REAL(parms) + nparms);
      w.forcs.assign(REAL(forcs), REAL(forcs) + nforcs);
    }

    const double* shared_parms = REAL(parms);
    const double* shared_forcs = REAL(forcs);
    auto solve = [&](int worker, int k) {
      SteadyWorker& w = pool[worker];
      // The buffers still hold the replacements of the worker's previous run, so the shared values
      // are restored before this run's are applied.
      std::copy(shared_parms, shared_parms + nparms, w.parms.begin());
      std::copy(shared_forcs, shared_forcs + nforcs, w.forcs.begin());
      parm_runs.apply(k, w.parms.data());
      forc_runs.apply(k, w.forcs.data());
      if (!w.host->initialise(w.parms.data(), nparms, w.forcs.data(), nforcs)) {
        return;
      }
      // Widened before multiplying, since k * neq can exceed the range of int. The state is solved
      // directly in the result matrix.
      double* state = y_of + static_cast<std::size_t>(k) * neq;
      std::copy(starts.of(k), starts.of(k) + neq, state);
      const SteadyResult result = w.solver->solve(t, state, options);
      double* f = derivative_of + static_cast<std::size_t>(k) * neq;
      // Evaluates at the returned state, so that derivative, outputs and precision all belong to
      // it and not to some earlier evaluation by the solver. It must precede the reading of the
      // outputs.
      w.host->derivatives(t, state, f);
      const std::vector<double>& all = w.host->outputs();
      double* values = outputs_of + static_cast<std::size_t>(k) * kept.size();
      for (std::size_t j = 0; j < kept.size(); ++j) values[j] = all[kept[j]];
      precision_of[k] =
          scaled_residual(f, state, neq, options.atol, options.rtol);
      iterations_of[k] = result.iterations;
      evaluations_of[k] = static_cast<double>(result.evaluations);
      status_of[k] = static_cast<int>(result.status);
    };
    if (problem == nullptr) {
      std::atomic<bool> stop{false};
      std::vector<char> failed;
      completed =
          solve_columns(runs, workers, solve, user_interrupted, stop, failed);
      for (int k = 0; k < runs; ++k) {
        // A failure reported by solve_columns overrides whatever status the run had stored.
        if (failed[k]) status_of[k] = kColumnFailed;
      }
    }
  }
  // Raised only here, after the pool and the pattern copies have been destroyed.
  if (problem != nullptr) Rf_error("duvrin_ensemble_steady: %s", problem);
  SET_VECTOR_ELT(out, 7, Rf_ScalarLogical(completed ? FALSE : TRUE));
  UNPROTECT(1);
  return out;
}
