#include "solvers/ensemble/ensemble_runs.h"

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

namespace {

// States not finite at the end of a piece: duvrin_run() stops there.
constexpr int kStatesNotFinite = 6;

struct RunWorker {
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<RunSolver> solver;
  std::vector<double> parms, series, out_table, row, y, state, ydot,
      piece_states;
};

std::vector<double> doubles(SEXP x) {
  return std::vector<double>(REAL(x), REAL(x) + XLENGTH(x));
}

}  // namespace

extern "C" SEXP duvrin_ensemble_runs(SEXP variant, SEXP dims, SEXP rows,
                                     SEXP cols, SEXP parms, SEXP parm_positions,
                                     SEXP parm_values, SEXP forcing_times,
                                     SEXP forcing_values, SEXP forc_positions,
                                     SEXP forc_values, SEXP y0, SEXP pieces,
                                     SEXP kept_rows, SEXP out_times,
                                     SEXP out_forcings, SEXP settings,
                                     SEXP columns, SEXP states, SEXP threads) {
  if (TYPEOF(rows) != INTSXP || TYPEOF(cols) != INTSXP ||
      XLENGTH(rows) != XLENGTH(cols) || TYPEOF(parms) != REALSXP ||
      TYPEOF(forcing_times) != REALSXP || TYPEOF(forcing_values) != REALSXP ||
      !Rf_isMatrix(forcing_values) ||
      Rf_nrows(forcing_values) != XLENGTH(forcing_times) ||
      TYPEOF(pieces) != VECSXP || TYPEOF(kept_rows) != VECSXP ||
      XLENGTH(pieces) != XLENGTH(kept_rows) || XLENGTH(pieces) == 0 ||
      TYPEOF(out_times) != REALSXP || TYPEOF(out_forcings) != REALSXP ||
      !Rf_isMatrix(out_forcings) ||
      Rf_nrows(out_forcings) != XLENGTH(out_times) ||
      Rf_ncols(out_forcings) != Rf_ncols(forcing_values) ||
      TYPEOF(columns) != INTSXP || TYPEOF(states) != INTSXP) {
    Rf_error("duvrin_ensemble_runs: malformed arguments");
  }
  const EnsembleShape shape = ensemble_shape(dims);
  const int neq = shape.neq, nout = shape.nout, runs = shape.runs;
  const int nparms = static_cast<int>(XLENGTH(parms));
  const int nforcs = Rf_ncols(forcing_values);
  const int m = Rf_nrows(forcing_values);
  const int ntimes = static_cast<int>(XLENGTH(out_times));
  const Replacements parm_runs(parm_positions, parm_values, runs, nparms,
                               "parameters");
  const Replacements forc_runs(forc_positions, forc_values, runs, nforcs,
                               "forcings");
  const StartStates starts(y0, neq, runs);
  std::vector<std::vector<double>> piece_times;
  std::vector<std::vector<int>> piece_rows;
  int kept_total = 0;
  for (R_xlen_t p = 0; p < XLENGTH(pieces); ++p) {
    SEXP times = VECTOR_ELT(pieces, p);
    SEXP at = VECTOR_ELT(kept_rows, p);
    if (TYPEOF(times) != REALSXP || XLENGTH(times) < 2 ||
        TYPEOF(at) != INTSXP) {
      Rf_error("duvrin_ensemble_runs: malformed pieces");
    }
    piece_times.push_back(doubles(times));
    piece_rows.emplace_back(INTEGER(at), INTEGER(at) + XLENGTH(at));
    for (int row : piece_rows.back()) {
      if (row < 0 || row >= XLENGTH(times)) {
        Rf_error("duvrin_ensemble_runs: malformed pieces");
      }
    }
    kept_total += static_cast<int>(XLENGTH(at));
  }
  if (kept_total != ntimes) {
    Rf_error("duvrin_ensemble_runs: %d output rows for %d times", kept_total,
             ntimes);
  }
  const std::vector<int> kept(INTEGER(columns),
                              INTEGER(columns) + XLENGTH(columns));
  const std::vector<int> kept_states(INTEGER(states),
                                     INTEGER(states) + XLENGTH(states));
  for (int p : kept) {
    if (p < 0 || p >= nout) Rf_error("duvrin_ensemble_runs: bad column");
  }
  for (int p : kept_states) {
    if (p < 0 || p >= neq) Rf_error("duvrin_ensemble_runs: bad state");
  }
  const RunSettings options = run_settings(settings, "duvrin_ensemble_runs");

  const char* names[] = {"status", "reached", "steps",       "jacobians",
                         "states", "outputs", "interrupted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP status = Rf_allocVector(INTSXP, runs);
  SET_VECTOR_ELT(out, 0, status);
  SEXP reached = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 1, reached);
  SEXP steps = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 2, steps);
  SEXP jacobians = Rf_allocVector(REALSXP, runs);
  SET_VECTOR_ELT(out, 3, jacobians);
  const std::size_t state_block = kept_states.size() * ntimes;
  const std::size_t output_block = kept.size() * ntimes;
  SEXP state_values =
      Rf_allocVector(REALSXP, static_cast<R_xlen_t>(state_block) * runs);
  SET_VECTOR_ELT(out, 4, state_values);
  SEXP output_values =
      Rf_allocVector(REALSXP, static_cast<R_xlen_t>(output_block) * runs);
  SET_VECTOR_ELT(out, 5, output_values);
  int* status_of = INTEGER(status);
  double* reached_of = REAL(reached);
  double* steps_of = REAL(steps);
  double* jacobians_of = REAL(jacobians);
  double* states_of = REAL(state_values);
  double* outputs_of = REAL(output_values);
  for (int k = 0; k < runs; ++k) {
    status_of[k] = kColumnFailed;
    reached_of[k] = NA_REAL;
    steps_of[k] = 0.0;
    jacobians_of[k] = 0.0;
  }

  const DuvrinInstanceCalls* calls = instance_calls();
  const int workers = worker_count(threads, runs);
  const char* problem = nullptr;
  bool completed = true;
  {
    // Scoped so that the work storage is released before an R error.
    const std::vector<int> r(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
    const std::vector<int> c(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
    const std::vector<double> series_times = doubles(forcing_times);
    const double* shared_series = REAL(forcing_values);
    const double* shared_out = REAL(out_forcings);
    const double* shared_parms = REAL(parms);
    const double* out_times_of = REAL(out_times);
    std::size_t longest = 0;
    for (const std::vector<double>& p : piece_times) {
      longest = std::max(longest, p.size());
    }
    std::vector<RunWorker> pool(workers);
    for (RunWorker& w : pool) {
      problem = make_solver(calls, Rf_asInteger(variant), shape, r, c, w.host,
                            w.solver);
      if (problem != nullptr) break;
      w.parms.resize(nparms);
      w.series.resize(static_cast<std::size_t>(m) * nforcs);
      w.row.resize(nforcs);
      w.y.resize(neq);
      w.piece_states.resize(longest * neq);
      w.state.resize(neq);
      w.ydot.resize(neq);
    }

    // The forcing table of run k, column-major (rows: times): the shared
    // one with the run's replacements as constants.
    auto run_table = [&](int k, const double* shared, int nrow,
                         std::vector<double>& table, double* row) {
      table.assign(shared, shared + static_cast<std::size_t>(nrow) * nforcs);
      forc_runs.apply(k, row);
      for (int j : forc_runs.positions()) {
        std::fill(table.begin() + static_cast<std::size_t>(j) * nrow,
                  table.begin() + static_cast<std::size_t>(j + 1) * nrow,
                  row[j]);
      }
    };
    auto integrate = [&](int worker, int k) {
      RunWorker& w = pool[worker];
      std::copy(shared_parms, shared_parms + nparms, w.parms.begin());
      parm_runs.apply(k, w.parms.data());
      run_table(k, shared_series, m, w.series, w.row.data());
      run_table(k, shared_out, ntimes, w.out_table, w.row.data());
      std::copy(starts.of(k), starts.of(k) + neq, w.y.begin());
      double* run_states = states_of + state_block * k;
      double* run_outputs = outputs_of + output_block * k;
      int filled = 0;  // output times done
      for (std::size_t p = 0; p < piece_times.size(); ++p) {
        const std::vector<double>& times = piece_times[p];
        const int n = static_cast<int>(times.size());
        ForcingSeries forcings(series_times, w.series, nforcs);
        forcings.at(times[0], w.row.data());
        double* storage = nullptr;
        if (w.host->initialise(w.parms.data(), nparms, w.row.data(), nforcs)) {
          storage = w.host->forcing_storage(nforcs);
        }
        if (storage == nullptr) return;
        const RunResult result =
            w.solver->integrate(w.y.data(), times.data(), n, &forcings, storage,
                                options, ensemble_going, w.piece_states.data());
        steps_of[k] += static_cast<double>(result.steps);
        jacobians_of[k] += static_cast<double>(result.jacobians);
        reached_of[k] = result.reached;
        if (result.status != RunStatus::kReached) {
          status_of[k] = static_cast<int>(result.status);
          return;
        }
        for (int i = 0; i < neq; ++i) {
          w.y[i] = w.piece_states[(n - 1) + static_cast<std::size_t>(i) * n];
          if (!std::isfinite(w.y[i])) {
            status_of[k] = kStatesNotFinite;
            return;
          }
        }
        // The kept states at this piece's output times, and the model
        // evaluated there with the forcings of the output times, as a run's
        // outputs are computed from its states.
        for (int row : piece_rows[p]) {
          const int q = filled++;
          for (int i = 0; i < neq; ++i) {
            w.state[i] = w.piece_states[row + static_cast<std::size_t>(i) * n];
          }
          for (std::size_t j = 0; j < kept_states.size(); ++j) {
            run_states[q + j * ntimes] = w.state[kept_states[j]];
          }
          if (kept.empty()) continue;
          for (int j = 0; j < nforcs; ++j) {
            storage[j] = w.out_table[q + static_cast<std::size_t>(j) * ntimes];
          }
          w.host->derivatives(out_times_of[q], w.state.data(), w.ydot.data());
          const std::vector<double>& all = w.host->outputs();
          for (std::size_t j = 0; j < kept.size(); ++j) {
            run_outputs[q + j * ntimes] = all[kept[j]];
          }
        }
      }
      status_of[k] = 0;
    };
    if (problem == nullptr) {
      completed = solve_runs(runs, workers, integrate, status_of);
    }
  }
  if (problem != nullptr) Rf_error("duvrin_ensemble_runs: %s", problem);
  SET_VECTOR_ELT(out, 6, Rf_ScalarLogical(completed ? FALSE : TRUE));
  UNPROTECT(1);
  return out;
}
