# Progress of an ensemble: a line with the runs done, the failures and the
# estimated time left, or the user's function called after every batch.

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
