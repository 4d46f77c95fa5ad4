# How many runs a batch job takes when the user does not say: from what a
# run costs and from the cores a job has. The cost of a run is in core
# seconds: measured in earlier batch jobs of the checkpoint (a batch's wall
# time over its runs, times the threads it solved them on) or, failing
# that, in the same way on a few runs solved first in this session on the
# threaded engine with the threads of a job. A job has the cores of its resources (`ncpus`), one by
# default, and solves its chunk on that many threads, so a chunk of n runs
# takes about n * cost / cores seconds.
#
# Each job is given a set amount of work, `kJobSeconds`: far more than a
# job takes to start, so that starting costs little, and short enough that
# a lost job costs little. A sweep of less work than that is one job, which
# is slower than solving it on the threads of one session: a batch
# scheduler is worth it only for sweeps of many such jobs. A sweep that
# would need more than `kJobsMost` jobs gives each more work, up to
# `kJobMostSeconds`; with a walltime a job works at most half of it.

# A batch job's start, seconds: queueing on a free cluster, R and the
# packages.
kJobStartSeconds <- 3

# The work a job is given, seconds.
kJobSeconds <- 60

# The most jobs a sweep is spread over before each gets more work, and the
# most work a job gets, seconds.
kJobsMost <- 500
kJobMostSeconds <- 300

# Runs solved in this session to measure the cost of one, at most, and the
# time spent on them at most, seconds.
kCostRuns <- 3L
kCostSeconds <- 2

# Whether the engine sends chunks to a batch scheduler: batchtools, or
# futures of a future.batchtools plan.
chunks_by_cost <- function(engine) {
  engine == "batchtools" ||
    engine == "future" && requireNamespace("future", quietly = TRUE) &&
      inherits(future::plan("next"), "batchtools")
}

# The core seconds a run took where it was measured: in batch jobs when
# some ran there, in this session otherwise.
run_costs <- function(finished) {
  in_jobs <- Filter(function(r) isTRUE(r$in_job), finished)
  timed <- if (length(in_jobs) > 0) in_jobs else finished
  unlist(lapply(timed, function(r) r$seconds))
}

# Solves runs from the start of `ids` in this session on the threaded
# engine, as a job of `threads` threads solves them (on as many as this
# session has, at most): in rounds of one run per thread, until `kCostRuns`
# rounds are done or `kCostSeconds` have passed, and delivers them. Each
# run's cost is its round's wall time over its runs, times the threads
# (what R does of each run, one run at a time, counts in it). Returns the
# runs solved.
solve_first_runs <- function(job, ids, deliver, threads = 1L) {
  threads <- max(1L, min(as.integer(threads), duvrin_threads()))
  # threads = 0 asks for every run through R.
  solving <- if (identical(job$threads, 0L)) 0L else threads
  start <- proc.time()[["elapsed"]]
  solved <- integer(0)
  for (round in seq_len(kCostRuns)) {
    left <- setdiff(ids, solved)
    if (length(left) == 0 ||
        round > 1 && proc.time()[["elapsed"]] - start >= kCostSeconds) break
    runs <- left[seq_len(min(threads, length(left)))]
    begun <- proc.time()[["elapsed"]]
    outcomes <- ensemble_chunk_threaded(job, runs, solving)
    seconds <- (proc.time()[["elapsed"]] - begun) *
      min(threads, length(runs)) / length(runs)
    deliver(lapply(outcomes, function(outcome) {
      outcome$seconds <- seconds
      outcome
    }))
    solved <- c(solved, runs)
  }
  solved
}

# Runs per job for `nruns` runs of `cost` core seconds each on jobs of
# `cores` cores, balanced so that the jobs take about as many runs each.
chunk_size_for_cost <- function(cost, nruns, cores = 1L, walltime = NULL) {
  cost <- max(cost, 1e-6)
  pace <- cost / cores
  work <- min(kJobMostSeconds, max(kJobSeconds, pace * nruns / kJobsMost))
  if (!is.null(walltime)) {
    work <- min(work, max(pace, walltime / 2 - kJobStartSeconds))
  }
  size <- max(1, floor(work / pace))
  jobs <- ceiling(nruns / size)
  as.integer(ceiling(nruns / jobs))
}

# The resources a batch job is given: those of the engine batchtools, or
# the plan's with future.batchtools.
planned_resources <- function(engine, resources) {
  if (engine == "batchtools") return(resources)
  if (!requireNamespace("future", quietly = TRUE)) return(list())
  # A tweaked plan keeps its arguments as the defaults of its function.
  resources <- formals(future::plan("next"))$resources
  if (is.list(resources)) resources else list()
}

# The threads a batch job solves its chunk on: `threads` when given, else
# the cores of its resources (`ncpus`, as the package's template asks
# Slurm for them), one by default. A job is not told its cores by every
# scheduler (Slurm without task affinity lets it see the whole node), so
# it is given the number.
job_threads <- function(threads, resources) {
  if (!is.null(threads)) return(max(1L, as.integer(threads)))
  ncpus <- resources$ncpus
  if (is.numeric(ncpus) && length(ncpus) == 1 && is.finite(ncpus) &&
      ncpus >= 1) {
    as.integer(ncpus)
  } else {
    1L
  }
}

check_walltime <- function(walltime, name, caller) {
  if (is.null(walltime)) return(invisible())
  if (!is.numeric(walltime) || length(walltime) != 1 ||
      !is.finite(walltime) || walltime <= 0) {
    stop_duvrin(caller, "'", name, "' must be a number of seconds > 0 ",
                "(a batch job's time limit; leave it out for the ",
                "scheduler's default); got ", describe_value(walltime))
  }
  invisible(walltime)
}
