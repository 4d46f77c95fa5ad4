/*
 * Solves many runs for their steady state on several threads, with one model and solver set per
 * worker and one result slot for each run held. The entry point copies the R arguments into a work
 * object, prepares it and gives it to the job. For a run, solve() loads its inputs into the
 * worker's model, tries the solver from the start state and, if that fails and a spin-up is set,
 * integrates for a while and tries once more. pack() turns slots into R vectors. The shared inputs
 * are const; what changes lives in the worker's and slot's own entries, so prepare() must size
 * both vectors first.
 */
#include "solvers/ensemble/ensemble_steady.h"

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
#include "solvers/steady/steady_solver.h"

namespace {

// A spin-up towards the steady state: days of run, the run solver's pattern
// and settings.
struct Spinup {
  double days = 0.0;
  std::vector<int> rows, cols;
  RunSettings settings;
};

// NULL gives days = 0, which make_worker() takes as no spin-up. Otherwise the list's order is
// fixed: days, rows, cols, settings.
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
  // The pattern is copied out of R's memory, so that the workers can read it without touching R
  // objects on their threads.
  s.rows.assign(INTEGER(rows), INTEGER(rows) + XLENGTH(rows));
  s.cols.assign(INTEGER(cols), INTEGER(cols) + XLENGTH(cols));
  s.settings = run_settings(settings, "duvrin_ensemble_steady");
  return s;
}

// What one thread owns. `spinup` stays null when no spin-up is set, and solve() tests that before
// a second attempt; `start` is the state a solve begins from.
struct SteadyWorker {
  bool made = false;
  // Declared ahead of the solvers, so it is destroyed after them.
  std::unique_ptr<ModelHost> host;
  std::unique_ptr<SteadySolver> solver;
  std::unique_ptr<RunSolver> spinup;
  std::vector<double> parms, forcs, start, ends;
};

// The results of one run.
struct SteadySlot {
  // `status` holds a SteadyStatus value or kColumnFailed.
  int status, iterations;
  double evaluations, spun, update;
  std::vector<double> y, derivative, outputs, history;
};

class SteadyWork : public EnsembleWork {
 public:
  SteadyWork(EnsembleArguments arguments, std::vector<double> forcs, double t,
             std::vector<SteadySettings> options, Spinup spin)
      : a_(std::move(arguments)),
        forcs_(std::move(forcs)),
        t_(t),
        options_(std::move(options)),
        spin_(std::move(spin)) {}

  // The workers and the slots; nullptr, or the reason why not.
  const char* prepare();
  void solve(int worker, int run, int slot) override;
  SEXP pack(int first, int count, int window,
            const std::function<bool(int)>& failed) override;

 private:
  const char* make_worker(SteadyWorker& w);
  bool attempt(SteadyWorker& w, int run, SteadySlot& s, const double* from);
  bool spin_up(SteadyWorker& w, SteadySlot& s);

  const EnsembleArguments a_;
  const std::vector<double> forcs_;
  const double t_;
  // Indexed by run, not by worker or slot.
  const std::vector<SteadySettings> options_;
  const Spinup spin_;
  std::vector<SteadyWorker> pool_;
  // Run r uses slot r % window, so a slot's results have to be packed before a later run takes it
  // over.
  std::vector<SteadySlot> slots_;
};

// The first worker is made here, where a problem can still be told; the
// others make themselves on their own threads before their first run, and
// each slot is sized by its first run (made here one after another, they
// held up the start of the threads by about 1.5 ms a worker).
const char* SteadyWork::prepare() {
  pool_.resize(a_.workers);
  // With fewer runs than the window no more slots are needed: for 10 runs and a window of 64, r %
  // 64 stays below 10.
  slots_.resize(std::min(a_.window, a_.shape.runs));
  return make_worker(pool_[0]);
}

const char* SteadyWork::make_worker(SteadyWorker& w) {
  const int neq = a_.shape.neq;
  const char* problem = make_solver(a_.calls, a_.variant, a_.shape, a_.rows,
                                    a_.cols, w.host, w.solver);
  // Without days to run, the second solver is not built and w.spinup stays null.
  if (problem == nullptr && spin_.days > 0.0) {
    problem = make_solver(a_.calls, a_.variant, a_.shape, spin_.rows,
                          spin_.cols, w.host, w.spinup);
    // Two output times for each state: the start and the end of the spin-up.
    w.ends.resize(2 * static_cast<std::size_t>(neq));
  }
  if (problem != nullptr) return problem;
  // These copies also give the vectors their lengths, which solve() relies on when it copies into
  // them without resizing.
  w.parms = a_.parms;
  w.forcs = forcs_;
  w.start.resize(neq);
  // Set last, so a worker whose making broke off halfway is made again at its next run.
  w.made = true;
  return nullptr;
}

