# Ensembles on the future framework: each chunk of runs is one future of the
# plan the user set (multisession, cluster, or batch jobs through
# future.batchtools), solved by a fresh R process that loads DUVRIN itself
# (see remote_job()).

# Each chunk of runs is one future of the plan set by the user. A future
# that fails (its worker or batch job died) costs its chunk only: the plan's
# workers are restarted once nothing else is running on them, and a chunk
# that could not be started on a dead worker is started again.
future_pool <- function(cl, job, caller) {
  if (!is.null(cl)) {
    stop_duvrin(caller, "with engine = \"future\" the workers come from ",
                "future::plan(); leave 'cl' NULL")
  }
  if (!requireNamespace("future", quietly = TRUE)) {
    stop_duvrin(caller, "engine = \"future\" needs the package future; ",
                "install it or use engine = \"parallel\"")
  }
  remote <- remote_job(job)
  launch <- function(ids) {
    tryCatch(future::future(quote(run(ids, payload, paths, version)),
                            substitute = FALSE,
                            globals = c(list(ids = ids), remote),
                            packages = character(0), seed = NULL),
             error = function(e) e)
  }
  lost <- function(ids, error) {
    lapply(ids, ensemble_lost, job = job,
           text = paste0("the future solving this run failed (",
                         conditionMessage(error), "); call again to solve it"))
  }
  broken <- FALSE
  list(
    workers = future_workers(),
    solve = function(chunks) {
      outcomes <- vector("list", length(chunks))
      futures <- vector("list", length(chunks))
      collect <- function(i) {
        value <- tryCatch(future::value(futures[[i]]), error = function(e) e)
        if (inherits(value, "error")) {
          broken <<- TRUE
          value <- lost(chunks[[i]], value)
        }
        outcomes[[i]] <<- value
        futures[i] <<- list(NULL)
      }
      for (i in seq_along(chunks)) {
        if (broken) {
          for (j in which(!vapply(futures, is.null, NA))) collect(j)
          restart_future_workers()
          broken <<- FALSE
        }
        futures[[i]] <- launch(chunks[[i]])
        if (inherits(futures[[i]], "error")) {
          for (j in setdiff(which(!vapply(futures, is.null, NA)), i)) {
            collect(j)
          }
          restart_future_workers()
          broken <<- FALSE
          futures[[i]] <- launch(chunks[[i]])
          if (inherits(futures[[i]], "error")) {
            outcomes[[i]] <- lost(chunks[[i]], futures[[i]])
            futures[i] <- list(NULL)
          }
        }
      }
      for (j in which(!vapply(futures, is.null, NA))) collect(j)
      outcomes
    },
    close = function() {
      if (broken) restart_future_workers()
    })
}

# The plan's number of workers; a plan without a limit counts as 1000.
future_workers <- function() {
  workers <- future::nbrOfWorkers()
  if (is.finite(workers)) max(1L, as.integer(workers)) else 1000L
}

# The same plan set again, which starts its workers afresh (after one died,
# the others of a multisession plan cannot take futures either).
restart_future_workers <- function() {
  strategies <- future::plan("list")
  future::plan(strategies)
  invisible()
}
