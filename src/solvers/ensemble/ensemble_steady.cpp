#include "solvers/ensemble/ensemble_steady.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "solvers/ensemble/ensemble_inputs.h"
#include "solvers/ensemble/ensemble_pool.h"
#include "solvers/host/model_host.h"
#include "solvers/r/settings.h"
#include "solvers/run/forcing_series.h"
#include "solvers/run/run_solver.h"
#include "solvers/steady/steady_solver.h"

namespace {

struct SteadyWorker {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<SteadySolver> solver;
  std::unique_ptr<RunSolver> spinup;
  std::vector<double> parms, forcs, start, ends;
};

// A spin-up towards the steady state: days of run, the run solver's pattern
// and settings.
struct Spinup {
  double days = 0.0;
  std::vector<int> rows, cols;
  RunSettings settings;
};

Spinup spinup_of(SEXP spinup) {
  Spinup s;
  if (spinup == R_NilValue) return s;
  if (TYPEOF(spinup) != VECSXP || XLENGTH(spinup) != 4) {
    Rf_error("duvrin_ensemble_steady: malformed spin-up");
  }
  SEXP rows = VECTOR_ELT(spinup, 1), cols = VECTOR_ELT(spinup, 2),
       settings = VECTOR_ELT(spinup, 3);
  if (TYPEOF(rows) != INTSXP || TYPEOF(cols) != INTSXP ||
      XLENGTH(rows) != XLENGTH(cols)) {
    Rf_error("duvrin_ensemble_steady: malformed spin-up");
  }
  s.days = Rf_asReal(VECTOR_ELT(spinup, 0));
  s.rows.assign(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
  s.cols.assign(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
  s.settings = run_settings(settings, "duvrin_ensemble_steady");
  return s;
}

}  // namespace

extern "C" SEXP duvrin_ensemble_steady(SEXP variant, SEXP dims, SEXP rows,
                                       SEXP cols, SEXP parms,
                                       SEXP parm_positions, SEXP parm_values,
                                       SEXP forcs, SEXP forc_positions,
                                       SEXP forc_values, SEXP y0, SEXP time,
                                       SEXP settings, SEXP spinup, SEXP columns,
                                       SEXP threads) {
  if (TYPEOF(rows) != INTSXP || TYPEOF(cols) != INTSXP ||
      XLENGTH(rows) != XLENGTH(cols) || TYPEOF(parms) != REALSXP ||
      TYPEOF(forcs) != REALSXP || TYPEOF(columns) != INTSXP) {
    Rf_error("duvrin_ensemble_steady: malformed arguments");
  }
  const EnsembleShape shape = ensemble_shape(dims);
  const int neq = shape.neq, nout = shape.nout, runs = shape.runs;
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
    if (p < 0 || p >= nout) Rf_error("duvrin_ensemble_steady: bad column");
  }
  const std::vector<SteadySettings> options_of =
      steady_settings_by_run(settings, runs, "duvrin_ensemble_steady");
  const double t = Rf_asReal(time);
  const Spinup spin = spinup_of(spinup);

  const char* names[] = {
      "status",  "iterations", "evaluations", "y",           "derivative",
      "outputs", "spun",       "history",     "interrupted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP status = Rf_allocVector(INTSXP, runs);
  SET_VECTOR_ELT(out, 0, status);
  SEXP iterations = Rf_allocVector(INTSXP, runs);
  SET_VECTOR_ELT(out, 1, iterations);
  SEXP evaluations = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 2, evaluations);
  SEXP y = Rf_allocMatrix(REALSXP, neq, runs);
  SET_VECTOR_ELT(out, 3, y);
  SEXP derivative = Rf_allocMatrix(REALSXP, neq, runs);
  SET_VECTOR_ELT(out, 4, derivative);
  SEXP outputs = Rf_allocMatrix(REALSXP, static_cast<int>(kept.size()), runs);
  SET_VECTOR_ELT(out, 5, outputs);
  SEXP spun = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 6, spun);
  double* spun_of = REAL(spun);
  int* status_of = INTEGER(status);
  int* iterations_of = INTEGER(iterations);
  double* evaluations_of = REAL(evaluations);
  double* y_of = REAL(y);
  double* derivative_of = REAL(derivative);
  double* outputs_of = REAL(outputs);
  for (int k = 0; k < runs; ++k) {
    status_of[k] = kColumnFailed;
    iterations_of[k] = 0;
    evaluations_of[k] = 0.0;
    spun_of[k] = 0.0;
  }

