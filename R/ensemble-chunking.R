# How many runs a batch job takes when the user does not say: from what a
# run costs, measured in earlier batch jobs of the checkpoint or, failing
# that, on a few runs solved first in this session, and from what a job
# costs to start. A job works at least as long as it takes to start (so
# that starting costs at most half of it) and at most a few minutes (so
# that a lost job costs little and a timeout little work), and in between
# the sweep is spread over about `kJobsSpread` jobs; with a walltime a job
# works at most half of it.

# A batch job's start, seconds: queueing on a free cluster, R and the
# packages.
kJobStartSeconds <- 3

# The longest a job is meant to work, seconds.
kJobSeconds <- 300

# The number of jobs a sweep is spread over when its runs allow it.
kJobsSpread <- 50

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

# The seconds a run took where it was measured: in batch jobs when some ran
# there, in this session otherwise.
run_costs <- function(finished) {
  in_jobs <- Filter(function(r) isTRUE(r$in_job), finished)
  timed <- if (length(in_jobs) > 0) in_jobs else finished
  unlist(lapply(timed, function(r) r$seconds))
}

# Solves runs from the start of `ids` in this session, one at a time, until
# `kCostRuns` are done or `kCostSeconds` have passed, and delivers them.
# Returns the runs solved.
solve_first_runs <- function(job, ids, deliver) {
  start <- proc.time()[["elapsed"]]
  solved <- integer(0)
  while (length(solved) < min(kCostRuns, length(ids)) &&
         proc.time()[["elapsed"]] - start < kCostSeconds) {
    k <- ids[length(solved) + 1]
    begun <- proc.time()[["elapsed"]]
    outcome <- ensemble_run_one(job, k)
    outcome$seconds <- proc.time()[["elapsed"]] - begun
    deliver(list(outcome))
    solved <- c(solved, k)
  }
  solved
}

# Runs per job for `nruns` runs of `cost` seconds each, balanced so that the
# jobs take about as many runs each.
chunk_size_for_cost <- function(cost, nruns, walltime = NULL) {
  cost <- max(cost, 1e-6)
  work <- min(kJobSeconds, max(kJobStartSeconds, cost * nruns / kJobsSpread))
  if (!is.null(walltime)) {
    work <- min(work, max(cost, walltime / 2 - kJobStartSeconds))
  }
  size <- max(1, floor(work / cost))
  jobs <- ceiling(nruns / size)
  as.integer(ceiling(nruns / jobs))
}

# The walltime a batch job is given: the resource `walltime` of the engine
# batchtools, or of the plan's resources with future.batchtools.
planned_walltime <- function(engine, resources) {
  if (engine == "batchtools") return(resources$walltime)
  if (!requireNamespace("future", quietly = TRUE)) return(NULL)
  # A tweaked plan keeps its arguments as the defaults of its function.
  resources <- formals(future::plan("next"))$resources
  if (is.list(resources)) resources$walltime else NULL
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
