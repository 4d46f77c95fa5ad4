// R entry points of the steady-state solver library. It is a host of the
// model library like deSolve: R looks the model's routines up with
// getNativeSymbolInfo() and passes their addresses here.
//
// duvrin_newton_workspace(derivs, initparms, initforcs, dims, rows, cols)
//   sets up the work storage of one variant: derivs, initparms and initforcs
//   the native symbols of its routines, or derivs the number of the variant
//   (0 to 3, in the order of the model's routine table) for a model instance
//   of the workspace's own; dims = (neq, nout, species, box), rows/cols the
//   0-based local Jacobian pattern in model order.
//   Returns an external pointer, kept by R for the session.
// duvrin_newton_steady(workspace, y, parms, forcings, time, settings)
//   settings: named as in settings.h (rtol, atol, maxiter, positive, krylov,
//   forcing, pseudo_step, scaled_merit, whole_pattern).
//   Returns a list: y, status, iterations, evaluations, krylov, precision,
//   pseudo (the iterations taken as pseudo-transient steps), the
//   derivative and outputs of one more evaluation at the returned y, and
//   update and update_at (the scaled Newton update at the last state whose
//   residual met the tolerance, NaN where none did, and the 1-based model
//   position of its largest element, 0 where none).
// duvrin_run_workspace(derivs, initparms, initforcs, dims, rows, cols) sets
//   up the work storage of the run solver for one variant, as
//   duvrin_newton_workspace does for the steady-state solver.
// duvrin_run_storage(ntimes, neq): the states of a whole run, written in
//   place by its pieces (see run_storage.h); duvrin_run_storage_values(storage)
//   the matrix and which of its columns are constant.
// duvrin_run_solve(workspace, y, times, parms, forcing_times,
//   forcing_values, settings, storage, rows) integrates from times[1] to the
//   last time;
//   forcing_values is the length(forcing_times) x nforc matrix of the
//   forcings at forcing_times, settings named as in settings.h (rtol, atol,
//   maxsteps, hmax, hmin, hini, maxord); with storage NULL the states go to y
//   (a times x neq matrix), else to the rows `rows` (0-based, -1: none) of
//   the storage. Returns a list: y, status, reached, steps, evaluations,
//   jacobians, factorisations, error_failures, newton_failures, order, step,
//   groups, nonzero (the elements of the pattern), limiting (the 0-based state
//   of the largest weighted correction or error in the last failed step, or
//   -1), solves (of the factored matrix), seconds (the wall time inside the
//   evaluations, factorisations and solves) and last (the state reached).
// duvrin_model_table: see model_table.h.
// duvrin_keep_outputs(derivs, initparms, initforcs, nout, positions) sets
//   the model behind kept_model (see kept_outputs.h) for the next run.
// duvrin_watch_progress(reporter, interval) sets (or with NULL stops) the
//   R function kept_model calls with the solver's time during a run.
// duvrin_ensemble_steady, duvrin_ensemble_runs: many steady states or runs
//   started on threads, see ensemble_steady.h and ensemble_runs.h;
//   duvrin_ensemble_take, duvrin_ensemble_progress, duvrin_ensemble_cancel:
//   their results, see ensemble_job.h.
// duvrin_instance_bytes(): the bytes of one model instance's storage.
// duvrin_stop_reason(): why the last look for an interrupt stopped a
//   computation, see r_events.h.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "solvers/ensemble/ensemble_inputs.h"
#include "solvers/ensemble/ensemble_job.h"
#include "solvers/ensemble/ensemble_runs.h"
#include "solvers/ensemble/ensemble_steady.h"
#include "solvers/host/kept_outputs.h"
#include "solvers/host/model_host.h"
#include "solvers/host/model_table.h"
#include "solvers/host/native_routine.h"
#include "solvers/r/r_events.h"
#include "solvers/r/run_storage.h"
#include "solvers/r/settings.h"
#include "solvers/run/run_solver.h"
#include "solvers/steady/steady_solver.h"

