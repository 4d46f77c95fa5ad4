#include "solvers/ensemble/ensemble_runs.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "solvers/ensemble/ensemble_arguments.h"
#include "solvers/ensemble/ensemble_job.h"
#include "solvers/ensemble/ensemble_pool.h"
#include "solvers/host/model_host.h"
#include "solvers/r/settings.h"
#include "solvers/run/forcing_series.h"
#include "solvers/run/run_solver.h"

namespace {

// States not finite at the end of a piece: duvrin_run() stops there.
constexpr int kStatesNotFinite = 6;

// What the runs share beyond the common arguments: the forcing series
// (times, the m x nforcs table column-major) and the forcings at the output
// times (ntimes x nforcs), the pieces (the solver's times of each and the
// rows of it that are output times), the output times, the settings and
// the state positions to return.
struct RunInputs {
  std::vector<double> series_times, series, out_table, out_times;
  std::vector<std::vector<double>> piece_times;
  std::vector<std::vector<int>> piece_rows;
  RunSettings options;
  std::vector<int> states;
};

RunInputs run_inputs(SEXP forcing_times, SEXP forcing_values, SEXP pieces,
                     SEXP kept_rows, SEXP out_times, SEXP out_forcings,
                     SEXP settings, SEXP states, int neq) {
  if (TYPEOF(forcing_times) != REALSXP || TYPEOF(forcing_values) != REALSXP ||
      !Rf_isMatrix(forcing_values) ||
      Rf_nrows(forcing_values) != XLENGTH(forcing_times) ||
      TYPEOF(pieces) != VECSXP || TYPEOF(kept_rows) != VECSXP ||
      XLENGTH(pieces) != XLENGTH(kept_rows) || XLENGTH(pieces) == 0 ||
      TYPEOF(out_times) != REALSXP || TYPEOF(out_forcings) != REALSXP ||
      !Rf_isMatrix(out_forcings) ||
      Rf_nrows(out_forcings) != XLENGTH(out_times) ||
      Rf_ncols(out_forcings) != Rf_ncols(forcing_values) ||
      TYPEOF(states) != INTSXP) {
    Rf_error("duvrin_ensemble_runs: malformed arguments");
  }
  RunInputs in;
  int kept_total = 0;
  for (R_xlen_t p = 0; p < XLENGTH(pieces); ++p) {
    SEXP times = VECTOR_ELT(pieces, p);
    SEXP at = VECTOR_ELT(kept_rows, p);
    if (TYPEOF(times) != REALSXP || XLENGTH(times) < 2 ||
        TYPEOF(at) != INTSXP) {
      Rf_error("duvrin_ensemble_runs: malformed pieces");
    }
    for (R_xlen_t i = 0; i < XLENGTH(at); ++i) {
      if (INTEGER(at)[i] < 0 || INTEGER(at)[i] >= XLENGTH(times)) {
        Rf_error("duvrin_ensemble_runs: malformed pieces");
      }
    }
    in.piece_times.push_back(doubles(times));
    in.piece_rows.emplace_back(INTEGER(at), INTEGER(at) + XLENGTH(at));
    kept_total += static_cast<int>(XLENGTH(at));
  }
  if (kept_total != XLENGTH(out_times)) {
    Rf_error("duvrin_ensemble_runs: %d output rows for %d times", kept_total,
             static_cast<int>(XLENGTH(out_times)));
  }
  in.states.assign(INTEGER(states), INTEGER(states) + XLENGTH(states));
  for (int p : in.states) {
    if (p < 0 || p >= neq) Rf_error("duvrin_ensemble_runs: bad state");
  }
  in.series_times = doubles(forcing_times);
  in.series = doubles(forcing_values);
  in.out_table = doubles(out_forcings);
  in.out_times = doubles(out_times);
  in.options = run_settings(settings, "duvrin_ensemble_runs");
  return in;
}

struct RunWorker {
  bool made = false;
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<RunSolver> solver;
  std::vector<double> parms, series, out_table, row, y, state, ydot,
      piece_states;
};

// The results of one run: states (kept states x times) and outputs (kept
// outputs x times), each column-major with the times as rows.
struct RunSlot {
  int status;
  double reached, steps, jacobians;
  std::vector<double> states, outputs;
};

class RunWork : public EnsembleWork {
 public:
  RunWork(EnsembleArguments arguments, RunInputs inputs)
      : a_(std::move(arguments)), in_(std::move(inputs)) {}

  // The workers and the slots; nullptr, or the reason why not.
  const char* prepare();
  void solve(int worker, int run, int slot) override;
  SEXP pack(int first, int count, int window,
            const std::function<bool(int)>& failed) override;

