# The initial states of an ensemble's runs: one for every run (`y0` as
# duvrin_steady() and duvrin_run() take it), or one per run, a list with an
# element for each row of the table of runs. A map starts each cell from the
# steady state of a neighbouring cell, so that all cells of a site go
# through one ensemble instead of one ensemble per band of water depth.
#
# A per-run list is kept as its distinct elements and the element of each
# run: runs that follow one another with the same start (thousands of cells
# of one band) share one copy in the job, which is sent to every worker and
# written into the checkpoint's key, and it is checked once.

# Whether `y0` gives one start per run rather than one for all.
per_run_starts <- function(y0) {
  is.list(y0) &&
    !inherits(y0, c("duvrin_state", "duvrin_steady", "duvrin_run"))
}

# The starts of a job: `y0` as given, or for a per-run list its distinct
# elements (`y0`) and the element of each run (`y0_run`), each element
# checked as duvrin_steady() and duvrin_run() check their y0. `job` holds
# the runs, their columns and the shared inputs.
ensemble_starts <- function(y0, job, caller) {
  if (!per_run_starts(y0)) return(list(y0 = y0, y0_run = NULL))
  runs <- nrow(job$runs)
  if (length(y0) != runs) {
    stop_duvrin(caller, "'y0' as a list must hold one initial state per ",
                "run (", runs, "); got ", length(y0))
  }
  # Equal neighbours rather than unique(): match() compares lists by their
  # text, not their values.
  element <- integer(runs)
  distinct <- list()
  for (k in seq_len(runs)) {
    if (k == 1 || !identical(y0[[k]], distinct[[length(distinct)]])) {
      distinct[length(distinct) + 1] <- list(y0[[k]])
    }
    element[k] <- length(distinct)
  }
  for (u in seq_along(distinct)) {
    start <- distinct[[u]]
    if (is.null(start)) next
    k <- match(u, element)
    problem <- if (identical(start, "steady")) {
      "y0 = \"steady\" is for every run, not an element of a list"
    } else if (is.list(start) &&
               !inherits(start, c("duvrin_steady", "duvrin_run"))) {
      "a list is no initial state"
    } else {
      # With the shared inputs: a run whose own inputs are refused is
      # reported in its place, and what is checked of a state (its length,
      # finite values in their ranges) does not depend on the inputs.
      tryCatch({
        initial_state(start, job$variant, job$parameters, job$forcings,
                      caller)
        NULL
      }, error = function(e) sub(paste0("^", caller, ": "), "",
                                 conditionMessage(e)))
    }
    if (!is.null(problem)) {
      stop_duvrin(caller, "element ", k, " of 'y0': ", problem)
    }
  }
  list(y0 = distinct, y0_run = element)
}

# The y0 of run k, as duvrin_steady() or duvrin_run() take it.
run_start <- function(job, k) {
  if (is.null(job$y0_run)) job$y0 else job$y0[[job$y0_run[k]]]
}

# Which of the runs `ids` start from the default initial state.
default_starts <- function(job, ids) {
  if (is.null(job$y0_run)) return(rep(is.null(job$y0), length(ids)))
  vapply(job$y0[job$y0_run[ids]], is.null, NA)
}

# The starts of the runs `ids` as a states x runs matrix for the threads:
# `default(ids)` gives those of the runs that start from the default state
# (a vector for all or a matrix), the others are their y0 laid out for the
# variant; the layout of a result of another variant depends on the run's
# inputs, any other on none.
given_starts <- function(job, ids, default) {
  neq <- job$variant$neq
  y <- matrix(0, neq, length(ids))
  from_default <- default_starts(job, ids)
  if (any(from_default)) y[, from_default] <- default(ids[from_default])
  laid_out <- list()
  for (i in which(!from_default)) {
    u <- job$y0_run[ids[i]]
    start <- job$y0[[u]]
    own <- inherits(start, c("duvrin_state", "duvrin_steady", "duvrin_run")) &&
      !same_variant(last_state(start, "duvrin_ensemble")$variant, job$variant)
    key <- as.character(u)
    if (own || is.null(laid_out[[key]])) {
      inputs <- if (own) {
        ensemble_inputs(job, ids[i])
      } else {
        list(parameters = job$parameters, forcings = job$forcings)
      }
      state <- unname(initial_state(start, job$variant, inputs$parameters,
                                    inputs$forcings, "duvrin_ensemble"))
      if (own) {
        y[, i] <- state
        next
      }
      laid_out[[key]] <- state
    }
    y[, i] <- laid_out[[key]]
  }
  y
}
