# Ensembles on threads: the runs that the package's own solvers can do (steady
# states by the Newton solver, runs by the run solver) solved in compiled
# code, many at once, each worker thread with a model instance and a solver of
# its own. The table of runs is checked once; each run's inputs are the shared
# vectors with the run's values in place, set up in compiled code; only the
# requested outputs come back. A run is solved by the same steps as
# duvrin_steady() or duvrin_run() take, so its results are the same bits.
#
# What only R does stays in R, run by run: a run whose inputs a check
# refuses, a steady state not found at the first attempt (the restarts and
# the spin-up), a failed run (for its message), and ensembles that need R for
# every run (grid or list columns, other solvers, `extract` with runs).

# Names whose checks involve other values (cross-parameter conditions, the
# box) or that choose the solver: a row replacing them is checked by the
# constructors of its inputs, as one run of the sequential ensemble is.
kThreadCheckedNames <- c("o2deep", "no3deep", "no2deep", "nh3deep",
                         "odudeep", "po4deep", "dicdeep", "bcdownliquid",
                         "mpbncmin", "mpbncmax", "bwheight", "bwexchrate",
                         "detsettle", "fepsettle", "capsettle", "mpbsettle")

#' Threads of an ensemble
#'
#' The number of threads [duvrin_ensemble()] solves on by
#'   default: the option `DUVRIN.threads`, else the environment variable
#'   `DUVRIN_THREADS`, else the cores this process may use
#'   (`parallel::detectCores()`, bounded by the processor affinity, such as
#'   that of `taskset` or of a Slurm job, by `OMP_THREAD_LIMIT` and
#'   `OMP_NUM_THREADS`, and by 2 under `R CMD check`'s
#'   `_R_CHECK_LIMIT_CORES_`).
#' @return A whole number >= 1.
#' @examples
#' duvrin_threads()
#' @export
duvrin_threads <- function() {
  given <- getOption("DUVRIN.threads")
  if (is.null(given) && nzchar(Sys.getenv("DUVRIN_THREADS"))) {
    given <- suppressWarnings(as.numeric(Sys.getenv("DUVRIN_THREADS")))
  }
  if (!is.null(given)) {
    if (!is.numeric(given) || length(given) != 1 || is.na(given) ||
        given < 1) {
      stop_duvrin("duvrin_threads", "option DUVRIN.threads or DUVRIN_THREADS ",
                  "must be a whole number >= 1; got ", describe_value(given))
    }
    return(as.integer(given))
  }
  cores <- parallel::detectCores()
  if (is.na(cores)) cores <- 1L
  affinity <- tryCatch(parallel::mcaffinity(), error = function(e) NULL)
  limits <- c(cores, length(affinity),
              suppressWarnings(as.numeric(Sys.getenv(c("OMP_THREAD_LIMIT",
                                                       "OMP_NUM_THREADS")))),
              if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) 2)
  limits <- limits[is.finite(limits) & limits >= 1]
  as.integer(max(1, min(limits)))
}

# The storage of one model instance as the model library states it, KiB
# (for the help of duvrin_ensemble()).
instance_kib <- function() {
  format(newton_call("duvrin_instance_bytes") / 1024, digits = 3)
}

# The threads of an ensemble solved in this process: `threads` as given, or
# the default.
ensemble_threads <- function(threads, caller) {
  if (is.null(threads)) return(duvrin_threads())
  check_number(threads, "threads", caller)
  if (threads < 0 || threads != round(threads)) {
    stop_duvrin(caller, "'threads' must be a whole number >= 0; got ",
                format(threads))
  }
  as.integer(threads)
}

# What the threads need of a job, or NULL when its runs need R: the variant's
# number, the replaced positions of the parameter and forcing vectors, the
# shared vectors and settings. Made once per job and process.
thread_plan <- function(job) {
  if (!is.null(job$thread_plan)) return(job$thread_plan)
  key <- "thread plan"
  if (identical(thread_cache$job, job)) return(thread_cache[[key]])
  plan <- tryCatch(make_thread_plan(job), error = function(e) NULL)
  thread_cache$job <- job
  thread_cache[[key]] <- plan
  plan
}