 private:
  int nforcs() const {
    return static_cast<int>(in_.series.size() / in_.series_times.size());
  }
  int ntimes() const { return static_cast<int>(in_.out_times.size()); }
  void run_table(int run, const std::vector<double>& shared, int nrow,
                 std::vector<double>& table, double* row) const;
  bool piece(RunWorker& w, RunSlot& s, std::size_t p, int& filled);
  void keep(RunWorker& w, RunSlot& s, double* storage, int row, int n, int q);
  const char* make_worker(RunWorker& w);

  const EnsembleArguments a_;
  const RunInputs in_;
  std::vector<RunWorker> pool_;
  std::vector<RunSlot> slots_;
};

// The first worker is made here, where a problem can still be told; the
// others make themselves on their own threads before their first run, and
// each slot is sized by its first run (made here one after another, they
// held up the start of the threads).
const char* RunWork::prepare() {
  pool_.resize(a_.workers);
  slots_.resize(std::min(a_.window, a_.shape.runs));
  return make_worker(pool_[0]);
}

const char* RunWork::make_worker(RunWorker& w) {
  const int neq = a_.shape.neq;
  std::size_t longest = 0;
  for (const std::vector<double>& p : in_.piece_times) {
    longest = std::max(longest, p.size());
  }
  const char* problem = make_solver(a_.calls, a_.variant, a_.shape, a_.rows,
                                    a_.cols, w.host, w.solver);
  if (problem != nullptr) return problem;
  w.parms.resize(a_.parms.size());
  w.row.resize(nforcs());
  w.y.resize(neq);
  w.piece_states.resize(longest * neq);
  w.state.resize(neq);
  w.ydot.resize(neq);
  w.made = true;
  return nullptr;
}

// The forcing table of a run, column-major (rows: times): the shared one
// with the run's replacements as constants.
void RunWork::run_table(int run, const std::vector<double>& shared, int nrow,
                        std::vector<double>& table, double* row) const {
  table = shared;
  a_.forc_runs.apply(run, row);
  for (int j : a_.forc_runs.positions()) {
    std::fill(table.begin() + static_cast<std::size_t>(j) * nrow,
              table.begin() + static_cast<std::size_t>(j + 1) * nrow, row[j]);
  }
}

// The kept states at output time q (row `row` of the piece's n states),
// and the model evaluated there with the forcings of the output time, as a
// run's outputs are computed from its states.
void RunWork::keep(RunWorker& w, RunSlot& s, double* storage, int row, int n,
                   int q) {
  const int neq = a_.shape.neq, times = ntimes();
  for (int i = 0; i < neq; ++i) {
    w.state[i] = w.piece_states[row + static_cast<std::size_t>(i) * n];
  }
  for (std::size_t j = 0; j < in_.states.size(); ++j) {
    s.states[q + j * times] = w.state[in_.states[j]];
  }
  if (a_.columns.empty()) return;
  for (int j = 0; j < nforcs(); ++j) {
    storage[j] = w.out_table[q + static_cast<std::size_t>(j) * times];
  }
  w.host->derivatives(in_.out_times[q], w.state.data(), w.ydot.data());
  const std::vector<double>& all = w.host->outputs();
  for (std::size_t j = 0; j < a_.columns.size(); ++j) {
    s.outputs[q + j * times] = all[a_.columns[j]];
  }
}

// Piece p of a run, each restarting the solver from the end of the one
// before, as duvrin_run() does; false where the run stops.
bool RunWork::piece(RunWorker& w, RunSlot& s, std::size_t p, int& filled) {
  const int neq = a_.shape.neq;
  const std::vector<double>& times = in_.piece_times[p];
  const int n = static_cast<int>(times.size());
  ForcingSeries forcings(in_.series_times, w.series, nforcs());
  forcings.at(times[0], w.row.data());
  double* storage = nullptr;
  if (w.host->initialise(w.parms.data(), static_cast<int>(w.parms.size()),
                         w.row.data(), nforcs())) {
    storage = w.host->forcing_storage(nforcs());
  }
  if (storage == nullptr) return false;
  const RunResult result =
      w.solver->integrate(w.y.data(), times.data(), n, &forcings, storage,
                          in_.options, ensemble_going, w.piece_states.data());
  s.steps += static_cast<double>(result.steps);
  s.jacobians += static_cast<double>(result.jacobians);
  s.reached = result.reached;
  if (result.status != RunStatus::kReached) {
    s.status = static_cast<int>(result.status);
    return false;
  }
  for (int i = 0; i < neq; ++i) {
    w.y[i] = w.piece_states[(n - 1) + static_cast<std::size_t>(i) * n];
    if (!std::isfinite(w.y[i])) {
      s.status = kStatesNotFinite;
      return false;
    }
  }
  for (int row : in_.piece_rows[p]) keep(w, s, storage, row, n, filled++);
  return true;
}

void RunWork::solve(int worker, int run, int slot) {
  RunSlot& s = slots_[slot];
  s.states.resize(in_.states.size() * ntimes());
  s.outputs.resize(a_.columns.size() * ntimes());
  RunWorker& w = pool_[worker];
  // The first worker's inputs made it: the others fail only for memory.
  if (!w.made && make_worker(w) != nullptr) throw std::bad_alloc();
  s.status = kColumnFailed;
  s.reached = NA_REAL;
  s.steps = s.jacobians = 0.0;
  std::copy(a_.parms.begin(), a_.parms.end(), w.parms.begin());
  a_.parm_runs.apply(run, w.parms.data());
  run_table(run, in_.series, static_cast<int>(in_.series_times.size()),
            w.series, w.row.data());
  run_table(run, in_.out_table, ntimes(), w.out_table, w.row.data());
  a_.starts.fill(run, w.y.data());
  int filled = 0;  // output times done
  for (std::size_t p = 0; p < in_.piece_times.size(); ++p) {
    if (!piece(w, s, p, filled)) return;
  }
  s.status = 0;
}

SEXP RunWork::pack(int first, int count, int window,
                   const std::function<bool(int)>& failed) {
  const char* names[] = {"status", "reached", "steps",       "jacobians",
                         "states", "outputs", "interrupted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP status = SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, count));
  SEXP reached = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, count));
  SEXP steps = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, count));
  SEXP jacobians = SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, count));
  const std::size_t state_block = in_.states.size() * ntimes();
  const std::size_t output_block = a_.columns.size() * ntimes();
  SEXP states = SET_VECTOR_ELT(
      out, 4,
      Rf_allocVector(REALSXP, static_cast<R_xlen_t>(state_block) * count));
  SEXP outputs = SET_VECTOR_ELT(
      out, 5,
      Rf_allocVector(REALSXP, static_cast<R_xlen_t>(output_block) * count));
  SET_VECTOR_ELT(out, 6, Rf_ScalarLogical(FALSE));
  for (int i = 0; i < count; ++i) {
    const RunSlot& s = slots_[(first + i) % window];
    INTEGER(status)[i] = failed(first + i) ? kColumnFailed : s.status;
    REAL(reached)[i] = s.reached;
    REAL(steps)[i] = s.steps;
    REAL(jacobians)[i] = s.jacobians;
    std::copy(s.states.begin(), s.states.end(), REAL(states) + state_block * i);
    std::copy(s.outputs.begin(), s.outputs.end(),
              REAL(outputs) + output_block * i);
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP duvrin_ensemble_runs(
    SEXP variant, SEXP dims, SEXP rows, SEXP cols, SEXP parms,
    SEXP parm_positions, SEXP parm_values, SEXP forcing_times,
    SEXP forcing_values, SEXP forc_positions, SEXP forc_values, SEXP y0,
    SEXP pieces, SEXP kept_rows, SEXP out_times, SEXP out_forcings,
    SEXP settings, SEXP columns, SEXP states, SEXP threads, SEXP window) {
  const char* caller = "duvrin_ensemble_runs";
  if (TYPEOF(forcing_values) != REALSXP || !Rf_isMatrix(forcing_values)) {
    Rf_error("%s: malformed arguments", caller);
  }
  EnsembleArguments arguments = ensemble_arguments(
      caller, variant, dims, rows, cols, parms, parm_positions, parm_values,
      Rf_ncols(forcing_values), forc_positions, forc_values, y0, columns,
      threads, window);
  RunInputs inputs =
      run_inputs(forcing_times, forcing_values, pieces, kept_rows, out_times,
                 out_forcings, settings, states, arguments.shape.neq);
  const int runs = arguments.shape.runs;
  const int workers = arguments.workers, held = arguments.window;
  const char* problem = nullptr;
  {
    // Scoped so that the work storage is released before an R error.
    auto work =
        std::make_unique<RunWork>(std::move(arguments), std::move(inputs));
    problem = work->prepare();
    if (problem == nullptr) {
      return start_ensemble_job(std::move(work), runs, workers, held);
    }
  }
  Rf_error("%s: %s", caller, problem);
}
