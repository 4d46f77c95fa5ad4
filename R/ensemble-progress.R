# Progress of an ensemble: a line with the runs done, the failures and the
# estimated time left, or the user's function called after every batch.

# A progress reporter: called with the outcomes of each batch (with
# engine = "batchtools" also with none, and the counts of the jobs queued and
# running, while it waits), and with NULL at the end. The time left is
# estimated from the pace since the first runs arrived, which leaves out
# the start of the workers or jobs.
progress_reporter <- function(progress, every, total, finished, caller) {
  start <- proc.time()[["elapsed"]]
  done <- length(finished)
  failed <- sum(vapply(finished, function(r) r$status != "ok", NA))
  first <- NULL
  last_line <- -Inf
  shown <- -1
  function(results, jobs = NULL) {
    if (!is.null(results)) {
      done <<- done + length(results)
      failed <<- failed + sum(vapply(results, function(r) r$status != "ok",
                                     NA))
    }
    elapsed <- proc.time()[["elapsed"]] - start
    if (is.null(first) && length(results) > 0) {
      first <<- c(elapsed = elapsed, done = done)
    }
    remaining <- if (!is.null(first) && done > first[["done"]]) {
      (elapsed - first[["elapsed"]]) / (done - first[["done"]]) *
        (total - done)
    } else {
      NA_real_
    }
    if (is.function(progress)) {
      if (!is.null(results)) {
        progress(list(done = done, total = total, failed = failed,
                      elapsed = elapsed, remaining = remaining,
                      runs = vapply(results, function(r) r$run, 0L),
                      queued = if (is.null(jobs)) NA else jobs[["queued"]],
                      running = if (is.null(jobs)) NA else jobs[["running"]]))
      }
      return(invisible())
    }
    if (!progress) return(invisible())
    if (!is.null(results) && is.finite(last_line) &&
        elapsed - last_line < every) {
      return(invisible())
    }
    if (is.null(results) && shown == done) return(invisible())
    last_line <<- elapsed
    shown <<- done
    message(sprintf(
      "%s: %d of %d runs done (%d%%), %d failed, %s elapsed%s%s", caller,
      done, total, round(100 * done / total), failed, format_seconds(elapsed),
      if (done < total && is.finite(remaining)) {
        paste0(", about ", format_seconds(remaining), " left")
      } else {
        ""
      },
      if (!is.null(jobs) && done < total) {
        sprintf("; batch jobs: %d queued, %d running", jobs[["queued"]],
                jobs[["running"]])
      } else {
        ""
      }))
  }
}