thread_cache <- new.env(parent = emptyenv())

make_thread_plan <- function(job) {
  variant <- job$variant
  roles <- job$columns
  if (any(roles %in% c("grid", kInputObjectColumns)) ||
      !is.null(job$extract) && !is.null(job$times)) {
    return(NULL)
  }
  parameter_names <- names(roles)[roles == "parameter"]
  forcing_names <- names(roles)[roles == "forcing"]
  if ("oduremoterate" %in% parameter_names) return(NULL)
  table <- layout_table("parameters")
  plan <- list(
    variant_number = match(variant$func, variant_table$func) - 1L,
    parameter_names = parameter_names, forcing_names = forcing_names,
    parameter_positions = table$position[match(parameter_names,
                                               table$name)] - 1L,
    forcing_positions = match(forcing_names,
                              layout_table("forcings")$name) - 1L,
    checked = any(c(parameter_names, forcing_names) %in%
                    kThreadCheckedNames),
    parameters = parameter_vector(job$parameters))
  plan <- if (is.null(job$times)) {
    thread_plan_steady(job, plan)
  } else {
    thread_plan_runs(job, plan)
  }
  if (is.null(plan)) return(NULL)
  plan$start <- if (is.null(plan$steady)) thread_start(job, plan)
  plan$values <- thread_value_positions(job)
  plan
}

# The plan's part for steady states: the time, the Newton settings, the
# forcings at that time, the pattern, the spin-up and, for microalgae from
# the default start, the base model's plan; NULL when R must solve them.
thread_plan_steady <- function(job, plan) {
  variant <- job$variant
  solver <- job$solver
  if (!is.null(solver$solver) && solver$solver != "newton") return(NULL)
  time <- if (is.null(solver$times)) 0 else solver$times
  if (!is.null(solver$time)) time <- solver$time
  if (variant$microalgae &&
      any(default_starts(job, seq_len(nrow(job$runs))))) {
    # The default start of duvrin_steady(): the base model's steady state
    # for the same inputs, with its default settings and no spin-up.
    base <- job
    base$y0 <- NULL
    base$y0_run <- NULL
    base$microalgae <- FALSE
    base$variant <- model_variant(FALSE, job$bottom_water, "duvrin_steady")
    base$solver <- list(times = time, spinup = 0)
    base$outputs <- character(0)
    base$profiles <- character(0)
    plan$base_job <- base
    plan$base <- make_thread_plan(base)
    if (is.null(plan$base)) return(NULL)
  }
  settings <- steady_settings("newton", solver[setdiff(
    names(solver), c("times", "time", "jacobian", "solver"))],
    "duvrin_ensemble")
  forcing_now <- forcing_values(job$forcings, time)
  if (!plan$checked) {
    check_box_height(variant, forcing_now[["bwheight"]], "duvrin_steady")
    if (variant$box) {
      check_box_steady(variant, job$parameters, "duvrin_steady")
    }
  }
  plan$time <- time
  plan$settings <- settings
  plan$forcings <- forcing_now
  plan$pattern <- newton_pattern(variant)
  # The spin-up of duvrin_steady() for a run that fails from its start,
  # as its call of duvrin_run() makes it; with the box, R first tries
  # another start.
  if (!variant$box && settings$spinup > 0) {
    pattern <- run_pattern(variant)
    plan$spinup <- list(settings$spinup, pattern$rows, pattern$cols,
                        bdf_settings_vector(bdf_settings(list())))
  }
  plan
}