// One solve from `from`, with the derivatives and outputs at the state it
// returns; true when that state meets the criterion (the solver converged:
// it checks the criterion at every iterate).
bool SteadyWork::attempt(SteadyWorker& w, int run, SteadySlot& s,
                         const double* from) {
  // s.y must already have neq elements; the solver then replaces the start state in it by its
  // result.
  std::copy(from, from + a_.shape.neq, s.y.begin());
  const SteadyResult result = w.solver->solve(t_, s.y.data(), options_[run]);
  // solve() reads the host's outputs after this, so no other evaluation may come between, or they
  // would belong to another state.
  w.host->derivatives(t_, s.y.data(), s.derivative.data());
  // A second attempt overwrites the first one's figures, so after a spin-up the slot's counts and
  // history tell of the second solve alone.
  s.iterations = result.iterations;
  s.evaluations = static_cast<double>(result.evaluations);
  s.history = result.precision;
  s.update = result.update;
  s.status = static_cast<int>(result.status);
  return result.status == SteadyStatus::kConverged;
}

// The run from the worker's start with the constant forcings, its end left
// as the new start; false when it fails or its end is not finite.
bool SteadyWork::spin_up(SteadyWorker& w, SteadySlot& s) {
  const int nforcs = static_cast<int>(forcs_.size());
  std::vector<double> series(2 * static_cast<std::size_t>(nforcs));
  // Each forcing has its two values side by side, the same at both times: forcings a and b give a,
  // a, b, b.
  for (int j = 0; j < nforcs; ++j) {
    series[2 * j] = series[2 * j + 1] = w.forcs[j];
  }
  ForcingSeries constant({t_, t_ + spin_.days}, std::move(series), nforcs);
  const double times[] = {t_, t_ + spin_.days};
  const RunResult run = w.spinup->integrate(
      w.start.data(), times, 2, &constant, w.host->forcing_storage(nforcs),
      spin_.settings, ensemble_going, w.ends.data());
  bool finite = run.status == RunStatus::kReached;
  for (int i = 0; finite && i < a_.shape.neq; ++i) {
    // The two times of a state are adjacent and the end is the second, so state 3 is read from
    // ends[7]. A value that is not finite stops the loop with `start` partly overwritten; solve()
    // then gives up on the run, and `start` is filled anew for the next.
    w.start[i] = w.ends[1 + 2 * static_cast<std::size_t>(i)];
    finite = std::isfinite(w.start[i]);
  }
  s.spun = finite ? spin_.days : -1.0;
  return finite;
}

// Runs on a worker's thread. It writes only to its own worker's and slot's entries, which keeps
// the threads apart without a lock.
void SteadyWork::solve(int worker, int run, int slot) {
  SteadySlot& s = slots_[slot];
  s.y.resize(a_.shape.neq);
  s.derivative.resize(a_.shape.neq);
  s.outputs.resize(a_.columns.size());
  SteadyWorker& w = pool_[worker];
  // The first worker's inputs made it: the others fail only for memory.
  if (!w.made && make_worker(w) != nullptr) throw std::bad_alloc();
  // Set before the steps that can end the run early, so that status, counts and outputs are not
  // those of the slot's previous run. If the model refuses the inputs, kColumnFailed stands.
  s.status = kColumnFailed;
  s.iterations = 0;
  s.evaluations = 0.0;
  s.spun = 0.0;
  s.update = NA_REAL;
  s.history.clear();
  std::fill(s.outputs.begin(), s.outputs.end(), NA_REAL);
  // The worker's last run left its replacements in these vectors, so the shared values are
  // restored before this run's are applied.
  std::copy(a_.parms.begin(), a_.parms.end(), w.parms.begin());
  std::copy(forcs_.begin(), forcs_.end(), w.forcs.begin());
  a_.parm_runs.apply(run, w.parms.data());
  a_.forc_runs.apply(run, w.forcs.data());
  if (!w.host->initialise(w.parms.data(), static_cast<int>(w.parms.size()),
                          w.forcs.data(), static_cast<int>(w.forcs.size()))) {
    return;
  }
  a_.starts.fill(run, w.start.data());
  if (!attempt(w, run, s, w.start.data()) && w.spinup != nullptr) {
    // After a failed spin-up the slot keeps the state and status of the first attempt, while its
    // outputs stay NA.
    if (!spin_up(w, s)) return;
    // The return value is not needed here: the status is in the slot, and outputs are copied
    // whether or not the solve converged.
    attempt(w, run, s, w.start.data());
  }
  const std::vector<double>& all = w.host->outputs();
  for (std::size_t j = 0; j < a_.columns.size(); ++j) {
    s.outputs[j] = all[a_.columns[j]];
  }
}

