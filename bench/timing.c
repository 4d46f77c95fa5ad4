/* A timing wrapper around DUVRIN's registered routines, for bench/whole_runs.R.
 * deSolve and rootSolve call timed_model, timed_init and timed_initforc in
 * this library; each forwards to the DUVRIN routine set by timed_target, and
 * timed_model adds the wall time of every call to a total. What is measured
 * is the time spent inside the library's derivative routine per call (two
 * clock readings around it), summed over every call the solver makes:
 * Jacobian columns, Newton iterations and output evaluations alike. */
#include <R.h>
#include <Rinternals.h>
#include <time.h>

typedef void (*Model)(int *, double *, double *, double *, double *, int *);
typedef void (*Fill)(int *, double *);
typedef void (*Init)(Fill);

static Model model;
static Init init;
static Init initforc;
static double seconds;
static double calls;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static DL_FUNC address(SEXP symbol) {
  return (DL_FUNC)R_ExternalPtrAddrFn(symbol);
}

/* Routine addresses from getNativeSymbolInfo(...)$address. */
SEXP timed_target(SEXP m, SEXP i, SEXP f) {
  model = (Model)address(m);
  init = (Init)address(i);
  initforc = (Init)address(f);
  seconds = 0.0;
  calls = 0.0;
  return R_NilValue;
}

/* Calls and seconds inside the model since the last timed_target. */
SEXP timed_report(void) {
  SEXP out = PROTECT(allocVector(REALSXP, 2));
  REAL(out)[0] = calls;
  REAL(out)[1] = seconds;
  UNPROTECT(1);
  return out;
}

void timed_init(Fill fill) { init(fill); }

void timed_initforc(Fill fill) { initforc(fill); }

void timed_model(int *neq, double *t, double *y, double *ydot, double *yout,
                 int *ip) {
  double start = now();
  model(neq, t, y, ydot, yout, ip);
  seconds += now() - start;
  calls += 1.0;
}