# The plan's part for runs: the run solver's settings, pieces and forcing
# tables, the pattern and, with y0 = "steady", the plan of the steady
# states; NULL when R must solve them.
thread_plan_runs <- function(job, plan) {
  variant <- job$variant
  solver <- job$solver
  if (identical(job$y0, "steady")) {
    # Each run from its own steady state at the first time, found with
    # the default settings of duvrin_steady().
    steady <- job
    steady$times <- NULL
    steady$y0 <- NULL
    steady$solver <- list(times = job$times[1])
    steady$outputs <- character(0)
    steady$profiles <- character(0)
    plan$steady_job <- steady
    plan$steady <- make_thread_plan(steady)
    if (is.null(plan$steady)) return(NULL)
  }
  dots <- solver[setdiff(names(solver), c("segments", "jacobian",
                                          "solver"))]
  chosen <- run_solver_choice(solver$solver, job$parameters,
                              solver$jacobian, dots, "duvrin_run")
  if (chosen != "bdf") return(NULL)
  times <- job$times
  forcing_matrices(job$forcings, times, "duvrin_run")
  if (!plan$checked) {
    heights <- if ("bwheight" %in% varying_forcings(job$forcings)) {
      job$forcings$series$bwheight
    } else {
      job$forcings$constant[["bwheight"]]
    }
    check_box_height(variant, min(heights), "duvrin_run")
  }
  plan$settings <- bdf_settings_vector(bdf_settings(dots))
  plan$pieces <- run_pieces(times, solver$segments)
  plan$series <- run_forcing_table(job$forcings, times)
  plan$out_forcings <- forcing_table_at(job$forcings, times)
  plan$pattern <- run_pattern(variant)
  plan
}

# Which of the runs `ids` the threads may solve: every replaced value
# finite, in its range and, for a forcing with one, in its plausible range
# (else the run's checks refuse it, with their message, in R); rows
# replacing a name of kThreadCheckedNames pass the constructors' checks
# first.
thread_rows_ok <- function(job, plan, ids) {
  ok <- rep(TRUE, length(ids))
  check_columns <- function(names, layout) {
    ranges <- layout_ranges(layout)
    rows <- match(names, layout_table(layout)$name)
    for (j in seq_along(names)) {
      values <- job$runs[[names[j]]][ids]
      bad <- !is.finite(values)
      bad[outside_range(values, ranges, rep(rows[j], length(values)))] <- TRUE
      if (names[j] %in% names(kPlausibleForcings)) {
        bad <- bad | !physical_ok(values, kPlausibleForcings[[names[j]]])
      }
      ok <<- ok & !bad
    }
  }
  check_columns(plan$parameter_names, "parameters")
  check_columns(plan$forcing_names, "forcings")
  if (plan$checked) {
    for (i in which(ok)) {
      ok[i] <- tryCatch({
        inputs <- ensemble_inputs(job, ids[i])
        thread_checks(job, inputs)
        TRUE
      }, error = function(e) FALSE)
    }
  }
  ok
}

# The checks duvrin_steady() and duvrin_run() make of a run's inputs beyond
# their constructors'.
thread_checks <- function(job, inputs) {
  variant <- job$variant
  if (is.null(job$times)) {
    time <- if (is.null(job$solver$times)) 0 else job$solver$times
    check_box_height(variant, forcing_values(inputs$forcings,
                                             time)[["bwheight"]], "x")
    if (variant$box) check_box_steady(variant, inputs$parameters, "x")
  } else {
    f <- inputs$forcings
    heights <- if ("bwheight" %in% varying_forcings(f)) {
      f$series$bwheight
    } else {
      f$constant[["bwheight"]]
    }
    check_box_height(variant, min(heights), "x")
  }
}

# The values each run replaces, as a runs x names matrix.
replaced_values <- function(job, names, ids) {
  values <- matrix(0, length(ids), length(names))
  for (j in seq_along(names)) values[, j] <- as.double(job$runs[[names[j]]][ids])
  values
}