SEXP SteadyWork::pack(int first, int count, int window,
                      const std::function<bool(int)>& failed) {
  const int neq = a_.shape.neq;
  const int nkept = static_cast<int>(a_.columns.size());
  const char* names[] = {
      "status",  "iterations", "evaluations", "y",      "derivative",
      "outputs", "spun",       "history",     "update", "interrupted",
      ""};
  // Each vector is stored in this protected list as soon as it is allocated, so one PROTECT covers
  // them all.
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP status = SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, count));
  SEXP iterations = SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, count));
  SEXP evaluations = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, count));
  SEXP y = SET_VECTOR_ELT(out, 3, Rf_allocMatrix(REALSXP, neq, count));
  SEXP derivative = SET_VECTOR_ELT(out, 4, Rf_allocMatrix(REALSXP, neq, count));
  SEXP outputs = SET_VECTOR_ELT(out, 5, Rf_allocMatrix(REALSXP, nkept, count));
  SEXP spun = SET_VECTOR_ELT(out, 6, Rf_allocVector(REALSXP, count));
  SEXP history = SET_VECTOR_ELT(out, 7, Rf_allocVector(VECSXP, count));
  SEXP update = SET_VECTOR_ELT(out, 8, Rf_allocVector(REALSXP, count));
  SET_VECTOR_ELT(out, 9, Rf_ScalarLogical(FALSE));
  for (int i = 0; i < count; ++i) {
    // The slots are used as a ring: with first = 6, count = 4 and window = 8 the runs come from
    // slots 6, 7, 0 and 1.
    const SteadySlot& s = slots_[(first + i) % window];
    const bool threw = failed(first + i);
    // A run that threw may have left any status in its slot, so it is marked as failed here.
    INTEGER(status)[i] = threw ? kColumnFailed : s.status;
    INTEGER(iterations)[i] = s.iterations;
    REAL(evaluations)[i] = s.evaluations;
    REAL(spun)[i] = s.spun;
    REAL(update)[i] = s.update;
    // Run i fills column i, which begins at element i * neq; the cast makes the product in size_t
    // rather than int.
    std::copy(s.y.begin(), s.y.end(),
              REAL(y) + static_cast<std::size_t>(i) * neq);
    std::copy(s.derivative.begin(), s.derivative.end(),
              REAL(derivative) + static_cast<std::size_t>(i) * neq);
    std::copy(s.outputs.begin(), s.outputs.end(),
              REAL(outputs) + static_cast<std::size_t>(i) * nkept);
    // The lengths differ between runs, hence a list of vectors and not a matrix.
    SEXP h =
        SET_VECTOR_ELT(history, i, Rf_allocVector(REALSXP, s.history.size()));
    std::copy(s.history.begin(), s.history.end(), REAL(h));
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP duvrin_ensemble_steady(SEXP variant, SEXP dims, SEXP rows,
                                       SEXP cols, SEXP parms,
                                       SEXP parm_positions, SEXP parm_values,
                                       SEXP forcs, SEXP forc_positions,
                                       SEXP forc_values, SEXP y0, SEXP time,
                                       SEXP settings, SEXP spinup, SEXP columns,
                                       SEXP threads, SEXP window) {
  const char* caller = "duvrin_ensemble_steady";
  if (TYPEOF(forcs) != REALSXP) {
    Rf_error("%s: malformed arguments", caller);
  }
  EnsembleArguments arguments = ensemble_arguments(
      caller, variant, dims, rows, cols, parms, parm_positions, parm_values,
      static_cast<int>(XLENGTH(forcs)), forc_positions, forc_values, y0,
      columns, threads, window);
  const int runs = arguments.shape.runs;
  std::vector<SteadySettings> options =
      steady_settings_by_run(settings, runs, caller);
  // Read out now, because `arguments` is moved into the work below.
  const int workers = arguments.workers, held = arguments.window;
  const char* problem = nullptr;
  {
    // Scoped so that the work storage is released before an R error.
    auto work = std::make_unique<SteadyWork>(
        std::move(arguments), doubles(forcs), Rf_asReal(time),
        std::move(options), spinup_of(spinup));
    // Must precede the start of the job, as solve() indexes the vectors sized here.
    problem = work->prepare();
    if (problem == nullptr) {
      // Ownership of the work passes to the job.
      return start_ensemble_job(std::move(work), runs, workers, held);
    }
  }
  // The work is gone by now, so prepare() must return a message that is not stored inside it.
  Rf_error("%s: %s", caller, problem);
}
