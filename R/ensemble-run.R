# One run of an ensemble: its inputs, its solve and its outcome (the status,
# the message, the solver's counts, the requested outputs), all of it from
# the job and the run's row alone, so that it gives the same bits in any
# process.

# Solves one run and returns its outcome: the run id, the status, the
# message, the solver's counts, the output matrix (one row per output time)
# and the extracted values. Everything the solvers print or warn is caught
# here, so that it reaches the result even from a worker whose console is
# not seen.
ensemble_run_one <- function(job, k) {
  warnings <- character(0)
  outcome <- NULL
  printed <- utils::capture.output(
    outcome <- tryCatch(
      withCallingHandlers(ensemble_solve(job, k),
        warning = function(w) {
          warnings <<- c(warnings, conditionMessage(w))
          invokeRestart("muffleWarning")
        },
        message = function(m) invokeRestart("muffleMessage")),
      error = function(e) list(status = "error", text = conditionMessage(e)))
  )
  printed <- trimws(printed[nzchar(trimws(printed))])
  notes <- c(outcome$text,
             if (length(printed) > 0) {
               paste0("solver output: ", paste(printed, collapse = " "))
             },
             if (length(warnings) > 0) {
               paste0("warnings: ", paste(unique(warnings), collapse = "; "))
             })
  kind <- if (is.null(job$times)) "steady" else "run"
  counts <- if (is.null(outcome$counts)) {
    ensemble_counts(kind, NULL)
  } else {
    outcome$counts
  }
  ok <- outcome$status == "ok"
  list(run = as.integer(k), status = outcome$status,
       message = if (length(notes) > 0) paste(notes, collapse = "; ") else
         NA_character_,
       counts = counts,
       values = if (ok) outcome$values else NULL,
       extracted = if (ok) outcome$extracted else NULL)
}

ensemble_solve <- function(job, k) {
  inputs <- ensemble_inputs(job, k)
  common <- list(parameters = inputs$parameters, forcings = inputs$forcings,
                 microalgae = job$microalgae,
                 bottom_water = job$bottom_water)
  if (is.null(job$times)) {
    result <- do.call(duvrin_steady, c(common,
                                       list(y0 = run_start(job, k),
                                            check = FALSE),
                                       job$solver))
    counts <- ensemble_counts("steady", result)
    if (!result$converged) {
      return(list(status = "not converged", counts = counts,
                  text = paste0("no steady state: precision ",
                                format(counts[["precision"]], digits = 3),
                                " after ", counts[["iterations"]],
                                " iterations: ", result$failure)))
    }
  } else {
    y0 <- run_start(job, k)
    if (identical(y0, "steady")) {
      y0 <- do.call(duvrin_steady, c(common, list(times = job$times[1])))
    }
    result <- do.call(duvrin_run, c(list(times = job$times, y0 = y0),
                                    common, job$solver))
    counts <- ensemble_counts("run", result)
  }
  list(status = "ok", counts = counts, values = ensemble_values(job, result),
       extracted = ensemble_extract(job, result))
}

# The solver's counts: iterations and final precision of a steady state,
# steps and Jacobians of a run.
ensemble_counts <- function(kind, result) {
  if (kind == "steady") {
    if (is.null(result)) return(c(iterations = NA_real_, precision = NA_real_))
    c(iterations = result$iterations,
      precision = utils::tail(result$precision, 1))
  } else {
    if (is.null(result)) return(c(steps = NA_real_, jacobians = NA_real_))
    c(steps = sum(vapply(result$diagnostics, function(d) d$steps, 0)),
      jacobians = sum(vapply(result$diagnostics, function(d) d$jacobians, 0)))
  }
}

# The requested scalars and profiles, one row per output time.
ensemble_values <- function(job, result) {
  values <- if (inherits(result, "duvrin_steady")) {
    steady_scalars(result, job$outputs)
  } else {
    as.matrix(duvrin_scalars(result)[, job$outputs, drop = FALSE])
  }
  rownames(values) <- NULL
  for (name in job$profiles) {
    profile <- t(unclass(duvrin_profile(result, name)))
    dimnames(profile) <- list(NULL, paste0(name, "[", seq_len(kLayers), "]"))
    values <- cbind(values, profile)
  }
  values
}

# The named scalars of a steady state as duvrin_scalars() gives them (scalar
# outputs and box values), as a one-row matrix, without its data frame.
steady_scalars <- function(result, names) {
  variant <- result$variant
  layout <- output_layout(variant)
  scalars <- layout$length == 1
  values <- result_output_columns(result, layout$position[scalars])
  colnames(values) <- layout$name[scalars]
  if (variant$box) {
    boxes <- result_state_columns(result, box_positions(variant))
    colnames(boxes) <- box_names(variant)
    values <- cbind(values, boxes)
  }
  values[, names, drop = FALSE]
}

ensemble_extract <- function(job, result) {
  if (is.null(job$extract)) return(NULL)
  extracted <- as.list(job$extract(result))
  n <- length(job$out_times)
  if (is.null(names(extracted)) || any(names(extracted) == "")) {
    stop("'extract' must return named values")
  }
  lapply(extracted, function(value) {
    if (!is.numeric(value) || !length(value) %in% c(1, n)) {
      stop("every value of 'extract' must be numeric of length 1 or ", n)
    }
    rep_len(as.numeric(value), n)
  })
}

# The runs of one chunk, in a worker process or batch job: on the threads of
# that process where the package's solvers can do them (see
# ensemble-threads.R), each of the others by itself.
ensemble_chunk <- function(ids, job) {
  threads <- if (is.null(job$threads)) duvrin_threads() else job$threads
  ensemble_chunk_threaded(job, ids, threads)
}

# The outcome of a run whose worker or batch job ended before returning it:
# reported as an error, and never written to a checkpoint, so that a later
# call solves it again.
ensemble_lost <- function(job, k, text) {
  kind <- if (is.null(job$times)) "steady" else "run"
  list(run = as.integer(k), status = "error", message = text,
       counts = ensemble_counts(kind, NULL), values = NULL, extracted = NULL,
       lost = TRUE)
}
