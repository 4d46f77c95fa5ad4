/*
 * Ties a piece of work to a worker pool and lets R collect the results in run order through an
 * external pointer. start_ensemble_job() hands the job to that pointer and sets the pool going.
 * Each take tests or awaits the front runs, packs their slots and releases them, which lets the
 * workers reuse the slots. After a stop, takes yield just the interrupted list.
 */
#include "solvers/ensemble/ensemble_job.h"

#include <R.h>

#include <algorithm>
#include <chrono>

#include "solvers/ensemble/ensemble_inputs.h"
#include "solvers/ensemble/ensemble_pool.h"
#include "solvers/r/r_events.h"

namespace {

struct EnsembleJob {
  std::unique_ptr<EnsembleWork> work;
  int runs, window, taken = 0;
  // Declared after the work: its workers stop before the work goes.
  std::unique_ptr<ColumnPool> pool;
};

// Deleting the job joins its workers, so this can wait for runs under way; the cleared pointer
// makes job_of() refuse later calls.
void finalise_job(SEXP pointer) {
  delete static_cast<EnsembleJob*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

EnsembleJob& job_of(SEXP pointer) {
  auto* job = TYPEOF(pointer) == EXTPTRSXP
                  ? static_cast<EnsembleJob*>(R_ExternalPtrAddr(pointer))
                  : nullptr;
  if (job == nullptr || job->pool == nullptr) {
    Rf_error("not a running threaded ensemble");
  }
  return *job;
}

SEXP interrupted_list() {
  const char* names[] = {"interrupted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarLogical(TRUE));
  UNPROTECT(1);
  return out;
}

}  // namespace

SEXP start_ensemble_job(std::unique_ptr<EnsembleWork> work, int runs,
                        int workers, int window) {
  auto job = std::make_unique<EnsembleJob>();
  job->runs = runs;
  job->window = std::max(1, std::min(window, runs));
  job->work = std::move(work);
  EnsembleWork* solving = job->work.get();
  const int slots = job->window;
  SEXP pointer = PROTECT(R_MakeExternalPtr(job.get(), R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, finalise_job, TRUE);
  EnsembleJob* held = job.release();
  // Made last, as workers start solving inside the constructor and need the work in place. With 4
  // slots run 6 reuses slot 2, which the pool allows once run 2 is released.
  held->pool = std::make_unique<ColumnPool>(
      runs, std::max(1, std::min(workers, runs)), slots,
      [solving, slots](int worker, int run) {
        solving->solve(worker, run, run % slots);
      });
  UNPROTECT(1);
  return pointer;
}

extern "C" SEXP duvrin_ensemble_take(SEXP pointer, SEXP count, SEXP wait) {
  EnsembleJob& job = job_of(pointer);
  const int asked = Rf_asInteger(count);
  if (asked == NA_INTEGER || asked < 1) Rf_error("malformed count of runs");
  // Capped at the window, since workers go no further until a release and a longer wait would
  // never end. With 10 runs, window 4 and 8 taken, a count of 5 gives target 10, so 2 runs.
  const int target =
      std::min(job.runs, job.taken + std::min(asked, job.window));
  if (job.pool->stopped()) return interrupted_list();
  if (!Rf_asLogical(wait)) {
    if (job.pool->finished() < target) return R_NilValue;
  } else {
    while (!job.pool->wait_for(target, std::chrono::milliseconds(100))) {
      if (!r_allows_going_on()) {
        job.pool->stop();
        return interrupted_list();
      }
    }
  }
  ColumnPool* pool = job.pool.get();
  SEXP out = job.work->pack(job.taken, target - job.taken, job.window,
                            [pool](int k) { return pool->failed(k); });
  job.taken = target;
  // Only after packing: from here on workers may overwrite these slots.
  pool->release(target);
  return out;
}

extern "C" SEXP duvrin_ensemble_progress(SEXP pointer) {
  EnsembleJob& job = job_of(pointer);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, 3));
  INTEGER(out)[0] = job.taken;
  INTEGER(out)[1] = job.pool->finished();
  INTEGER(out)[2] = job.runs;
  UNPROTECT(1);
  return out;
}

extern "C" SEXP duvrin_ensemble_cancel(SEXP pointer) {
  if (TYPEOF(pointer) == EXTPTRSXP) {
    auto* job = static_cast<EnsembleJob*>(R_ExternalPtrAddr(pointer));
    if (job != nullptr && job->pool != nullptr) job->pool->stop();
  }
  return R_NilValue;
}