# The start state of the runs: one for all when it does not depend on the
# values a run replaces (a function of the runs' ids with the attribute
# `shared`), else a function of the runs' ids giving one per run (with the
# attributes `shared_start` and `taking` where the positions taking a
# replaced value make the difference). Positions that merely take a replaced value (the layers of O2 take
# o2bw) are found by trying two values, and set directly; a start that
# depends on a replaced value in any other way is laid out run by run.
thread_start <- function(job, plan) {
  if (!is.null(job$y0_run)) {
    shared <- job
    shared$y0 <- NULL
    shared$y0_run <- NULL
    default <- thread_start(shared, plan)
    return(function(ids) given_starts(job, ids, default))
  }
  variant <- job$variant
  start <- function(parameters, forcings) {
    initial_state(job$y0, variant, parameters, forcings, "duvrin_ensemble")
  }
  shared <- unname(start(job$parameters, job$forcings))
  with_value <- function(name, value) {
    inputs <- list(parameters = job$parameters, forcings = job$forcings)
    if (name %in% plan$parameter_names) {
      inputs$parameters[[name]] <- value
    } else {
      inputs$forcings$constant[[name]] <- value
      series <- inputs$forcings$series
      if (!is.null(series) && name %in% names(series)) {
        series[[name]] <- NULL
        inputs$forcings$series <- if (ncol(series) > 1) series
      }
    }
    unname(start(inputs$parameters, inputs$forcings))
  }
  names <- c(plan$parameter_names, plan$forcing_names)
  taking <- list()
  for (name in names) {
    value <- if (name %in% plan$parameter_names) {
      job$parameters[[name]]
    } else {
      job$forcings$constant[[name]]
    }
    # Two values inside the ranges of most inputs (half the shared value and
    # a little more); one the checks refuse only sends every run through R.
    probes <- 0.5 * value + c(0.125, 0.25)
    first <- with_value(name, probes[1])
    second <- with_value(name, probes[2])
    changed <- which(first != shared | second != shared)
    if (length(changed) == 0) next
    if (!all(first[changed] == probes[1] & second[changed] == probes[2])) {
      return(function(ids) {
        vapply(ids, function(k) {
          inputs <- ensemble_inputs(job, k)
          unname(start(inputs$parameters, inputs$forcings))
        }, shared)
      })
    }
    taking[[name]] <- changed
  }
  if (length(taking) == 0) return(structure(function(ids) shared,
                                            shared = TRUE))
  structure(function(ids) {
    y <- matrix(shared, length(shared), length(ids))
    for (name in names(taking)) {
      y[taking[[name]], ] <- rep(as.double(job$runs[[name]][ids]),
                                 each = length(taking[[name]]))
    }
    y
  }, shared_start = shared, taking = taking)
}

# The start states of the runs `ids` as a compiled job takes them (see
# ensemble_inputs.h): the shared start, the shared start with the states
# that take a replaced value, or one start per run.
thread_start_states <- function(job, plan, ids) {
  taking <- attr(plan$start, "taking")
  if (is.null(taking)) return(plan$start(ids))
  list(attr(plan$start, "shared_start"),
       lapply(taking, function(at) as.integer(at) - 1L),
       replaced_values(job, names(taking), ids))
}

# Where the requested values of a run come from: for each value column of
# the result (scalars, then profiles layer by layer), a 0-based position
# among the outputs or among the states.
thread_value_positions <- function(job) {
  variant <- job$variant
  layout <- output_layout(variant)
  scalar <- layout[layout$length == 1, ]
  output_of <- scalar$position[match(job$outputs, scalar$name)]
  state_of <- rep(NA_integer_, length(job$outputs))
  boxes <- is.na(output_of)
  if (any(boxes)) {
    state_of[boxes] <- box_positions(variant)[match(job$outputs[boxes],
                                                    box_names(variant))]
  }
  for (name in job$profiles) {
    if (name %in% variant$species) {
      output_of <- c(output_of, rep(NA_integer_, kLayers))
      state_of <- c(state_of, state_positions(variant, name)$layers)
    } else {
      row <- layout[layout$name == name, ]
      output_of <- c(output_of, row$position - 1L + seq_len(row$length))
      state_of <- c(state_of, rep(NA_integer_, kLayers))
    }
  }
  names <- c(job$outputs, unlist(lapply(job$profiles, function(name) {
    paste0(name, "[", seq_len(kLayers), "]")
  })))
  list(names = names, output = as.integer(output_of),
       state = as.integer(state_of))
}

