# Ensembles: the same site solved for every row of a table of inputs
# (parameter sweeps, Monte Carlo samples, scenarios), sequentially or on the
# worker processes of a `parallel` cluster or of the future framework.
#
# The compiled model keeps all of its storage in globals, so one R process
# serves one simulation at a time; scale comes from processes. Every run
# starts from the same initial state and inputs that depend only on its row,
# so a run gives the same bits in whichever process it is solved, and the
# ensemble's results do not depend on the number of workers.
#
# Runs are handed out in batches; after each batch the results are written to
# the checkpoint directory (one RDS file per batch) and progress is reported.
# A later call with the same checkpoint directory and the same ensemble reads
# the finished runs and solves only the missing ones.

# Columns of the result that a table of runs must not use for inputs.
kEnsembleReserved <- c("run", "time", "status", "message", "iterations",
                       "precision", "steps", "jacobians")

# Per-row replacements of the whole parameter or forcing set.
kEnsembleObjectColumns <- c("parameters", "forcings")

#' Ensemble of steady states or dynamic runs
#'
#' Solves one model variant for every row of `runs`, either to steady state
#' (`times = NULL`) or over `times`, and returns the requested outputs of all
#' runs as one data frame. A run that fails (inputs rejected by the checks of
#' [duvrin_parameters()] and [duvrin_forcings()], a solver error, a steady
#' state not reached) is reported in the `status` and `message` columns with
#' the solver's diagnostics; it never stops the ensemble and is never dropped.
#'
#' Columns of `runs`:
#' \describe{
#'   \item{numeric columns}{named after a scalar parameter (`nh3adsorp`,
#'     `ksoxico2`), a forcing (`cflux`, `o2bw`, `rfdet`) or an argument of
#'     [duvrin_grid()] (`porosity_surface`, `mixed_layer`). Each replaces that value of `parameters` or
#'     `forcings` for the run; a forcing given here replaces a time series of
#'     that forcing by the constant; grid columns rebuild the ten grid
#'     profiles with [duvrin_grid()] (other grid arguments at its defaults).}
#'   \item{list columns `parameters`, `forcings`}{a whole
#'     [duvrin_parameters()] or [duvrin_forcings()] set per run (for example
#'     a scenario's time series), to which the numeric columns then apply.}
#'   \item{character, factor and logical columns}{labels such as a scenario
#'     name, carried into the result.}
#' }
#'
#' Parallel execution: `cl = NULL` solves in this R process; a number starts
#' that many local worker processes (`parallel::makePSOCKcluster`, given this
#' session's library paths) and stops them at the end; a cluster made by the
#' user (`parallel::makePSOCKcluster(c("host1", "host2", ...))` across
#' machines, `parallel::makeForkCluster(n)` on one machine) is used as it is
#' and left running. Each worker loads DUVRIN itself and so has its own
#' compiled storage. With `engine = "future"` the runs go through
#' `future.apply::future_lapply()` on whatever `future::plan()` is set
#' (multisession, cluster, or a batch scheduler through future.batchtools).
#'
#' @param runs a data frame with one row per run, see Details.
#' @param parameters,forcings the inputs shared by all runs, as made by
#'   [duvrin_parameters()] and [duvrin_forcings()].
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @param times `NULL` for steady states, or the output times of dynamic
#'   runs, days.
#' @param y0 the initial state (or steady-state guess) of every run, as in
#'   [duvrin_steady()] and [duvrin_run()]; for dynamic runs also `"steady"`:
#'   each run starts from its own steady state at `times[1]` (found with the
#'   default settings of [duvrin_steady()]).
#' @param outputs names of the scalar outputs to return, among the columns of
#'   [duvrin_scalars()]; `NULL` for all of them.
#' @param profiles names of species or profile outputs (as for
#'   [duvrin_profile()]) to return, as columns `name[1]` to `name[100]` (layer
#'   1 at the surface).
#' @param extract `NULL`, or a function of a run's result (a
#'   [duvrin_steady()] or [duvrin_run()] object) that returns a named list or
#'   vector of numbers, each of length 1 or the number of output times;
#'   they become further columns, e.g.
#'   `function(x) c(o2pen = duvrin_penetration(x))`.
#' @param ... solver settings passed to [duvrin_steady()] or [duvrin_run()],
#'   such as `maxiter`, `rtol`, `segments`, and `time` (the time at which a
#'   steady state takes the forcings).
#' @param cl `NULL`, a number of local workers, or a `parallel` cluster.
#' @param engine `"parallel"` (R's parallel package, with `cl`) or
#'   `"future"` (the future framework; needs the package future.apply).
#' @param chunk_size number of runs handed to a worker at a time.
#' @param batch_size number of runs between two checkpoints and progress
#'   reports. `NULL` (the default) starts with two chunks per worker and
#'   then sizes each batch from the time the runs took so far, so that a
#'   batch takes about `batch_seconds`: every batch ends with a wait for its
#'   slowest chunk, which costs little in a batch of many chunks.
#' @param checkpoint `NULL`, or a directory where the results of each batch
#'   are written as they finish. Calling again with the same directory and
#'   the same ensemble solves only the runs not finished yet; a directory
#'   that holds another ensemble is an error.
#' @param progress `TRUE` to print a line with the runs done, the failures
#'   and the estimated time left (after the first batch, then at most every
#'   `progress_every` seconds, and at the end), `FALSE` for silence, or a
#'   function called after every batch with a list of `done`, `total`,
#'   `failed`, `elapsed`, `remaining` (seconds, estimated) and `runs` (the
#'   ids just finished).
#' @param progress_every seconds between two printed progress lines.
#' @param batch_seconds the duration aimed at for a batch when `batch_size`
#'   is `NULL`, seconds.
#' @return A data frame with one row per run (per run and output time for
#'   dynamic runs), in the order of `runs`: `run` (the row of `runs`), the
#'   columns of `runs` other than list columns, `time`, `status` (`"ok"`,
#'   `"not converged"` or `"error"`), `message` (`NA` for a clean run; else
#'   the error, the precision reached, the solver's printed diagnostics and
#'   warnings), the solver's counts (`iterations` and `precision` for steady
#'   states, `steps` and `jacobians` for dynamic runs), the scalar outputs,
#'   the profile columns and the columns of `extract`. Outputs of failed runs
#'   are `NA`.
#' @examples
#' runs <- data.frame(rfdet = c(0.03, 0.05, 0.08), o2bw = c(250, 250, 100))
#' ens <- duvrin_ensemble(runs, outputs = c("o2flux", "dicflux"),
#'                        progress = FALSE)
#' ens[, c("run", "rfdet", "o2bw", "status", "o2flux", "dicflux")]
#' \dontrun{
#' cl <- parallel::makePSOCKcluster(8)
#' ens <- duvrin_ensemble(runs, cl = cl, checkpoint = "sweep-results")
#' parallel::stopCluster(cl)
#' }
#' @export
duvrin_ensemble <- function(runs, parameters = duvrin_parameters(),
                            forcings = duvrin_forcings(), microalgae = FALSE,
                            bottom_water = "prescribed", times = NULL,
                            y0 = NULL, outputs = NULL,
                            profiles = character(0), extract = NULL, ...,
                            cl = NULL, engine = "parallel", chunk_size = 1,
                            batch_size = NULL, checkpoint = NULL,
                            progress = TRUE, progress_every = 10,
                            batch_seconds = 10) {
  caller <- "duvrin_ensemble"
  check_dots(list(...), kPassedOn[[if (is.null(times)) "ensemble_steady" else
                                     "ensemble_run"]], caller)
  job <- ensemble_job(runs, parameters, forcings, microalgae, bottom_water,
                      times, y0, outputs, profiles, extract, list(...),
                      caller)
  check_choice(engine, "engine", c("parallel", "future"), caller)
  check_count(chunk_size, "chunk_size", caller)
  if (!is.null(batch_size)) check_count(batch_size, "batch_size", caller)
  if (!is.function(progress)) check_flag(progress, "progress", caller)
  check_number(progress_every, "progress_every", caller)
  check_number(batch_seconds, "batch_seconds", caller)

  finished <- list()
  if (!is.null(checkpoint)) {
    finished <- checkpoint_open(checkpoint, job, caller)
  }
  ids <- setdiff(seq_len(nrow(job$runs)),
                 vapply(finished, function(r) r$run, 0L))

  executor <- ensemble_executor(engine, if (length(ids) > 0) cl, job,
                                length(ids), caller)
  on.exit(executor$close(), add = TRUE)
  round <- as.integer(executor$workers * chunk_size)
  size <- if (is.null(batch_size)) 2L * round else as.integer(batch_size)

  reporter <- progress_reporter(progress, progress_every, nrow(job$runs),
                                finished, caller)
  position <- 0L
  while (position < length(ids)) {
    batch <- ids[position + seq_len(min(size, length(ids) - position))]
    chunks <- unname(split(batch, ceiling(seq_along(batch) / chunk_size)))
    start <- proc.time()[["elapsed"]]
    results <- unlist(executor$map(chunks), recursive = FALSE)
    seconds <- proc.time()[["elapsed"]] - start
    if (!is.null(checkpoint)) checkpoint_write(checkpoint, results)
    finished <- c(finished, results)
    position <- position + length(batch)
    reporter(results)
    if (is.null(batch_size)) {
      size <- next_batch_size(size, seconds, batch_seconds, round)
    }
  }
  reporter(NULL)
  ensemble_table(job, finished)
}

