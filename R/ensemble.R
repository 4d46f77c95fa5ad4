# Ensembles: the same site solved for every row of a table of inputs
# (parameter sweeps, Monte Carlo samples, scenarios), sequentially, on the
# worker processes of a `parallel` cluster or of the future framework, or as
# jobs of a batch scheduler through batchtools.
#
# The registered routines keep the model's storage in globals, so through
# them one R process serves one simulation at a time; the package's own
# solvers run on model instances instead, many at once on threads of one
# process (ensemble-threads.R), and processes add scale beyond one machine.
# Every run starts from the same initial state and inputs that depend only on
# its row, so a run gives the same bits in whichever process or thread it is
# solved, and the ensemble's results do not depend on the engine or the
# number of workers or threads.
#
# This file holds the interface, the checks of the job and the result table.
# The roles of the columns and the per-run inputs are in ensemble-overrides.R
# (shared with calibration), one run's solve in ensemble-run.R, the engines in
# ensemble-executors.R, ensemble-threads.R and ensemble-batchtools.R, and the
# checkpoints and progress lines in files of their own.

# Columns of the result that a table of runs must not use for inputs.
kEnsembleReserved <- c("run", "time", "status", "message", "iterations",
                       "precision", "steps", "jacobians")

#' Ensemble of steady states or dynamic runs
#'
#' Solves one model variant for every row of `runs`, either to steady state
#' (`times` `NULL` or one time) or over `times`, and returns the requested
#' outputs of all runs as one data frame. A run that fails (inputs rejected
#' by the checks of [duvrin_parameters()] and [duvrin_forcings()], a solver
#' error, a steady state not reached, a worker or batch job that died) is
#' reported in the `status` and `message` columns with the solver's
#' diagnostics; it never stops the ensemble and is never dropped.
#'
#' Columns of `runs`:
#' \describe{
#'   \item{input columns}{named after a scalar parameter (`nh3adsorp`,
#'     `ksoxico2`), a forcing (`cflux`, `o2bw`, `rfdet`) or an argument of
#'     [duvrin_grid()] (`porosity_surface`, `mixed_layer`, `tortuosity`).
#'     Each replaces that value of `parameters` or `forcings` for the run; a
#'     forcing given here replaces a time series of that forcing by the
#'     constant; grid columns rebuild the ten grid profiles with
#'     [duvrin_grid()] (other grid arguments at its defaults). They hold
#'     numbers (`tortuosity`: `TRUE` or `FALSE`); text or factors that read
#'     as numbers, as `read.csv()` may give, are converted, and any other
#'     value is an error naming the column and the row.}
#'   \item{list columns `parameters`, `forcings`}{a whole
#'     [duvrin_parameters()] or [duvrin_forcings()] set per run (for example
#'     a scenario's time series), to which the numeric columns then apply.}
#'   \item{character, factor and logical columns}{with any other name:
#'     labels such as a scenario name, carried into the result.}
#' }
#' Every column name appears once.
#'
#' Engines:
#' \describe{
#'   \item{`"parallel"`}{`cl = NULL` solves in this R process; a number
#'     starts that many local worker processes (`parallel::makePSOCKcluster`
#'     on a free port, given this session's library paths) and stops them at
#'     the end; a cluster made by the user
#'     (`parallel::makePSOCKcluster(c("host1", "host2", ...))` across
#'     machines, `parallel::makeForkCluster(n)` on one machine) is used as it
#'     is and left running. A worker that dies costs the runs it was solving
#'     (reported as errors); the other workers go on.}
#'   \item{`"future"`}{each chunk of runs is one future of whatever
#'     `future::plan()` is set: multisession, cluster, or a batch scheduler
#'     through future.batchtools (one job per chunk, the chunks sized from
#'     the cost of a run as with `"batchtools"`). A future that fails costs
#'     its chunk's runs only.}
#'   \item{`"batchtools"`}{the runs are submitted in chunks, one scheduler
#'     job per chunk, all at once, to the scheduler of `cl` (cluster
#'     functions such as `batchtools::makeClusterFunctionsSlurm(template)`,
#'     or `NULL` for those of batchtools' configuration file) with
#'     `resources`. Each job writes every run's result into the checkpoint
#'     (or, without one, a temporary folder of the working directory,
#'     removed at the end), which the cluster's nodes must see, as soon as
#'     it is solved: a job that is cancelled, killed or out of time costs
#'     only the runs it had not finished, and the warning names the jobs
#'     out of time with the walltime that would have done. Calling again
#'     with the same checkpoint, after any fault or a lost session, waits
#'     for the jobs still queued or running, submits only the runs no job
#'     holds and never solves a finished run again.
#'     `system.file("batchtools", "slurm.tmpl", package = "DUVRIN")` is a
#'     Slurm template with the resources `ncpus`, `memory` (MB), `walltime`
#'     (seconds; Slurm counts whole minutes, rounding up) and `partition`.}
#' }
#' Each worker or job loads DUVRIN itself (from this session's library
#' paths) and so has its own compiled storage.
#'
#' @section Threads:
#' What the package's own solvers can do (steady states by the Newton solver
#' with its spin-up, runs by the run solver, `solver = "bdf"`) is solved in
#' compiled code on `threads` threads of one process: each thread holds a
#' model instance (the model's storage of its own,
#' `r instance_kib()` KiB as the model library states it) and a solver, and
#' takes one run after another. The table of runs is checked once, each run's
#' parameter and forcing vectors are the shared ones with the run's values in
#' place, and only the requested outputs come back; the results are the bits
#' of the same runs solved one after another (`threads = 0`), whatever the
#' number of threads. Runs that need R go through [duvrin_steady()] or
#' [duvrin_run()] in place, one at a time: those whose inputs the checks
#' refuse, steady states not found after the spin-up (for their message),
#' with the box those not found from their start, failed runs, and every run
#' of an ensemble with grid or list columns, `oduremoterate` among the
#' columns, another solver, or `extract` with dynamic runs (`extract` of a
#' steady state is called in R with the [duvrin_steady()] result the threads
#' found; one that warns or fails has its run solved again in R). With
#' `y0 = "steady"` the steady states are found on the threads first. An interrupt (Ctrl-C) stops every thread within a
#' second; the batches finished so far are delivered (and checkpointed).
#'
#' Memory: a thread holds its instance, its solver's work storage (about
#' 1 MB with the base model and 2 MB with dynamic microalgae, measured) and
#' for runs the states of one piece (8 bytes per state value and solver time
#' of the longest piece: 5 MB for a year of daily times of the microalgal
#' model with the box; 14 threads of such runs took 86 MB). The runs start
#' on the threads at once and come back in batches of 64 steady states or 16
#' runs per thread (at least 64, or `batch_size`), checked in R while the
#' threads go on: the threads hold the results of at most two batches beyond
#' those taken (20 to 30 kB a steady state), and what an ensemble keeps
#' beyond that grows with the runs only by the requested outputs. Its memory
#' is therefore bounded by the threads, not by the runs: 2,000, 8,000 and
#' 32,000 steady states on 14 threads used at most 96, 116 and 119 MB of R's
#' heap.
#'
#' With `cl` or `engine = "future"`, each worker process or future solves
#' its chunk on threads in the same way, on `threads` threads or by default
#' on the cores it may use (see [duvrin_threads()]). A batch job (with
#' `"batchtools"` or a future.batchtools plan) solves its chunk on
#' `threads` threads or by default on as many as the cores its resources
#' ask for (`ncpus`, 1 when not given): not every scheduler confines a job
#' to its cores.
#'
#' @param runs a data frame with one row per run, see Details.
#' @param parameters,forcings the inputs shared by all runs, as made by
#'   [duvrin_parameters()] and [duvrin_forcings()].
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @param times `NULL` or one time for steady states (the time at which
#'   they take the forcings, 0 by default), or the output times of dynamic
#'   runs, days.
#' @param y0 the initial state (or steady-state guess) of every run, as in
#'   [duvrin_steady()] and [duvrin_run()]; for dynamic runs also `"steady"`:
#'   each run starts from its own steady state at `times[1]` (found with the
#'   default settings of [duvrin_steady()]). Or a list with one element per
#'   run, each of them `NULL` or what `y0` of [duvrin_steady()] and
#'   [duvrin_run()] takes, checked before any run is solved: each run starts
#'   from its own, with the same bits as the run solved alone from it
#'   (neighbouring runs that share a start share one copy of it).
#' @param outputs names of the scalar outputs to return, among the columns of
#'   [duvrin_scalars()]; `NULL` for all of them but the forcings that are
#'   columns of `runs` (already in the result under their names).
#' @param profiles names of species or profile outputs (as for
#'   [duvrin_profile()]) to return, as columns `name[1]` to `name[100]` (layer
#'   1 at the surface).
#' @param extract `NULL`, or a function of a run's result (a
#'   [duvrin_steady()] or [duvrin_run()] object) that returns a named list or
#'   vector of numbers, each of length 1 or the number of output times;
#'   they become further columns, e.g.
#'   `function(x) c(o2pen = duvrin_penetration(x))`.
#' @param ... solver settings passed to [duvrin_steady()] or [duvrin_run()],
#'   such as `maxiter`, `rtol`, `segments`.
#' @param cl with `engine = "parallel"`: `NULL`, a number of local workers,
#'   or a `parallel` cluster; with `engine = "batchtools"`: `NULL` or a
#'   batchtools `ClusterFunctions` object; unused with `engine = "future"`.
#' @param engine `"parallel"`, `"future"` (needs the package future) or
#'   `"batchtools"` (needs the package batchtools), see Details.
#' @param chunk_size number of runs handed to a worker, future or scheduler
#'   job at a time. `NULL` (the default) gives one run with
#'   `engine = "parallel"` and with futures of other plans; with
#'   `"batchtools"` and future.batchtools plans, chunks sized from the cost
#'   of a run (core seconds, measured in earlier jobs of the checkpoint, or
#'   on a few runs solved in this session first on the threads of a job)
#'   and the threads of a job, so that a job works about a minute (far longer than
#'   the few seconds a job takes to start): a sweep of less work is one
#'   job. A sweep that would need more than 500 jobs gives each more work,
#'   at most five minutes; with a `walltime` a job works at most half of
#'   it.
#' @param batch_size number of runs between two checkpoints and progress
#'   reports. `NULL` (the default) starts with two chunks per worker and
#'   then sizes each batch from the time the runs took so far, so that a
#'   batch takes about `batch_seconds`: every batch ends with a wait for its
#'   slowest chunk, which costs little in a batch of many chunks. Not used
#'   with `engine = "batchtools"`, where every finished job is collected.
#' @param checkpoint `NULL`, or a directory where the results are written as
#'   they finish. Calling again with the same directory and the same
#'   ensemble solves only the runs not finished yet (runs lost with a worker
#'   or job are solved again; a run the model failed is not); a directory
#'   that holds another ensemble is an error, and so is one in use by
#'   another session (the error names its process; the lock of a process
#'   that died is taken over). A result file that is damaged or holds
#'   results of another ensemble is set aside with a warning naming it, and
#'   its runs are solved again.
#' @param progress `TRUE` to print a line with the runs done, the failures
#'   and the estimated time left (after the first batch, then at most every
#'   `progress_every` seconds, and at the end; with `"batchtools"` also the
#'   jobs queued and running while it waits), `FALSE` for silence, or a
#'   function called after every batch (with `"batchtools"`, at every poll
#'   of the scheduler) with a list of `done`, `total`, `failed`, `elapsed`,
#'   `remaining` (seconds, estimated), `runs` (the ids just finished),
#'   `queued` and `running` (the batch jobs, `NA` for other engines).
#' @param progress_every seconds between two printed progress lines.
#' @param batch_seconds the duration aimed at for a batch when `batch_size`
#'   is `NULL`, seconds.
#' @param resources with `engine = "batchtools"`: a named list of the
#'   resources of each job, as the template uses them (for the package's
#'   Slurm template `ncpus`, `memory` in MB, `walltime` in seconds, more
#'   than 0, `partition`).
#' @param threads number of threads: `NULL` (the default) for
#'   [duvrin_threads()], the cores this process may use; `0` to solve every
#'   run by [duvrin_steady()] or [duvrin_run()] one after another, as
#'   before threads (the reference whose bits the threads give).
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
#' ens <- duvrin_ensemble(runs, cl = 8, checkpoint = "sweep-results")
#'
#' slurm <- batchtools::makeClusterFunctionsSlurm(
#'   system.file("batchtools", "slurm.tmpl", package = "DUVRIN"))
#' ens <- duvrin_ensemble(runs, engine = "batchtools", cl = slurm,
#'                        resources = list(walltime = 3600, memory = 1024),
#'                        checkpoint = "sweep-results")
#' }
#' @export
duvrin_ensemble <- function(runs, parameters = duvrin_parameters(),
                            forcings = duvrin_forcings(), microalgae = FALSE,
                            bottom_water = "prescribed", times = NULL,
                            y0 = NULL, outputs = NULL,
                            profiles = character(0), extract = NULL, ...,
                            cl = NULL, engine = "parallel", chunk_size = NULL,
                            batch_size = NULL, checkpoint = NULL,
                            progress = TRUE, progress_every = 10,
                            batch_seconds = 10, resources = list(),
                            threads = NULL) {
  caller <- "duvrin_ensemble"
  check_dots(list(...), kPassedOn[[if (is.null(times)) "ensemble_steady" else
                                     "ensemble_run"]], caller)
  job <- ensemble_job(runs, parameters, forcings, microalgae, bottom_water,
                      times, y0, outputs, profiles, extract, list(...),
                      caller)
  check_choice(engine, "engine", c("parallel", "future", "batchtools"),
               caller)
  if (engine == "parallel" && !is.null(cl) && !inherits(cl, "cluster")) {
    check_count(cl, "cl", caller)
    check_worker_count(min(cl, nrow(job$runs)), caller)
  }
  if (!is.null(chunk_size)) check_count(chunk_size, "chunk_size", caller)
  if (!is.null(batch_size)) check_count(batch_size, "batch_size", caller)
  if (!is.function(progress)) check_flag(progress, "progress", caller)
  check_number(progress_every, "progress_every", caller)
  check_number(batch_seconds, "batch_seconds", caller)
  if (!is.list(resources) ||
      length(resources) > 0 && (is.null(names(resources)) ||
                                any(names(resources) == ""))) {
    stop_duvrin(caller, "'resources' must be a named list; got ",
                describe_value(resources))
  }

  if (engine != "parallel") {
    planned <- planned_resources(engine, resources)
    check_walltime(planned$walltime, "walltime", caller)
  }

  finished <- list()
  store <- NULL
  if (!is.null(checkpoint)) {
    store <- checkpoint_open(checkpoint, job, caller)
    on.exit(store$release(), add = TRUE)
    finished <- store$finished
  }
  ids <- setdiff(seq_len(nrow(job$runs)),
                 vapply(finished, function(r) r$run, 0L))
  reporter <- progress_reporter(progress, progress_every, nrow(job$runs),
                                finished, caller)
  deliver <- function(results, jobs = NULL) {
    if (!is.null(store)) checkpoint_write(store, results)
    finished <<- c(finished, results)
    reporter(results, jobs)
  }
  # Threads in this process, or in each worker process or job those given:
  # by default the cores of each, shared out among local workers started
  # here; a batch job's are the cores of its resources.
  here <- engine == "parallel" && is.null(cl)
  by_cost <- chunks_by_cost(engine)
  if (here || !is.null(threads)) {
    job$threads <- ensemble_threads(threads, caller)
  } else if (engine == "parallel" && is.numeric(cl)) {
    job$threads <- max(1L, duvrin_threads() %/% max(1L, as.integer(cl)))
  } else if (by_cost) {
    job$threads <- job_threads(NULL, planned)
  }
  if (length(ids) > 0 && is.null(chunk_size) && by_cost) {
    costs <- run_costs(finished)
    if (length(costs) == 0) {
      first <- solve_first_runs(job, ids, deliver,
                                job_threads(job$threads, planned))
      ids <- setdiff(ids, first)
      costs <- run_costs(finished)
    }
    chunk_size <- chunk_size_for_cost(stats::median(costs), length(ids),
                                      job_threads(job$threads, planned),
                                      planned$walltime)
  }
  if (length(ids) > 0) {
    executor <- if (here && job$threads >= 1) {
      thread_executor(job, job$threads, batch_size)
    } else {
      ensemble_executor(engine, cl, job, ids, chunk_size, batch_size,
                        batch_seconds, store, resources, caller)
    }
    on.exit(executor$close(), add = TRUE)
    executor$run(ids, deliver)
  }
  reporter(NULL)
  ensemble_table(job, finished)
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
                "got ", describe_value(runs), belongs_elsewhere(runs, "runs"))
  }
  reserved <- intersect(names(runs), kEnsembleReserved)
  if (length(reserved) > 0) {
    stop_duvrin(caller, "'runs' must not have a column '", reserved[1],
                "' (a column of the result)")
  }
  columns <- input_columns(runs, "runs", caller)
  runs <- columns$frame
  columns <- columns$roles
  timing <- steady_or_dynamic(times, solver, caller, variant$neq)
  times <- timing$times
  solver <- timing$solver
  if (identical(y0, "steady") && is.null(times)) {
    stop_duvrin(caller, "y0 = \"steady\" is for dynamic runs (give 'times')")
  }
  # By default every scalar output but the inputs swept by the table, which
  # are its own columns already.
  if (is.null(outputs)) {
    outputs <- setdiff(result_scalar_names(variant), names(runs))
  }
  if (!is.character(outputs)) {
    stop_duvrin(caller, "'outputs' must be names of scalar outputs; got ",
                describe_value(outputs))
  }
  if (!is.character(profiles)) {
    stop_duvrin(caller, "'profiles' must be names of species or profile ",
                "outputs; got ", describe_value(profiles))
  }
  check_result_names(variant, outputs, profiles, caller)
  if (!is.null(extract) && !is.function(extract)) {
    stop_duvrin(caller, "'extract' must be NULL or a function; got ",
                describe_value(extract))
  }
  if (is.null(names(solver)) && length(solver) > 0 ||
      any(names(solver) == "")) {
    stop_duvrin(caller, "solver settings in '...' must be named")
  }
  job <- list(runs = runs, columns = columns, parameters = parameters,
              forcings = forcings, variant = variant)
  starts <- ensemble_starts(y0, job, caller)
  list(runs = runs, columns = columns, parameters = parameters,
       forcings = forcings, microalgae = microalgae,
       bottom_water = bottom_water, variant = variant, times = times,
       y0 = starts$y0, y0_run = starts$y0_run, outputs = outputs,
       profiles = profiles, extract = extract, solver = solver,
       out_times = if (is.null(times)) {
         if (is.null(solver$times)) 0 else solver$times
       } else {
         times
       })
}

# The outcomes of all runs as one data frame in the order of the table.
ensemble_table <- function(job, finished) {
  ids <- vapply(finished, function(r) r$run, 0L)
  finished <- finished[order(ids)]
  ids <- sort(ids)
  n <- length(job$out_times)
  each <- rep(seq_along(ids), each = n)
  labels <- job$runs[, !job$columns %in% kInputObjectColumns, drop = FALSE]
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
