// Dynamic runs of many columns at once: each worker thread holds a model
// instance and a run solver of its own and integrates one run after another,
// piece by piece as duvrin_run() does (each piece restarts the solver from
// the end of the one before), then evaluates the model at the states of the
// output times for the outputs asked for, as duvrin_model_table() does.
//
// duvrin_ensemble_runs(variant, dims, rows, cols, parms, parm_positions,
//   parm_values, forcing_times, forcing_values, forc_positions, forc_values,
//   y0, pieces, kept_rows, out_times, out_forcings, settings, columns,
//   states, threads, window): dims = (neq, nout, species, box, runs); the
//   shared forcing series (forcing_times, the m x nforc matrix forcing_values)
//   and the forcings at the output times (out_forcings, times x nforc), in each
//   of which a run's replaced forcings are constants; pieces, a list of the
//   solver's times of each piece, and kept_rows, for each piece the 0-based
//   rows of it that are output times; settings as for duvrin_run_solve();
//   columns and states the 0-based output and state positions to return;
//   window the runs whose results are held at once. Starts the runs on the
//   threads and returns the job (see ensemble_job.h), whose results for n
//   runs are a list: status (0 reached, the run solver's status, 6 for states
//   not finite at the end of a piece, -1 for a run whose work storage ran
//   out), reached, steps, jacobians (summed over the pieces), states
//   (length(states) x times x n), outputs (length(columns) x times x n),
//   interrupted.
#ifndef DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_RUNS_H_
#define DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_RUNS_H_

#include <Rinternals.h>

extern "C" SEXP duvrin_ensemble_runs(
    SEXP variant, SEXP dims, SEXP rows, SEXP cols, SEXP parms,
    SEXP parm_positions, SEXP parm_values, SEXP forcing_times,
    SEXP forcing_values, SEXP forc_positions, SEXP forc_values, SEXP y0,
    SEXP pieces, SEXP kept_rows, SEXP out_times, SEXP out_forcings,
    SEXP settings, SEXP columns, SEXP states, SEXP threads, SEXP window);

#endif  // DUVRIN_SOLVERS_ENSEMBLE_ENSEMBLE_RUNS_H_