# The size of the next batch: as many rounds of chunks (one per worker) as
# fill the aimed duration at the pace of the last batch, growing at most
# fourfold from one batch to the next.
next_batch_size <- function(size, seconds, aimed, round) {
  fitting <- if (seconds > 0) size * aimed / seconds else Inf
  rounds <- floor(min(fitting, 4 * size) / round)
  as.integer(max(1, rounds) * round)
}

check_count <- function(value, name, caller) {
  check_number(value, name, caller)
  if (value < 1 || value != round(value)) {
    stop_duvrin(caller, "'", name, "' must be a whole number >= 1; got ",
                format(value))
  }
  invisible(value)
}

# Everything a worker needs to solve any run of the table, checked once.
ensemble_job <- function(runs, parameters, forcings, microalgae, bottom_water,
                         times, y0, outputs, profiles, extract, solver,
                         caller) {
  variant <- model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  if (!is.data.frame(runs) || nrow(runs) == 0) {
    stop_duvrin(caller, "'runs' must be a data frame with at least one row; ",
                "got ", describe_value(runs))
  }
  columns <- ensemble_columns(runs, caller)
  if (!is.null(times)) check_times(times, caller)
  if (identical(y0, "steady") && is.null(times)) {
    stop_duvrin(caller, "y0 = \"steady\" is for dynamic runs (give 'times')")
  }
  scalar_names <- ensemble_scalar_names(variant)
  if (is.null(outputs)) outputs <- scalar_names
  if (!is.character(outputs)) {
    stop_duvrin(caller, "'outputs' must be names of scalar outputs; got ",
                describe_value(outputs))
  }
  unknown <- setdiff(outputs, scalar_names)
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no scalar output named '", unknown[1], "' in the ",
                variant_label(variant))
  }
  if (!is.character(profiles)) {
    stop_duvrin(caller, "'profiles' must be names of species or profile ",
                "outputs; got ", describe_value(profiles))
  }
  unknown <- setdiff(profiles, c(variant$species,
                                 profile_output_names(variant)))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no species or profile output named '", unknown[1],
                "' in the ", variant_label(variant))
  }
  if (!is.null(extract) && !is.function(extract)) {
    stop_duvrin(caller, "'extract' must be NULL or a function; got ",
                describe_value(extract))
  }
  if (is.null(names(solver)) && length(solver) > 0 ||
      any(names(solver) == "")) {
    stop_duvrin(caller, "solver settings in '...' must be named")
  }
  list(runs = runs, columns = columns, parameters = parameters,
       forcings = forcings, microalgae = microalgae,
       bottom_water = bottom_water, variant = variant, times = times,
       y0 = y0, outputs = outputs, profiles = profiles, extract = extract,
       solver = solver,
       out_times = if (is.null(times)) {
         if (is.null(solver$time)) 0 else solver$time
       } else {
         times
       })
}