# The value matrix of one run (one row per output time) from its outputs at
# the positions `columns` and its states at `states` (both 1-based).
thread_values <- function(plan, outputs, columns, states, positions) {
  v <- plan$values
  values <- matrix(NA_real_, nrow(outputs), length(v$names),
                   dimnames = list(NULL, v$names))
  from_outputs <- !is.na(v$output)
  values[, from_outputs] <- outputs[, match(v$output[from_outputs], columns)]
  values[, !from_outputs] <- states[, match(v$state[!from_outputs], positions)]
  values
}

# A compiled job of the threaded solvers for the runs `ids`, started on
# `threads` threads with a window of `window` runs (see thread_take()): the
# variant, the dims, the solver's pattern, the shared parameters and
# forcings (the arguments `forcings`) with the runs' replacements, then
# `...`.
thread_start_job <- function(name, job, plan, ids, forcings, ..., threads,
                             window = length(ids)) {
  variant <- job$variant
  do.call(newton_call, c(
    list(name, plan$variant_number,
         c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box),
           length(ids)),
         plan$pattern$rows, plan$pattern$cols, plan$parameters,
         plan$parameter_positions,
         replaced_values(job, plan$parameter_names, ids)),
    forcings,
    list(plan$forcing_positions, replaced_values(job, plan$forcing_names,
                                                 ids)),
    list(...), list(as.integer(threads), as.integer(window))))
}

# Start states as the compiled jobs take them: numbers, or the list of
# thread_start_states().
thread_y0 <- function(y0) if (is.list(y0)) y0 else as.double(y0)

# The results of the next `count` runs of a compiled job, waiting for them
# (an interrupt ends the ensemble) or, with wait = FALSE, NULL while they are
# not all done.
thread_take <- function(compiled, count, wait = TRUE) {
  result <- newton_call("duvrin_ensemble_take", compiled, as.integer(count),
                        wait)
  if (isTRUE(result$interrupted)) thread_interrupt()
  result
}

# Stops a compiled job's workers; its results are dropped.
thread_cancel <- function(compiled) {
  newton_call("duvrin_ensemble_cancel", compiled)
  invisible()
}

# The results of all runs of a compiled job started by `start`, which is
# stopped on the way out, also by an interrupt.
thread_collect <- function(start, runs) {
  compiled <- start
  on.exit(thread_cancel(compiled))
  thread_take(compiled, runs)
}

# The steady states of the runs `ids` from the start states y0 (a vector or
# a states x runs matrix): the compiled solver's result and whether each run
# is a steady state (the criterion met, the inventories settled).
thread_solve_steady <- function(job, plan, ids, y0, threads) {
  thread_steady_result(job, plan, ids, thread_collect(
    thread_steady_job(job, plan, ids, y0, threads), length(ids)))
}

# The output positions (1-based) the steady states return: the scalars,
# for the drift of the inventories, and the profiles asked for; all of them
# for `extract` and for a job that asks for whole results (`whole`).
thread_steady_columns <- function(job, plan) {
  variant <- job$variant
  layout <- output_layout(variant)
  scalar_positions <- layout$position[layout$length == 1]
  if (is.null(job$extract) && !isTRUE(job$whole)) {
    sort(unique(c(scalar_positions, stats::na.omit(plan$values$output))))
  } else {
    seq_len(variant$nout)
  }
}

thread_steady_job <- function(job, plan, ids, y0, threads,
                              window = length(ids)) {
  thread_start_job(
    "duvrin_ensemble_steady", job, plan, ids, list(as.double(plan$forcings)),
    thread_y0(y0), as.double(plan$time), thread_newton_settings(job, plan, ids),
    plan$spinup, as.integer(thread_steady_columns(job, plan)) - 1L,
    threads = threads, window = window)
}

# A compiled result of the runs `ids` with the criterion at each state
# returned, as steady_solve() judges it, and whether each is a steady state.
thread_steady_result <- function(job, plan, ids, result) {
  settings <- plan$settings
  residuals <- scaled_residuals(result$derivative, result$y, settings$atol,
                                settings$rtol)
  result$precision <- vapply(seq_along(ids), function(i) max(residuals[, i]),
                             0)
  # As duvrin_steady() judges it: the solver's own convergence (status 0;
  # with the iteration limit reached, or a failed line search, the
  # derivatives can meet the criterion while the Newton update from the
  # state does not), the criterion met and the update within its tolerance.
  converged <- result$status == 0L & result$spun >= 0 &
    is.finite(result$precision) & result$precision <= 1 &
    !is.na(result$update) & result$update <= 1
  steady <- converged
  if (any(converged)) {
    columns <- thread_steady_columns(job, plan)
    steady[converged] <- !thread_drifting(job, plan, ids[converged],
                                          result, which(converged), columns)
  }
  result$steady <- steady
  result$columns <- thread_steady_columns(job, plan)
  result
}