  // The solver's scaled residual before each iteration of each run, made R
  // vectors on R's thread once the workers are done.
  std::vector<std::vector<double>> histories(runs);
  const DuvrinInstanceCalls* calls = instance_calls();
  const int workers = worker_count(threads, runs);
  const char* problem = nullptr;
  bool completed = true;
  {
    // Scoped so that the work storage is released before an R error.
    const std::vector<int> r(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
    const std::vector<int> c(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
    std::vector<SteadyWorker> pool(workers);
    for (SteadyWorker& w : pool) {
      problem = make_solver(calls, Rf_asInteger(variant), shape, r, c, w.host,
                            w.solver);
      if (problem == nullptr && spin.days > 0.0) {
        problem = make_solver(calls, Rf_asInteger(variant), shape, spin.rows,
                              spin.cols, w.host, w.spinup);
        w.ends.resize(2 * static_cast<std::size_t>(neq));
      }
      if (problem != nullptr) break;
      w.parms.assign(REAL(parms), REAL(parms) + nparms);
      w.forcs.assign(REAL(forcs), REAL(forcs) + nforcs);
      w.start.resize(neq);
    }

    const double* shared_parms = REAL(parms);
    const double* shared_forcs = REAL(forcs);
    auto solve = [&](int worker, int k) {
      SteadyWorker& w = pool[worker];
      std::copy(shared_parms, shared_parms + nparms, w.parms.begin());
      std::copy(shared_forcs, shared_forcs + nforcs, w.forcs.begin());
      parm_runs.apply(k, w.parms.data());
      forc_runs.apply(k, w.forcs.data());
      if (!w.host->initialise(w.parms.data(), nparms, w.forcs.data(), nforcs)) {
        return;
      }
      double* state = y_of + static_cast<std::size_t>(k) * neq;
      double* f = derivative_of + static_cast<std::size_t>(k) * neq;
      std::copy(starts.of(k), starts.of(k) + neq, w.start.begin());
      // One solve from `from`, with the derivatives and outputs at the
      // state it returns; true when that state meets the criterion (the
      // solver converged: it checks the criterion at every iterate).
      auto attempt = [&](const double* from) {
        std::copy(from, from + neq, state);
        const SteadyResult result = w.solver->solve(t, state, options_of[k]);
        w.host->derivatives(t, state, f);
        iterations_of[k] = result.iterations;
        evaluations_of[k] = static_cast<double>(result.evaluations);
        histories[k] = result.precision;
        status_of[k] = static_cast<int>(result.status);
        return result.status == SteadyStatus::kConverged;
      };
      if (!attempt(w.start.data()) && w.spinup != nullptr) {
        // The run from the start with the constant forcings, and a second
        // solve from its end.
        ForcingSeries constant(
            {t, t + spin.days},
            [&] {
              std::vector<double> series(2 * static_cast<std::size_t>(nforcs));
              for (int j = 0; j < nforcs; ++j) {
                series[2 * j] = series[2 * j + 1] = w.forcs[j];
              }
              return series;
            }(),
            nforcs);
        const double times[] = {t, t + spin.days};
        const RunResult run =
            w.spinup->integrate(w.start.data(), times, 2, &constant,
                                w.host->forcing_storage(nforcs), spin.settings,
                                ensemble_going, w.ends.data());
        bool finite = run.status == RunStatus::kReached;
        for (int i = 0; finite && i < neq; ++i) {
          w.start[i] = w.ends[1 + 2 * static_cast<std::size_t>(i)];
          finite = std::isfinite(w.start[i]);
        }
        if (!finite) {
          spun_of[k] = -1.0;
          return;
        }
        spun_of[k] = spin.days;
        attempt(w.start.data());
      }
      const std::vector<double>& all = w.host->outputs();
      double* values = outputs_of + static_cast<std::size_t>(k) * kept.size();
      for (std::size_t j = 0; j < kept.size(); ++j) values[j] = all[kept[j]];
    };
    if (problem == nullptr) {
      completed = solve_runs(runs, workers, solve, status_of);
    }
  }
  if (problem != nullptr) {
    std::vector<std::vector<double>>().swap(histories);
    Rf_error("duvrin_ensemble_steady: %s", problem);
  }
  SEXP history_of = Rf_allocVector(VECSXP, runs);
  SET_VECTOR_ELT(out, 7, history_of);
  for (int k = 0; k < runs; ++k) {
    SEXP history = Rf_allocVector(REALSXP, histories[k].size());
    SET_VECTOR_ELT(history_of, k, history);
    std::copy(histories[k].begin(), histories[k].end(), REAL(history));
  }
  SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(completed ? FALSE : TRUE));
  UNPROTECT(1);
  return out;
}
