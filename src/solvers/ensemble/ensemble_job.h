// A threaded ensemble running in the background, as R holds it (an external
// pointer): the work of its kind (steady states or runs), which keeps the
// results of one window of runs in slots (run k in slot k % window), and the
// pool of workers. R's thread takes the results from the front, in the
// order of the runs, while the workers go on; the window bounds what is
// held, whatever the number of runs. Its calls (R's thread only):
//
// duvrin_ensemble_take(job, count, wait): the results of the next `count`
//   runs (fewer at the end) as the kind packs them, with interrupted =
//   FALSE; with wait = FALSE NULL while they are not all done; with wait =
//   TRUE it waits, looking for an interrupt every 100 ms, and on one (or an
//   error of the look: a time limit, see r_events.h) stops the job and
//   returns list(interrupted = TRUE).
// duvrin_ensemble_progress(job): c(taken, done, runs): the runs taken, the
//   runs done from the first on, and all runs.
// duvrin_ensemble_cancel(job): stops the workers (a run solver between two
//   steps) and waits for them; the job gives no more results. Also done
//   when R collects the pointer.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_JOB_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_JOB_H_

#include <Rinternals.h>

#include <functional>
#include <memory>

class EnsembleWork {
 public:
  virtual ~EnsembleWork() = default;
  // Solves run `run` on worker `worker` into the results of `slot`; a
  // worker thread, no R.
  virtual void solve(int worker, int run, int slot) = 0;
  // The results of runs first .. first + count - 1 (slot of run k: k %
  // window) as an R list whose last element is `interrupted`;
  // failed(k) says that the work of run k threw. R's thread.
  virtual SEXP pack(int first, int count, int window,
                    const std::function<bool(int)>& failed) = 0;
};

// Starts `work` for `runs` runs on `workers` threads with a window of
// `window` runs; the job as an external pointer.
SEXP start_ensemble_job(std::unique_ptr<EnsembleWork> work, int runs,
                        int workers, int window);

extern "C" {
SEXP duvrin_ensemble_take(SEXP job, SEXP count, SEXP wait);
SEXP duvrin_ensemble_progress(SEXP job);
SEXP duvrin_ensemble_cancel(SEXP job);
}

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_JOB_H_