namespace {

struct Workspace {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<SteadySolver> solver;
};

struct RunWorkspace {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<RunSolver> solver;
  // Kept here rather than on the stack: an R error in a progress reporter
  // leaves the call without running destructors.
  std::unique_ptr<ForcingSeries> forcings;
};

template <class W>
void finalise(SEXP pointer) {
  delete static_cast<W*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

// The states of a workspace from R's (neq, nout, species, box).
ColumnOrder column_order(SEXP dims, const char* caller) {
  const int* d = INTEGER(dims);
  const bool box = d[3] != 0;
  const int layers = d[0] / d[2] - (box ? 1 : 0);
  const ColumnOrder order{d[2], layers, box};
  if (order.size() != d[0]) {
    Rf_error("%s: %d states are not %d species blocks", caller, d[0], d[2]);
  }
  return order;
}

// The model behind a workspace: with `derivs` the number of a variant, a
// model instance of its own; with the native symbols of a derivative routine
// and its initialisers, the routine and the model's global storage.
std::unique_ptr<ModelHost> model_host(SEXP derivs, SEXP initparms,
                                      SEXP initforcs, SEXP dims) {
  const int* d = INTEGER(dims);
  if (TYPEOF(derivs) == INTSXP) {
    auto host = std::make_unique<ModelHost>(instance_calls(),
                                            Rf_asInteger(derivs), d[0], d[1]);
    if (!host->valid()) Rf_error("no model instance of variant %d", d[0]);
    return host;
  }
  return std::make_unique<ModelHost>(
      native_routine<DerivativeRoutine>(derivs, "derivs"),
      native_routine<InitRoutine>(initparms, "initfunc"),
      native_routine<InitRoutine>(initforcs, "initforc"), d[0], d[1]);
}

void check_workspace_arguments(SEXP dims, SEXP rows, SEXP cols,
                               const char* caller) {
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) != 4 || TYPEOF(rows) != INTSXP ||
      TYPEOF(cols) != INTSXP || XLENGTH(rows) != XLENGTH(cols) ||
      INTEGER(dims)[2] <= 0) {
    Rf_error("%s: malformed arguments", caller);
  }
}

