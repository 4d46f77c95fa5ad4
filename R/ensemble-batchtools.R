# Ensembles through a batch scheduler (Slurm, SGE, LSF, PBS, or any cluster
# functions of batchtools): every run is one job of a batchtools registry,
# and the runs are submitted in chunks, one scheduler job per chunk, all at
# once. Finished runs are collected as they come, written to the checkpoint
# and reported; a run whose scheduler job ended without its result
# (cancelled, killed, out of time) or failed is reported as lost.
#
# With a checkpoint the registry lives in it, so that a later call finds the
# jobs of an earlier one: it collects those that finished, waits for those
# still queued or running, and submits the others again. Without one the
# registry is a temporary folder of the working directory (which the nodes
# must see), removed at the end, and jobs left on the scheduler by an
# interruption are cancelled, since nothing could collect them.

# Polls of the scheduler after which a job that is neither finished nor
# queued or running counts as ended without its result; the polls in between
# leave its last files time to arrive.
kBatchtoolsExpiryPolls <- 3L

# batchtools' notes, and its warnings about jobs that ended without a
# result: those runs are reported on their rows instead.
batchtools_quietly <- function(expr) {
  suppressWarnings(suppressMessages(expr))
}

batchtools_executor <- function(cl, job, chunk_size, checkpoint, resources,
                                caller) {
  if (!requireNamespace("batchtools", quietly = TRUE)) {
    stop_duvrin(caller, "engine = \"batchtools\" needs the package ",
                "batchtools; install it or use engine = \"parallel\"")
  }
  if (!is.null(cl) && !inherits(cl, "ClusterFunctions")) {
    stop_duvrin(caller, "with engine = \"batchtools\" 'cl' must be NULL ",
                "(the cluster functions of batchtools' configuration file) ",
                "or made by batchtools::makeClusterFunctions...(); got ",
                describe_value(cl))
  }
  directory <- if (is.null(checkpoint)) {
    file.path(getwd(), basename(tempfile("duvrin-registry-")))
  } else {
    file.path(checkpoint, "registry")
  }
  reg <- NULL
  complete <- FALSE
  list(
    run = function(ids, deliver) {
      reg <<- batchtools_registry(directory, cl, job)
      complete <<- batchtools_collect(reg, job, ids, chunk_size, resources,
                                      deliver)
    },
    close = function() {
      if (is.null(reg)) return(invisible())
      if (is.null(checkpoint)) {
        left <- batchtools_quietly(batchtools::findOnSystem(reg = reg))
        if (nrow(left) > 0) {
          try(batchtools_quietly(batchtools::killJobs(left, reg = reg)),
              silent = TRUE)
        }
      }
      if (is.null(checkpoint) || complete) {
        unlink(directory, recursive = TRUE)
      }
    })
}

# The registry of the ensemble: the one an earlier call left in the
# checkpoint, or a new one with one job per run of the table.
batchtools_registry <- function(directory, cl, job) {
  if (dir.exists(directory)) {
    reg <- tryCatch(batchtools_quietly(batchtools::loadRegistry(
      directory, writeable = TRUE, make.default = FALSE)),
      error = function(e) e)
    if (inherits(reg, "error")) {
      warning("duvrin_ensemble: the batchtools registry '", directory,
              "' cannot be read (", conditionMessage(reg), "); it is made ",
              "again and the runs not in the checkpoint are submitted again",
              call. = FALSE)
    } else {
      if (!is.null(cl)) reg$cluster.functions <- cl
      if (nrow(batchtools::getJobTable(reg = reg)) == nrow(job$runs)) {
        return(reg)
      }
    }
    # Damaged, or left by a call interrupted while the jobs were defined.
    unlink(directory, recursive = TRUE)
  }
  # A fixed seed, so that making the registry draws nothing from the
  # session's random numbers; the runs use none.
  reg <- batchtools_quietly(batchtools::makeRegistry(
    file.dir = directory, seed = 1L, make.default = FALSE))
  if (!is.null(cl)) reg$cluster.functions <- cl
  remote <- remote_job(job)
  batchtools_quietly(batchtools::batchMap(
    remote$run, ids = seq_len(nrow(job$runs)),
    more.args = remote[c("payload", "paths", "version")], reg = reg))
  reg
}

# Submits what is neither finished nor on the scheduler, then collects the
# runs as their jobs end. TRUE when no run was lost.
batchtools_collect <- function(reg, job, ids, chunk_size, resources,
                               deliver) {
  batchtools_quietly(batchtools::syncRegistry(reg = reg))
  done <- batchtools::findDone(ids, reg = reg)$job.id
  queued <- batchtools_quietly(batchtools::findOnSystem(ids,
                                                         reg = reg))$job.id
  submit <- setdiff(ids, c(done, queued))
  if (length(submit) > 0) {
    batchtools_quietly(batchtools::resetJobs(submit, reg = reg))
    chunks <- data.frame(job.id = submit,
                         chunk = ceiling(seq_along(submit) / chunk_size))
    batchtools_quietly(batchtools::submitJobs(chunks, resources = resources,
                                              reg = reg))
  }
  pending <- ids
  missing_polls <- stats::setNames(integer(length(ids)), ids)
  any_lost <- FALSE
  polls <- 0L
  repeat {
    batchtools_quietly(batchtools::syncRegistry(reg = reg))
    done <- batchtools::findDone(pending, reg = reg)$job.id
    outcomes <- lapply(batchtools::reduceResultsList(done, reg = reg),
                       function(chunk) chunk[[1]])
    failed <- batchtools::findErrors(pending, reg = reg)$job.id
    if (length(failed) > 0) {
      errors <- batchtools::getErrorMessages(failed, reg = reg)
      outcomes <- c(outcomes, Map(function(k, text) {
        ensemble_lost(job, k, paste0("the batch job of this run failed: ",
                                     text, "; call again to solve it"))
      }, errors$job.id, errors$message))
    }
    expired <- batchtools_quietly(batchtools::findExpired(pending,
                                                          reg = reg))$job.id
    expired <- setdiff(expired, c(done, failed))
    key <- as.character(pending)
    missing_polls[key] <- ifelse(pending %in% expired,
                                 missing_polls[key] + 1L, 0L)
    gone <- pending[missing_polls[key] >= kBatchtoolsExpiryPolls]
    if (length(gone) > 0) {
      table <- batchtools::getJobTable(gone, reg = reg)
      outcomes <- c(outcomes, Map(function(k, batch) {
        ensemble_lost(job, k, paste0("batch job ", batch, " ended ",
                                     "without this run's result (cancelled, ",
                                     "killed or out of time); call again ",
                                     "with the same checkpoint to solve it"))
      }, table$job.id, table$batch.id))
    }
    any_lost <- any_lost || length(failed) > 0 || length(gone) > 0
    pending <- setdiff(pending, c(done, failed, gone))
    if (length(outcomes) > 0) deliver(outcomes)
    if (length(pending) == 0) break
    polls <- polls + 1L
    Sys.sleep(min(10, 0.5 * 1.2^polls))
  }
  !any_lost
}
