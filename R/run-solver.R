# The package's run solver: the numerical differentiation formulas with
# quasi-constant step size in the compiled library duvrinsolvers (method in
# ?duvrin_run), a host of the model library like deSolve. Its Newton matrix
# is the layer-interleaved block-tridiagonal one of the steady-state solver,
# with the box as its border; work storage is kept per variant for the
# session.

kRunSolvers <- c("bdf", "lsodes")

# Arguments of duvrin_run() that only lsodes takes.
kLsodesOnly <- c("verbose", "tcrit", "lrw", "liw", "nnz", "events")

kRunStatus <- c(
  "reached",
  "the step limit (maxsteps) was reached",
  "the step size fell below hmin or the rounding of the time",
  "the derivatives at the initial state are not finite",
  "the iteration matrix is singular",
  "interrupted")

# The solver of a run: the package's own unless the user asks for lsodes or
# for what only lsodes offers (a Jacobian pattern, its own arguments), and
# except with remote ODU oxidation, whose coupling of every layer to the O2
# of the whole column the block-tridiagonal matrix leaves out.
run_solver_choice <- function(solver, parameters, jacobian, dots, caller) {
  lsodes_only <- intersect(names(dots), kLsodesOnly)
  if (is.null(solver)) {
    solver <- if (!is.null(jacobian) || length(lsodes_only) > 0 ||
                  parameters$oduremoterate > 0) "lsodes" else "bdf"
  }
  check_choice(solver, "solver", kRunSolvers, caller)
  if (solver == "bdf") {
    given <- c(if (!is.null(jacobian)) "jacobian", lsodes_only)
    if (length(given) > 0) {
      stop_duvrin(caller, "'", given[1], "' is an argument of solver = ",
                  "\"lsodes\"; solver = \"bdf\" does not take it")
    }
    for (name in intersect(names(dots), c("rtol", "atol", "maxsteps",
                                          "hmin", "hini", "maxord"))) {
      check_number(dots[[name]], name, caller)
    }
    hmax <- dots$hmax
    if (!is.null(hmax) && (!is.numeric(hmax) || length(hmax) != 1 ||
                           is.na(hmax) || hmax <= 0)) {
      stop_duvrin(caller, "'hmax' must be a single positive number; got ",
                  describe_value(hmax))
    }
  }
  solver
}

# The local pattern of the run solver, as 0-based rows and columns: each box
# value depending on the surface layer only (the reduced pattern without the
# light from the layers above).
run_pattern <- function(variant) {
  key <- paste("run pattern", variant$func)
  if (is.null(newton_cache[[key]])) {
    pattern <- jacobian_pattern(variant, remote = FALSE, light = FALSE,
                                box_totals = FALSE)
    newton_cache[[key]] <- list(rows = pattern[, "row"] - 1L,
                                cols = pattern[, "col"] - 1L)
  }
  newton_cache[[key]]
}

# The work storage of a variant: its pattern, grouped for differences, on a
# model instance of its own.
run_workspace <- function(variant) {
  key <- paste("run", variant$func)
  if (is.null(newton_cache[[key]])) {
    pattern <- run_pattern(variant)
    newton_cache[[key]] <- do.call(newton_call, c(
      list("duvrin_run_workspace"), model_routines(variant),
      list(c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
           pattern$rows, pattern$cols)))
  }
  newton_cache[[key]]
}

# The forcings as the solver interpolates them: every forcing at the times
# of the series (or at the two ends of the run when none varies).
run_forcing_table <- function(forcings, times) {
  at <- if (length(varying_forcings(forcings)) > 0) {
    forcings$series$time
  } else {
    range(times)
  }
  list(times = as.double(at),
       values = matrix(as.double(forcing_table_at(forcings, at)),
                       nrow = length(at)))
}

# Settings of the run solver beyond those of solver_settings("run"):
# hmin and hini 0 (none), maxord the highest order.
kBdfSettings <- list(hmin = 0, hini = 0, maxord = 5)

# The run solver's settings with the user's `dots` in place, and as the
# named vector duvrin_run_solve() takes.
bdf_settings <- function(dots) {
  merge_settings(c(solver_settings("run"), kBdfSettings), dots)
}

bdf_settings_vector <- function(settings) {
  vapply(list(rtol = settings$rtol, atol = settings$atol,
              maxsteps = settings$maxsteps, hmax = settings$hmax,
              hmin = settings$hmin, hini = settings$hini,
              maxord = settings$maxord), as.double, numeric(1))
}

# One piece of a run: the states at `times` (a times x states matrix) and
# the solver's counts.
bdf_piece <- function(variant, parameters, forcing_table, y, times,
                      settings) {
  newton_call(
    "duvrin_run_solve", run_workspace(variant), as.double(y),
    as.double(times), as.double(parameter_vector(parameters)),
    forcing_table$times, forcing_table$values, bdf_settings_vector(settings))
}