thread_steady <- function(job, plan, ids, threads) {
  y0 <- if (is.null(plan$base)) {
    plan$start(ids)
  } else if (is.null(job$y0_run)) {
    thread_microalgal_starts(job, plan, ids, threads)
  } else {
    given_starts(job, ids, function(from_default) {
      thread_microalgal_starts(job, plan, from_default, threads)
    })
  }
  thread_steady_outcomes(job, plan, ids,
                         thread_solve_steady(job, plan, ids, y0, threads))
}

# The outcomes of the steady states found (NULL for the others, which R
# solves).
thread_steady_outcomes <- function(job, plan, ids, result) {
  outcomes <- vector("list", length(ids))
  states <- seq_len(job$variant$neq)
  for (i in which(result$steady)) {
    outputs <- matrix(result$outputs[, i], nrow = 1)
    y <- matrix(result$y[, i], nrow = 1)
    extracted <- NULL
    if (!is.null(job$extract)) {
      extracted <- thread_extract(job, plan, ids[i], result, i)
      if (identical(extracted, FALSE)) next
    }
    outcomes[[i]] <- list(
      run = as.integer(ids[i]), status = "ok", message = NA_character_,
      counts = c(iterations = result$iterations[i],
                 precision = result$precision[i]),
      values = thread_values(plan, outputs, result$columns, y, states),
      extracted = extracted)
  }
  outcomes
}

# The values of `extract` for run k, from the duvrin_steady() result its
# steady state makes (i, its column of `result`); FALSE when extract fails,
# warns, signals a message or prints, so that R solves the run again and
# reports what it said, as ensemble_run_one() does.
thread_extract <- function(job, plan, k, result, i) {
  steady <- thread_steady_object(job, plan, k, result, i)
  said <- FALSE
  printed <- utils::capture.output(
    extracted <- tryCatch(
      withCallingHandlers(ensemble_extract(job, steady),
        warning = function(w) {
          said <<- TRUE
          invokeRestart("muffleWarning")
        },
        message = function(m) {
          said <<- TRUE
          invokeRestart("muffleMessage")
        }),
      error = function(e) FALSE))
  if (said || length(printed) > 0) FALSE else extracted
}

# The duvrin_steady() result of run k's steady state, column i of a
# compiled result whose outputs are all of them.
thread_steady_object <- function(job, plan, k, result, i) {
  variant <- job$variant
  inputs <- ensemble_inputs(job, k)
  history <- result$history[[i]]
  structure(
    list(y = stats::setNames(result$y[, i], state_names(variant)),
         outputs = stats::setNames(result$outputs[, i],
                                   output_names(variant)),
         derivative = stats::setNames(result$derivative[, i],
                                      state_names(variant)),
         converged = TRUE,
         precision = c(history[-length(history)], result$precision[i]),
         update = result$update[i], iterations = result$iterations[i],
         evaluations = result$evaluations[i], spinup = result$spun[i],
         solver = "newton", variant = variant,
         parameters = inputs$parameters, forcings = inputs$forcings,
         time = plan$time),
    class = "duvrin_steady")
}

# The default starts of microalgal steady states (see microalgal_start()):
# the base model's steady states solved on threads, laid out for the
# microalgal variant; where the base model has none at once, the start R
# finds for that run.
thread_microalgal_starts <- function(job, plan, ids, threads) {
  thread_microalgal_starts_from(job, plan, ids, thread_solve_steady(
    plan$base_job, plan$base, ids, plan$base$start(ids), threads))
}