// A workspace W of a solver S for R: the model behind it and the solver on
// the pattern (rows, cols), as an external pointer R finalises.
template <class W, class S>
SEXP new_workspace(SEXP derivs, SEXP initparms, SEXP initforcs, SEXP dims,
                   SEXP rows, SEXP cols, const char* caller) {
  check_workspace_arguments(dims, rows, cols, caller);
  const ColumnOrder order = column_order(dims, caller);
  auto workspace = std::make_unique<W>();
  workspace->host = model_host(derivs, initparms, initforcs, dims);
  const std::vector<int> r(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
  const std::vector<int> c(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
  workspace->solver = std::make_unique<S>(workspace->host.get(), order, r, c);
  if (!workspace->solver->valid()) {
    Rf_error(
        "%s: the pattern has elements outside the block-tridiagonal and "
        "border structure",
        caller);
  }
  SEXP pointer =
      PROTECT(R_MakeExternalPtr(workspace.release(), R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, finalise<W>, TRUE);
  UNPROTECT(1);
  return pointer;
}

// The forcing series of a run, kept in its workspace, and the model
// initialised with the parameters and the forcings at the first time: the
// model's forcing storage, which the solver fills before every evaluation.
double* run_forcing_storage(RunWorkspace* w, SEXP parms, SEXP forcing_times,
                            SEXP forcing_values, double start) {
  const int nforc = Rf_ncols(forcing_values);
  const int m = Rf_nrows(forcing_values);
  w->forcings = std::make_unique<ForcingSeries>(
      std::vector<double>(REAL(forcing_times), REAL(forcing_times) + m),
      std::vector<double>(
          REAL(forcing_values),
          REAL(forcing_values) + static_cast<R_xlen_t>(m) * nforc),
      nforc);
  std::vector<double> first(nforc);
  w->forcings->at(start, first.data());
  double* storage = nullptr;
  if (w->host->initialise(REAL(parms), static_cast<int>(XLENGTH(parms)),
                          first.data(), nforc)) {
    storage = w->host->forcing_storage(nforc);
  }
  if (storage == nullptr) {
    Rf_error(
        "duvrin_run_solve: the model expects other numbers of parameters or "
        "forcings");
  }
  return storage;
}

// What duvrin_run_solve() returns (see the top of this file).
SEXP run_result_list(const RunWorkspace& w, const RunResult& result,
                     SEXP states) {
  const char* names[] = {"y",
                         "filled",
                         "status",
                         "reached",
                         "steps",
                         "evaluations",
                         "jacobians",
                         "factorisations",
                         "error_failures",
                         "newton_failures",
                         "order",
                         "step",
                         "groups",
                         "nonzero",
                         "limiting",
                         "solves",
                         "seconds",
                         "last",
                         ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, states);
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(result.times));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(static_cast<int>(result.status)));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(result.reached));
  const long counts[] = {result.steps,          result.evaluations,
                         result.jacobians,      result.factorisations,
                         result.error_failures, result.newton_failures};
  for (int k = 0; k < 6; ++k) {
    SET_VECTOR_ELT(out, 4 + k, Rf_ScalarReal(static_cast<double>(counts[k])));
  }
  SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(result.order));
  SET_VECTOR_ELT(out, 11, Rf_ScalarReal(result.step));
  SET_VECTOR_ELT(out, 12, Rf_ScalarInteger(w.solver->groups()));
  SET_VECTOR_ELT(out, 13, Rf_ScalarInteger(w.solver->nonzero()));
  SET_VECTOR_ELT(out, 14, Rf_ScalarInteger(result.limiting));
  SET_VECTOR_ELT(out, 15, Rf_ScalarReal(static_cast<double>(result.solves)));
  const char* parts[] = {"evaluations", "factorisations", "solves", ""};
  SEXP seconds = Rf_mkNamed(REALSXP, parts);
  SET_VECTOR_ELT(out, 16, seconds);
  REAL(seconds)[0] = result.evaluation_seconds;
  REAL(seconds)[1] = result.factorisation_seconds;
  REAL(seconds)[2] = result.solve_seconds;
  const int neq = w.host->neq();
  SEXP last = Rf_allocVector(REALSXP, neq);
  SET_VECTOR_ELT(out, 17, last);
  std::copy(w.solver->last_state().begin(), w.solver->last_state().end(),
            REAL(last));
  UNPROTECT(1);
  return out;
}

// After every step of a run: the time to the progress reporter, and every
// 50 steps a look for an interrupt (outside the solver's frames, which are
// then left normally).
bool run_report(double t, long step) {
  watched_time(t);
  return step % 50 != 0 || r_allows_going_on();
}

// Before every iteration of a steady-state solve, a look for an interrupt.
bool steady_keep_going() { return r_allows_going_on(); }

}  // namespace