# Scalar outputs of a variant as duvrin_scalars() names them.
ensemble_scalar_names <- function(variant) {
  c(scalar_output_names(variant),
    if (variant$box) box_names(variant))
}

# The role of each column of the table of runs.
ensemble_columns <- function(runs, caller) {
  table <- layout_table("parameters")
  scalar_parameters <- table$name[table$length == 1]
  forcing_names <- layout_table("forcings")$name
  grid_names <- names(formals(duvrin_grid))
  role <- vapply(names(runs), function(name) {
    column <- runs[[name]]
    if (name %in% kEnsembleReserved) {
      stop_duvrin(caller, "'runs' must not have a column '", name,
                  "' (a column of the result)")
    }
    if (name %in% kEnsembleObjectColumns) {
      if (!is.list(column)) {
        stop_duvrin(caller, "column '", name, "' of 'runs' must be a list ",
                    "of duvrin_", name, "() sets")
      }
      return(name)
    }
    if (is.character(column) || is.factor(column) || is.logical(column)) {
      return("label")
    }
    if (!is.numeric(column)) {
      stop_duvrin(caller, "column '", name, "' of 'runs' must be numeric ",
                  "(an input) or character, factor or logical (a label); ",
                  "got ", describe_value(column))
    }
    if (name %in% scalar_parameters) return("parameter")
    if (name %in% forcing_names) return("forcing")
    if (name %in% grid_names) return("grid")
    if (name %in% table$name) {
      stop_duvrin(caller, "column '", name, "' of 'runs' is a profile; ",
                  "vary it through the arguments of duvrin_grid() or a ",
                  "'parameters' list column")
    }
    stop_duvrin(caller, "column '", name, "' of 'runs' is neither a ",
                "parameter, a forcing nor an argument of duvrin_grid()")
  }, "")
  role
}