# The same from the base model's steady states found (`base`, see
# thread_steady_result()).
thread_microalgal_starts_from <- function(job, plan, ids, base) {
  base_job <- plan$base_job
  vapply(seq_along(ids), function(i) {
    inputs <- ensemble_inputs(job, ids[i])
    time <- plan$time
    start <- if (base$steady[i]) {
      found <- structure(list(y = base$y[, i], variant = base_job$variant),
                         class = "duvrin_steady")
      initial_state(found, job$variant, inputs$parameters, inputs$forcings,
                    "duvrin_steady")
    } else {
      microalgal_start(job$variant, inputs$parameters, inputs$forcings, time,
                       "newton", "duvrin_steady")
    }
    unname(start)
  }, numeric(job$variant$neq))
}

# The parameters that element_budgets() reads for these inputs, found by
# computing the budgets once from a parameter set that notes every value
# taken from it.
budget_parameter_reads <- function(variant, parameters, f, y, derivative,
                                   out) {
  read <- new.env(parent = emptyenv())
  noting <- new.env(parent = baseenv())
  for (name in names(parameters)) {
    local({
      noted <- name
      value <- parameters[[name]]
      makeActiveBinding(noted, function() {
        read[[noted]] <- TRUE
        value
      }, noting)
    })
  }
  element_budgets(variant, noting, f, y, derivative, out)
  ls(read)
}

# Whether the inventory of an element still changes at a converged steady
# state (see inventory_drift()), for the runs `ids` at once; the runs are
# taken in groups of equal values of the replaced parameters the budgets
# read (a map replaces the diffusion coefficients in every run, which the
# budgets do not read: one group instead of one per run).
thread_drifting <- function(job, plan, ids, result, at, columns) {
  variant <- job$variant
  state_names <- state_names(variant)
  scalar_names <- scalar_output_names(variant)
  layout <- output_layout(variant)
  scalar_columns <- match(layout$position[layout$length == 1], columns)
  forcing_table <- matrix(plan$forcings, length(ids), length(plan$forcings),
                          byrow = TRUE,
                          dimnames = list(NULL, names(plan$forcings)))
  forcing_table[, plan$forcing_names] <- replaced_values(job,
                                                         plan$forcing_names,
                                                         ids)
  run_inputs <- function(rows, names) {
    parameters <- job$parameters
    for (name in names) parameters[[name]] <- job$runs[[name]][ids[rows[1]]]
    y <- t(result$y[, at[rows], drop = FALSE])
    colnames(y) <- state_names
    outputs <- t(result$outputs[scalar_columns, at[rows], drop = FALSE])
    colnames(outputs) <- scalar_names
    list(variant = variant, p = parameters,
         f = forcing_table[rows, , drop = FALSE], y = y,
         derivative = t(result$derivative[, at[rows], drop = FALSE]),
         out = outputs)
  }
  grouping <- intersect(plan$parameter_names, do.call(
    budget_parameter_reads, unname(run_inputs(1L, plan$parameter_names))))
  groups <- if (length(grouping) == 0) {
    rep(1L, length(ids))
  } else {
    keys <- do.call(paste, as.data.frame(replaced_values(job, grouping, ids)))
    match(keys, unique(keys))
  }
  drifting <- rep(FALSE, length(ids))
  for (g in unique(groups)) {
    rows <- which(groups == g)
    budgets <- do.call(element_budgets, run_inputs(rows, grouping))
    for (b in budgets) {
      largest <- pmax(abs(b$deposition), abs(b$surface_exchange),
                      abs(b$burial), abs(b$reaction_sinks))
      drift <- ifelse(largest > 0, abs(b$change) / largest, 0)
      drifting[rows] <- drifting[rows] | drift > kInventoryDrift
    }
  }
  drifting
}