extern "C" {

SEXP duvrin_newton_workspace(SEXP derivs, SEXP initparms, SEXP initforcs,
                             SEXP dims, SEXP rows, SEXP cols) {
  return new_workspace<Workspace, SteadySolver>(derivs, initparms, initforcs,
                                                dims, rows, cols,
                                                "duvrin_newton_workspace");
}

SEXP duvrin_run_workspace(SEXP derivs, SEXP initparms, SEXP initforcs,
                          SEXP dims, SEXP rows, SEXP cols) {
  return new_workspace<RunWorkspace, RunSolver>(
      derivs, initparms, initforcs, dims, rows, cols, "duvrin_run_workspace");
}

SEXP duvrin_run_storage(SEXP ntimes, SEXP neq) {
  return new_run_storage(Rf_asInteger(ntimes), Rf_asInteger(neq));
}

SEXP duvrin_run_storage_values(SEXP storage) {
  return run_storage_values(storage);
}

SEXP duvrin_run_solve(SEXP workspace, SEXP y, SEXP times, SEXP parms,
                      SEXP forcing_times, SEXP forcing_values, SEXP settings,
                      SEXP storage, SEXP rows) {
  auto* w = static_cast<RunWorkspace*>(R_ExternalPtrAddr(workspace));
  if (w == nullptr) Rf_error("duvrin_run_solve: no workspace");
  const int neq = w->host->neq();
  if (TYPEOF(y) != REALSXP || XLENGTH(y) != neq || TYPEOF(times) != REALSXP ||
      XLENGTH(times) < 2 || TYPEOF(parms) != REALSXP ||
      TYPEOF(forcing_times) != REALSXP || XLENGTH(forcing_times) < 1 ||
      TYPEOF(forcing_values) != REALSXP || !Rf_isMatrix(forcing_values) ||
      Rf_nrows(forcing_values) != XLENGTH(forcing_times)) {
    Rf_error("duvrin_run_solve: malformed arguments");
  }
  double* forcing_storage = run_forcing_storage(w, parms, forcing_times,
                                                forcing_values, REAL(times)[0]);
  const RunSettings options = run_settings(settings, "duvrin_run_solve");
  const int ntimes = static_cast<int>(XLENGTH(times));
  // Without run storage, the piece's own matrix.
  SEXP states =
      PROTECT(storage == R_NilValue ? Rf_allocMatrix(REALSXP, ntimes, neq)
                                    : R_NilValue);
  const RunOutput output =
      storage == R_NilValue
          ? RunOutput{REAL(states), static_cast<std::size_t>(ntimes), nullptr}
          : run_storage_output(storage, rows, ntimes);
  if (output.states == nullptr) {
    Rf_error("duvrin_run_solve: malformed run storage or rows");
  }
  const RunResult result =
      w->solver->integrate(REAL(y), REAL(times), ntimes, w->forcings.get(),
                           forcing_storage, options, run_report, output);
  SEXP out = run_result_list(*w, result, states);
  UNPROTECT(1);
  return out;
}

SEXP duvrin_newton_groups(SEXP workspace) {
  auto* w = static_cast<Workspace*>(R_ExternalPtrAddr(workspace));
  if (w == nullptr) Rf_error("duvrin_newton_groups: no workspace");
  return Rf_ScalarInteger(w->solver->groups());
}

SEXP duvrin_newton_steady(SEXP workspace, SEXP y, SEXP parms, SEXP forcings,
                          SEXP time, SEXP settings) {
  auto* w = static_cast<Workspace*>(R_ExternalPtrAddr(workspace));
  if (w == nullptr) Rf_error("duvrin_newton_steady: no workspace");
  if (TYPEOF(y) != REALSXP || XLENGTH(y) != w->host->neq() ||
      TYPEOF(parms) != REALSXP || TYPEOF(forcings) != REALSXP) {
    Rf_error("duvrin_newton_steady: malformed arguments");
  }
  if (!w->host->initialise(REAL(parms), static_cast<int>(XLENGTH(parms)),
                           REAL(forcings),
                           static_cast<int>(XLENGTH(forcings)))) {
    Rf_error(
        "duvrin_newton_steady: the model expects other numbers of "
        "parameters or forcings");
  }
  SteadySettings options = steady_settings(settings, "duvrin_newton_steady");
  options.keep_going = steady_keep_going;
  SEXP state = PROTECT(Rf_duplicate(y));
  const SteadyResult result =
      w->solver->solve(Rf_asReal(time), REAL(state), options);
  const char* names[] = {"y",       "status",    "iterations", "evaluations",
                         "krylov",  "precision", "pseudo",     "derivative",
                         "outputs", "update",    "update_at",  ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, state);
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(static_cast<int>(result.status)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(result.iterations));
  SET_VECTOR_ELT(out, 3,
                 Rf_ScalarReal(static_cast<double>(result.evaluations)));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(result.krylov_iterations));
  SEXP precision = PROTECT(Rf_allocVector(REALSXP, result.precision.size()));
  for (std::size_t i = 0; i < result.precision.size(); ++i) {
    REAL(precision)[i] = result.precision[i];
  }
  SET_VECTOR_ELT(out, 5, precision);
  SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(result.pseudo_steps));
  SEXP derivative = PROTECT(Rf_allocVector(REALSXP, w->host->neq()));
  w->host->derivatives(Rf_asReal(time), REAL(state), REAL(derivative));
  const std::vector<double>& yout = w->host->outputs();
  SEXP outputs = PROTECT(Rf_allocVector(REALSXP, yout.size()));
  for (std::size_t i = 0; i < yout.size(); ++i) REAL(outputs)[i] = yout[i];
  SET_VECTOR_ELT(out, 7, derivative);
  SET_VECTOR_ELT(out, 8, outputs);
  SET_VECTOR_ELT(out, 9, Rf_ScalarReal(result.update));
  SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(result.update_at + 1));
  UNPROTECT(5);
  return out;
}