# The parameters and forcings of one run: the shared sets (or the row's own
# sets) with the row's values in place. Every value goes through the checks
# of the constructors, so that a rejected value fails this run only.
ensemble_inputs <- function(job, k) {
  row <- job$runs[k, , drop = FALSE]
  role <- job$columns
  pick <- function(kind) {
    names <- names(role)[role == kind]
    stats::setNames(lapply(names, function(n) row[[n]]), names)
  }
  parameters <- if ("parameters" %in% role) {
    row$parameters[[1]]
  } else {
    job$parameters
  }
  forcings <- if ("forcings" %in% role) row$forcings[[1]] else job$forcings
  inputs <- list(parameters = parameters, forcings = forcings)
  override_inputs(inputs, c(pick("parameter"), pick("forcing"),
                            pick("grid")))
}

# Shared sets with single values replaced by name: scalar parameters,
# forcings (a constant replaces a series) and grid arguments (they rebuild the
# grid profiles).
override_inputs <- function(inputs, values) {
  parameters <- inputs$parameters
  forcings <- inputs$forcings
  check_parameters(parameters, "duvrin_parameters")
  check_forcings(forcings, "duvrin_forcings")
  table <- layout_table("parameters")
  forcing_names <- layout_table("forcings")$name
  grid_names <- intersect(names(values), names(formals(duvrin_grid)))
  if (length(grid_names) > 0) {
    grid <- do.call(duvrin_grid, values[grid_names])
    parameters[profile_parameter_names()] <- grid[profile_parameter_names()]
  }
  for (name in intersect(names(values), table$name)) {
    parameters[[name]] <- values[[name]]
  }
  parameters <- check_parameters(parameters, "duvrin_parameters")
  changed <- intersect(names(values), forcing_names)
  if (length(changed) > 0) {
    constant <- forcings$constant
    constant[changed] <- unlist(values[changed])
    series <- forcings$series
    if (!is.null(series)) {
      series <- series[, setdiff(names(series), changed), drop = FALSE]
      if (ncol(series) == 1) series <- NULL
    }
    varying <- setdiff(names(series), "time")
    forcings <- do.call(duvrin_forcings, c(
      as.list(constant[setdiff(names(constant), varying)]),
      list(series = series)))
  }
  list(parameters = parameters, forcings = forcings)
}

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
    result <- do.call(duvrin_steady, c(common, list(y0 = job$y0,
                                                    check = FALSE),
                                       job$solver))
    counts <- ensemble_counts("steady", result)
    if (!result$converged) {
      return(list(status = "not converged", counts = counts,
                  text = paste0("no steady state: precision ",
                                format(counts[["precision"]], digits = 3),
                                " after ", counts[["iterations"]],
                                " iterations")))
    }
  } else {
    y0 <- job$y0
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
  scalars <- duvrin_scalars(result)
  values <- as.matrix(scalars[, job$outputs, drop = FALSE])
  rownames(values) <- NULL
  for (name in job$profiles) {
    profile <- t(unclass(duvrin_profile(result, name)))
    dimnames(profile) <- list(NULL, paste0(name, "[", seq_len(kLayers), "]"))
    values <- cbind(values, profile)
  }
  values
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

ensemble_chunk <- function(ids, job) {
  lapply(ids, function(k) ensemble_run_one(job, k))
}

# The job as it sits in a worker process, sent once per ensemble.
worker_state <- new.env(parent = emptyenv())

ensemble_set_job <- function(job) {
  worker_state$job <- job
  invisible(TRUE)
}

ensemble_worker_chunk <- function(ids) {
  ensemble_chunk(ids, worker_state$job)
}

# How the chunks of a batch are solved: `map` takes a list of chunks (run
# ids) and returns their outcomes in the same order; `close` releases what
# was set up.
ensemble_executor <- function(engine, cl, job, nruns, caller) {
  if (engine == "future") {
    if (!is.null(cl)) {
      stop_duvrin(caller, "with engine = \"future\" the workers come from ",
                  "future::plan(); leave 'cl' NULL")
    }
    if (!requireNamespace("future.apply", quietly = TRUE)) {
      stop_duvrin(caller, "engine = \"future\" needs the package ",
                  "future.apply; install it or use engine = \"parallel\"")
    }
    return(list(
      workers = max(1L, as.integer(future::nbrOfWorkers())),
      map = function(chunks) {
        future.apply::future_lapply(chunks, ensemble_chunk, job = job,
                                    future.packages = "DUVRIN")
      },
      close = function() invisible()))
  }
  if (is.null(cl)) {
    return(list(workers = 1L,
                map = function(chunks) lapply(chunks, ensemble_chunk,
                                              job = job),
                close = function() invisible()))
  }
  own <- !inherits(cl, "cluster")
  if (own) {
    check_count(cl, "cl", caller)
    cl <- parallel::makePSOCKcluster(min(as.integer(cl), max(1L, nruns)))
    parallel::clusterCall(cl, set_library_paths, .libPaths())
  }
  close_cluster <- function() {
    if (own) parallel::stopCluster(cl)
  }
  ready <- tryCatch(parallel::clusterCall(cl, duvrin_version_on_worker),
                    error = function(e) {
                      close_cluster()
                      stop_duvrin(caller, "the cluster's workers do not ",
                                  "answer: ", conditionMessage(e))
                    })
  missing <- which(vapply(ready, is.na, NA))
  if (length(missing) > 0) {
    close_cluster()
    stop_duvrin(caller, "DUVRIN cannot be loaded on worker ", missing[1],
                " of the cluster; install it there or set its library path ",
                "with parallel::clusterEvalQ(cl, .libPaths(\"<path>\"))")
  }
  mine <- as.character(utils::packageVersion("DUVRIN"))
  if (any(unlist(ready) != mine)) {
    close_cluster()
    stop_duvrin(caller, "the workers run DUVRIN ",
                paste(unique(unlist(ready)), collapse = ", "),
                ", this session ", mine, "; results would not be comparable")
  }
  parallel::clusterCall(cl, ensemble_set_job, job)
  list(workers = length(cl),
       map = function(chunks) {
         parallel::clusterApplyLB(cl, chunks, ensemble_worker_chunk)
       },
       close = function() {
         if (own) {
           parallel::stopCluster(cl)
         } else {
           try(parallel::clusterCall(cl, ensemble_set_job, NULL),
               silent = TRUE)
         }
       })
}

# Run in a fresh worker before DUVRIN is loaded there, so they live in the
# base environment rather than in the package's namespace.
set_library_paths <- local(function(paths) {
  .libPaths(paths)
  invisible(TRUE)
}, envir = baseenv())

# The package is attached, not only loaded, so that functions of the user
# such as `extract` find its exported functions on the workers too.
duvrin_version_on_worker <- local(function() {
  attached <- tryCatch(
    suppressPackageStartupMessages(library("DUVRIN", character.only = TRUE,
                                           logical.return = TRUE)),
    error = function(e) FALSE)
  if (!isTRUE(attached)) return(NA_character_)
  as.character(utils::packageVersion("DUVRIN"))
}, envir = baseenv())

# A progress reporter: called with the outcomes of each batch, and with NULL
# at the end.
progress_reporter <- function(progress, every, total, finished, caller) {
  start <- proc.time()[["elapsed"]]
  done <- length(finished)
  failed <- sum(vapply(finished, function(r) r$status != "ok", NA))
  resumed <- done
  last_line <- -Inf
  shown <- -1
  function(results) {
    if (!is.null(results)) {
      done <<- done + length(results)
      failed <<- failed + sum(vapply(results, function(r) r$status != "ok",
                                     NA))
    }
    elapsed <- proc.time()[["elapsed"]] - start
    solved <- done - resumed
    remaining <- if (solved > 0) elapsed / solved * (total - done) else NA
    if (is.function(progress)) {
      if (!is.null(results)) {
        progress(list(done = done, total = total, failed = failed,
                      elapsed = elapsed, remaining = remaining,
                      runs = vapply(results, function(r) r$run, 0L)))
      }
      return(invisible())
    }
    if (!progress) return(invisible())
    first <- is.infinite(last_line)
    if (!is.null(results) && !first && elapsed - last_line < every) {
      return(invisible())
    }
    if (is.null(results) && shown == done) return(invisible())
    last_line <<- elapsed
    shown <<- done
    message(sprintf(
      "%s: %d of %d runs done (%d%%), %d failed, %s elapsed%s", caller,
      done, total, round(100 * done / total), failed, format_seconds(elapsed),
      if (done < total && is.finite(remaining)) {
        paste0(", about ", format_seconds(remaining), " left")
      } else {
        ""
      }))
  }
}

format_seconds <- function(seconds) {
  if (seconds < 120) return(sprintf("%.1f s", seconds))
  if (seconds < 7200) return(sprintf("%.1f min", seconds / 60))
  sprintf("%.1f h", seconds / 3600)
}

# What identifies an ensemble in its checkpoint directory: every input of the
# results, with the extractor as source text.
checkpoint_key <- function(job) {
  key <- job[setdiff(names(job), c("extract", "variant"))]
  key$extract <- if (is.null(job$extract)) NULL else
    deparse(utils::removeSource(job$extract))
  key
}

checkpoint_open <- function(directory, job, caller) {
  if (!is.character(directory) || length(directory) != 1) {
    stop_duvrin(caller, "'checkpoint' must be a directory name; got ",
                describe_value(directory))
  }
  key_file <- file.path(directory, "ensemble.rds")
  key <- checkpoint_key(job)
  if (!dir.exists(directory)) {
    dir.create(directory, recursive = TRUE)
  }
  if (!file.exists(key_file)) {
    if (length(checkpoint_files(directory)) > 0) {
      stop_duvrin(caller, "checkpoint directory '", directory, "' holds ",
                  "results but no ensemble.rds")
    }
    save_atomically(key, key_file)
    return(list())
  }
  if (!identical(readRDS(key_file), key)) {
    stop_duvrin(caller, "checkpoint directory '", directory, "' holds the ",
                "results of another ensemble (other runs, inputs or ",
                "settings); give a new directory or delete it")
  }
  finished <- unlist(lapply(checkpoint_files(directory), readRDS),
                     recursive = FALSE)
  ids <- vapply(finished, function(r) r$run, 0L)
  finished[!duplicated(ids)]
}

checkpoint_files <- function(directory) {
  sort(list.files(directory, pattern = "^batch-[0-9]+-[0-9]+\\.rds$",
                  full.names = TRUE))
}

checkpoint_write <- function(directory, results) {
  ids <- vapply(results, function(r) r$run, 0L)
  file <- file.path(directory, sprintf("batch-%08d-%08d.rds", min(ids),
                                       max(ids)))
  save_atomically(results, file)
}

# Written under a temporary name and renamed, so that an interruption never
# leaves a partial file under the final name.
save_atomically <- function(object, file) {
  partial <- paste0(file, ".partial")
  saveRDS(object, partial)
  file.rename(partial, file)
}

# The outcomes of all runs as one data frame in the order of the table.
ensemble_table <- function(job, finished) {
  ids <- vapply(finished, function(r) r$run, 0L)
  finished <- finished[order(ids)]
  ids <- sort(ids)
  n <- length(job$out_times)
  each <- rep(seq_along(ids), each = n)
  labels <- job$runs[, !job$columns %in% kEnsembleObjectColumns,
                     drop = FALSE]
  frame <- data.frame(run = ids[each], check.names = FALSE)
  frame <- cbind(frame, labels[ids[each], , drop = FALSE])
  frame$time <- rep(job$out_times, length(ids))
  frame$status <- vapply(finished, function(r) r$status, "")[each]
  frame$message <- vapply(finished, function(r) r$message, "")[each]
  counts <- do.call(rbind, lapply(finished, function(r) r$counts))
  for (name in colnames(counts)) frame[[name]] <- counts[each, name]

  value_names <- c(job$outputs, unlist(lapply(job$profiles, function(name) {
    paste0(name, "[", seq_len(kLayers), "]")
  })))
  missing <- matrix(NA_real_, n, length(value_names),
                    dimnames = list(NULL, value_names))
  values <- do.call(rbind, lapply(finished, function(r) {
    if (is.null(r$values)) missing else r$values
  }))
  frame <- cbind(frame, as.data.frame(values, optional = TRUE))

  extracted_names <- unique(unlist(lapply(finished, function(r) {
    names(r$extracted)
  })))
  for (name in extracted_names) {
    frame[[name]] <- unlist(lapply(finished, function(r) {
      value <- r$extracted[[name]]
      if (is.null(value)) rep(NA_real_, n) else value
    }))
  }
  rownames(frame) <- NULL
  frame
}