# The runs `ids`, from the shared start, the runs' own starts or, with
# y0 = "steady", their steady states at the first time.
thread_runs <- function(job, plan, ids, threads) {
  solving <- rep(TRUE, length(ids))
  y0 <- if (is.null(plan$steady)) {
    plan$start(ids)
  } else {
    steady <- plan$steady
    found <- thread_solve_steady(
      plan$steady_job, steady, ids, if (is.null(steady$base)) {
        steady$start(ids)
      } else {
        thread_microalgal_starts(plan$steady_job, steady, ids, threads)
      }, threads)
    # A run whose steady state is not found fails as duvrin_steady() does,
    # in R.
    solving <- found$steady
    found$y[, solving, drop = FALSE]
  }
  if (!any(solving)) return(vector("list", length(ids)))
  outcomes <- vector("list", length(ids))
  outcomes[solving] <- thread_solved_runs(job, plan, ids[solving], y0,
                                          threads)
  outcomes
}

thread_solved_runs <- function(job, plan, ids, y0, threads) {
  thread_run_outcomes(job, plan, ids, thread_collect(
    thread_runs_job(job, plan, ids, y0, threads), length(ids)))
}

# The output and state positions (1-based) the runs return.
thread_run_columns <- function(plan) {
  v <- plan$values
  list(outputs = sort(unique(stats::na.omit(v$output))),
       states = sort(unique(stats::na.omit(v$state))))
}

thread_runs_job <- function(job, plan, ids, y0, threads,
                            window = length(ids)) {
  kept <- thread_run_columns(plan)
  thread_start_job(
    "duvrin_ensemble_runs", job, plan, ids,
    list(plan$series$times, plan$series$values), thread_y0(y0),
    plan$pieces$times, plan$pieces$kept, as.double(job$times),
    matrix(as.double(plan$out_forcings), nrow = length(job$times)),
    plan$settings, as.integer(kept$outputs) - 1L,
    as.integer(kept$states) - 1L, threads = threads, window = window)
}

# The outcomes of the runs that reached their end (NULL for the others,
# which R solves for their message).
thread_run_outcomes <- function(job, plan, ids, result) {
  kept <- thread_run_columns(plan)
  ntimes <- length(job$times)
  outcomes <- vector("list", length(ids))
  state_block <- length(kept$states) * ntimes
  output_block <- length(kept$outputs) * ntimes
  for (i in which(result$status == 0L)) {
    outputs <- matrix(result$outputs[(i - 1) * output_block +
                                       seq_len(output_block)], ntimes)
    y <- matrix(result$states[(i - 1) * state_block + seq_len(state_block)],
                ntimes)
    outcomes[[i]] <- list(
      run = as.integer(ids[i]), status = "ok", message = NA_character_,
      counts = c(steps = result$steps[i], jacobians = result$jacobians[i]),
      values = thread_values(plan, outputs, kept$outputs, y, kept$states),
      extracted = NULL)
  }
  outcomes
}

thread_interrupt <- function() {
  raise_stop_reason()
  stop(structure(class = c("interrupt", "condition"),
                 list(message = "duvrin_ensemble: interrupted", call = NULL)))
}

# The Newton settings of the runs `ids`, one column per run: they follow
# each run's light and adsorption capacity, as duvrin_steady() sets them,
# and are made once for each pair of values that occurs (a sweep often
# shares both; set up before the workers start, this is time they wait).
thread_newton_settings <- function(job, plan, ids) {
  light <- if ("lightsurf" %in% plan$forcing_names) {
    job$runs$lightsurf[ids]
  } else {
    rep(plan$forcings[["lightsurf"]], length(ids))
  }
  padsmax <- if ("padsmax" %in% plan$parameter_names) {
    job$runs$padsmax[ids]
  } else {
    rep(job$parameters$padsmax, length(ids))
  }
  forcing_now <- plan$forcings
  parameters <- job$parameters
  settings_at <- function(lightsurf, capacity) {
    forcing_now[["lightsurf"]] <- lightsurf
    parameters$padsmax <- capacity
    newton_settings(job$variant, parameters, plan$settings, forcing_now)
  }
  capacities <- unique(padsmax)
  pair <- (match(light, unique(light)) - 1) * length(capacities) +
    match(padsmax, capacities)
  first <- which(!duplicated(pair))
  made <- vapply(first, function(k) settings_at(light[k], padsmax[k]),
                 settings_at(light[1], padsmax[1]))
  made[, match(pair, pair[first]), drop = FALSE]
}
