# The threaded ensemble as a stream: the runs started at once on the threads
# of a compiled job (see ensemble_job.h), their results taken batch by
# batch in the order of the runs while the workers go on with the next
# ones. What R does with a batch (the inventories' drift, the outcomes, the
# runs left to R, checkpoints and progress) thus overlaps the solves of the
# next batch, and the threads wait for a slow run only at the end, not at
# the end of every batch.
#
# The workers run at most two batches ahead of the batch R has taken, so what
# an ensemble holds beyond its requested outputs is bounded by the batch
# size, which the threads set, not by the runs. Ensembles whose runs need a
# first solve of every run (microalgal steady states from the base model's,
# runs from their steady states) or starts laid out in R go batch by batch,
# each solved whole.

# Runs per batch, per thread (and at least 64 in all): the states of a batch
# are held until its budgets are checked (steady states: 20 to 30 kB each;
# runs: their requested outputs and states); between batches the results are
# delivered (checkpoints, progress).
kThreadBatchRuns <- c(steady = 64L, run = 16L)

# An executor (see ensemble-executors.R) that solves the runs on `threads`
# threads of this process, in batches of `batch_size` runs when given.
thread_executor <- function(job, threads, batch_size = NULL) {
  size <- thread_batch_size(job, threads, batch_size)
  list(run = function(ids, deliver) {
         stream <- thread_stream(job, ids, threads, size,
                                 halving = is.null(batch_size))
         on.exit(stream$close())
         while (stream$left() > 0) deliver(stream$next_outcomes())
       },
       close = function() invisible())
}

thread_batch_size <- function(job, threads, batch_size = NULL) {
  if (!is.null(batch_size)) return(as.integer(batch_size))
  kind <- if (is.null(job$times)) "steady" else "run"
  max(64L, kThreadBatchRuns[[kind]] * threads)
}

# The outcomes of the runs `ids`: those the compiled solvers can do on
# threads, the others (and those the threads leave to R) by
# ensemble_run_one(), all in the order of `ids`.
ensemble_chunk_threaded <- function(job, ids, threads) {
  stream <- thread_stream(job, ids, threads, length(ids))
  on.exit(stream$close())
  outcomes <- list()
  while (stream$left() > 0) outcomes <- c(outcomes, stream$next_outcomes())
  outcomes
}

# The runs `ids` as a stream of batches of `size` runs: next_outcomes() the
# outcomes of the next batch, in the order of `ids`; left() the runs not yet
# given; close() stops the workers. When the runs stream through one
# compiled job (and `halving`), the last two batches' runs are given in
# halves, down to four runs a thread: what R still does once the workers
# have ended (the budgets' check and the outcomes of the last batch) is then
# that of a few runs, not of a whole batch.
thread_stream <- function(job, ids, threads, size, halving = TRUE) {
  plan <- thread_plan(job)
  threaded <- if (is.null(plan) || threads < 1) {
    rep(FALSE, length(ids))
  } else {
    thread_rows_ok(job, plan, ids)
  }
  compiled <- if (any(threaded) && thread_streams(job, plan)) {
    thread_stream_job(job, plan, ids[threaded], threads, size)
  }
  given <- 0L
  halving <- halving && !is.null(compiled)
  batch_length <- function(left) {
    if (halving && left <= 2L * size && left > 4L * threads) {
      return(as.integer(ceiling(left / 2)))
    }
    min(size, left)
  }
  next_outcomes <- function() {
    at <- given + seq_len(batch_length(length(ids) - given))
    given <<- given + length(at)
    outcomes <- vector("list", length(at))
    mine <- threaded[at]
    if (any(mine)) {
      outcomes[mine] <- thread_batch(job, plan, ids[at][mine], threads,
                                     compiled)
    }
    for (i in which(vapply(outcomes, is.null, NA))) {
      outcomes[[i]] <- ensemble_run_one(job, ids[at][i])
    }
    outcomes
  }
  list(next_outcomes = next_outcomes,
       left = function() length(ids) - given,
       close = function() if (!is.null(compiled)) thread_cancel(compiled))
}

# Whether the runs of a job go through one compiled job: a start that the
# compiled job lays out for each run (see thread_start_states()) and no
# first solve.
thread_streams <- function(job, plan) {
  is.null(plan$base) && is.null(plan$steady) &&
    (isTRUE(attr(plan$start, "shared")) ||
       !is.null(attr(plan$start, "taking")))
}

# Workers may run two batches ahead of the batch taken, so that they need
# not wait for the slowest run of a batch before they go on.
thread_stream_job <- function(job, plan, ids, threads, size) {
  window <- 2L * size
  y0 <- thread_start_states(job, plan, ids)
  if (is.null(job$times)) {
    thread_steady_job(job, plan, ids, y0, threads, window)
  } else {
    thread_runs_job(job, plan, ids, y0, threads, window)
  }
}

# The outcomes of the threaded runs `ids` of a batch: taken from the
# stream's compiled job, or solved now.
thread_batch <- function(job, plan, ids, threads, compiled) {
  steady <- is.null(job$times)
  if (is.null(compiled)) {
    return(if (steady) {
      thread_steady(job, plan, ids, threads)
    } else {
      thread_runs(job, plan, ids, threads)
    })
  }
  result <- thread_take(compiled, length(ids))
  if (steady) {
    thread_steady_outcomes(job, plan, ids,
                           thread_steady_result(job, plan, ids, result))
  } else {
    thread_run_outcomes(job, plan, ids, result)
  }
}

# The steady states of the runs `ids` solved in the background, for a
# caller that must not wait (the explorer, whose R process serves other
# sessions meanwhile): poll() returns NULL while the threads work, then the
# compiled result (see thread_steady_result()), with microalgae after the
# base model's steady states; cancel() stops the workers; `plan` is the
# job's. NULL when the threads cannot solve the runs.
thread_steady_background <- function(job, ids, threads) {
  plan <- thread_plan(job)
  if (is.null(plan) || !is.null(job$times) ||
      !all(thread_rows_ok(job, plan, ids))) {
    return(NULL)
  }
  base <- !is.null(plan$base)
  compiled <- if (base) {
    thread_steady_job(plan$base_job, plan$base, ids, plan$base$start(ids),
                      threads)
  } else {
    thread_steady_job(job, plan, ids, plan$start(ids), threads)
  }
  poll <- function() {
    result <- thread_take(compiled, length(ids), wait = FALSE)
    if (is.null(result)) return(NULL)
    if (!base) return(thread_steady_result(job, plan, ids, result))
    found <- thread_steady_result(plan$base_job, plan$base, ids, result)
    base <<- FALSE
    compiled <<- thread_steady_job(
      job, plan, ids, thread_microalgal_starts_from(job, plan, ids, found),
      threads)
    NULL
  }
  list(poll = poll, cancel = function() thread_cancel(compiled), plan = plan)
}
