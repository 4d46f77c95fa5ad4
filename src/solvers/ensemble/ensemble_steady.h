// Steady states of many columns at once: each worker thread holds a model
// instance and a Newton solver of its own and solves one run after another,
// as duvrin_newton_steady() solves one: the run's parameters and forcings
// handed over, the solve from its start state, and one more evaluation at
// the state returned for its derivatives and outputs.
//
// duvrin_ensemble_steady(variant, dims, rows, cols, parms, parm_positions,
//   parm_values, forcs, forc_positions, forc_values, y0, time, settings,
//   spinup, columns, threads, window): variant numbered as the model's instance
//   calls, dims = (neq, nout, species, box, runs), rows and cols as for
//   duvrin_newton_workspace(), settings those of duvrin_newton_steady() for
//   each run (one column per run: they follow its light); the shared
//   vectors parms and forcs with the runs' replacements (see
//   ensemble_inputs.h); spinup NULL or list(days, rows, cols, settings): a
//   run that does not meet the criterion from its start is run for `days`
//   with its constant forcings by the run solver (pattern rows and cols,
//   settings as for duvrin_run_solve()) from that start, and solved again
//   from the end of the run, as duvrin_steady() does; columns the 0-based
//   output positions to return; window the runs whose results are held at
//   once. Starts the runs on the threads and returns the job (see
//   ensemble_job.h), whose results for n runs are a list: status (the
//   solver's, or -1 for a run whose work storage ran out), iterations,
//   evaluations, y and derivative (neq x n), outputs (length(columns) x n),
//   spun (the days of spin-up run before the solve returned, 0 for none, -1
//   for a spin-up run that failed), history (for each run the solver's
//   scaled residual before each of its iterations, as
//   duvrin_newton_steady() returns it), update (the solver's scaled Newton
//   update at the last state that met the tolerance), interrupted.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_STEADY_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_STEADY_H_

#include <Rinternals.h>

extern "C" SEXP duvrin_ensemble_steady(SEXP variant, SEXP dims, SEXP rows,
                                       SEXP cols, SEXP parms,
                                       SEXP parm_positions, SEXP parm_values,
                                       SEXP forcs, SEXP forc_positions,
                                       SEXP forc_values, SEXP y0, SEXP time,
                                       SEXP settings, SEXP spinup, SEXP columns,
                                       SEXP threads, SEXP window);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_STEADY_H_
