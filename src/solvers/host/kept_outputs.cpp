// The model behind kept_model is set by keep_outputs() before each run; deSolve
// calls one model at a time.
#include "solvers/host/kept_outputs.h"

#include <R.h>

#include <chrono>

namespace {

// What the callbacks below need to know of the model. Their signatures have no room for a context,
// so it is kept at file scope.
struct Kept {
  DerivativeRoutine derivs = nullptr;
  InitRoutine initparms = nullptr;
  InitRoutine initforcs = nullptr;
  int nout = 0;
  std::vector<int> positions;
  std::vector<double> all;  // every output of the last evaluation
};

Kept kept;

using Clock = std::chrono::steady_clock;

// A null reporter means that no run is watched.
struct Progress {
  SEXP reporter = nullptr;  // preserved while set
  Clock::duration interval{};
  Clock::time_point next{};
};

Progress progress;

void report_progress(double t) {
  const Clock::time_point now = Clock::now();
  if (now < progress.next) return;
  // Counted from now and not from the time that was due, so a long gap is followed by one call,
  // not by several to catch up.
  progress.next = now + progress.interval;
  SEXP call = PROTECT(Rf_lang2(progress.reporter, Rf_ScalarReal(t)));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
}

}  // namespace

void keep_outputs(DerivativeRoutine derivs, InitRoutine initparms,
                  InitRoutine initforcs, int nout, std::vector<int> positions) {
  kept.derivs = derivs;
  kept.initparms = initparms;
  kept.initforcs = initforcs;
  kept.nout = nout;
  kept.positions = std::move(positions);
  // At least one element, so the model gets a valid pointer even when it has no outputs.
  kept.all.assign(nout > 0 ? nout : 1, 0.0);
}

void watch_progress(SEXP reporter, double interval) {
  if (progress.reporter != nullptr) R_ReleaseObject(progress.reporter);
  progress.reporter = nullptr;
  if (reporter == R_NilValue) return;
  R_PreserveObject(reporter);
  progress.reporter = reporter;
  progress.interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(interval));
  // The first report comes after one full interval, not at once.
  progress.next = Clock::now() + progress.interval;
}

void watched_time(double t) {
  if (progress.reporter != nullptr) report_progress(t);
}

extern "C" {

void kept_model(int* neq, double* t, double* y, double* ydot, double* yout,
                int* ip) {
  if (kept.derivs == nullptr) Rf_error("kept_model: no model set");
  // ip[0] is the room in yout, checked before anything is written there.
  if (ip[0] < static_cast<int>(kept.positions.size())) {
    Rf_error("kept_model: room for %d outputs, %d kept", ip[0],
             static_cast<int>(kept.positions.size()));
  }
  // The caller's ip counts only the kept outputs, so the model gets one of its own that matches
  // the full-length kept.all.
  int full[3] = {kept.nout, kept.nout, 3};
  kept.derivs(neq, t, y, ydot, kept.all.data(), full);
  for (std::size_t k = 0; k < kept.positions.size(); ++k) {
    yout[k] = kept.all[kept.positions[k]];
  }
  watched_time(*t);
}

void kept_init(FillRoutine fill) { kept.initparms(fill); }

void kept_initforc(FillRoutine fill) { kept.initforcs(fill); }

}  // extern "C"