SEXP duvrin_keep_outputs(SEXP derivs, SEXP initparms, SEXP initforcs, SEXP nout,
                         SEXP positions) {
  if (TYPEOF(positions) != INTSXP) {
    Rf_error("duvrin_keep_outputs: malformed arguments");
  }
  const int n = Rf_asInteger(nout);
  std::vector<int> kept(INTEGER(positions),
                        INTEGER(positions) + XLENGTH(positions));
  for (int p : kept) {
    if (p < 0 || p >= n) Rf_error("duvrin_keep_outputs: position out of range");
  }
  keep_outputs(native_routine<DerivativeRoutine>(derivs, "derivs"),
               native_routine<InitRoutine>(initparms, "initfunc"),
               native_routine<InitRoutine>(initforcs, "initforc"), n,
               std::move(kept));
  return R_NilValue;
}

SEXP duvrin_watch_progress(SEXP reporter, SEXP interval) {
  if (reporter != R_NilValue && !Rf_isFunction(reporter)) {
    Rf_error("duvrin_watch_progress: 'reporter' is not a function");
  }
  watch_progress(reporter, Rf_asReal(interval));
  return R_NilValue;
}

SEXP duvrin_instance_bytes() {
  return Rf_ScalarReal(static_cast<double>(instance_calls()->bytes));
}

// deSolve finds these through getNativeSymbolInfo().
static const R_CMethodDef kCEntries[] = {
    {"kept_model", (DL_FUNC)&kept_model, 6, nullptr},
    {"kept_init", (DL_FUNC)&kept_init, 1, nullptr},
    {"kept_initforc", (DL_FUNC)&kept_initforc, 1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

static const R_CallMethodDef kCallEntries[] = {
    {"duvrin_newton_workspace", (DL_FUNC)&duvrin_newton_workspace, 6},
    {"duvrin_newton_groups", (DL_FUNC)&duvrin_newton_groups, 1},
    {"duvrin_newton_steady", (DL_FUNC)&duvrin_newton_steady, 6},
    {"duvrin_run_workspace", (DL_FUNC)&duvrin_run_workspace, 6},
    {"duvrin_run_solve", (DL_FUNC)&duvrin_run_solve, 9},
    {"duvrin_run_storage", (DL_FUNC)&duvrin_run_storage, 2},
    {"duvrin_run_storage_values", (DL_FUNC)&duvrin_run_storage_values, 1},
    {"duvrin_model_table", (DL_FUNC)&duvrin_model_table, 10},
    {"duvrin_keep_outputs", (DL_FUNC)&duvrin_keep_outputs, 5},
    {"duvrin_watch_progress", (DL_FUNC)&duvrin_watch_progress, 2},
    {"duvrin_ensemble_steady", (DL_FUNC)&duvrin_ensemble_steady, 17},
    {"duvrin_ensemble_runs", (DL_FUNC)&duvrin_ensemble_runs, 21},
    {"duvrin_ensemble_take", (DL_FUNC)&duvrin_ensemble_take, 3},
    {"duvrin_ensemble_progress", (DL_FUNC)&duvrin_ensemble_progress, 1},
    {"duvrin_ensemble_cancel", (DL_FUNC)&duvrin_ensemble_cancel, 1},
    {"duvrin_instance_bytes", (DL_FUNC)&duvrin_instance_bytes, 0},
    {"duvrin_stop_reason", (DL_FUNC)&duvrin_stop_reason, 0},
    {nullptr, nullptr, 0}};

void R_init_duvrinsolvers(DllInfo* dll) {
  R_registerRoutines(dll, kCEntries, kCallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
