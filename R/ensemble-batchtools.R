# Ensembles through a batch scheduler (Slurm, SGE, LSF, PBS, or any cluster
# functions of batchtools). The checkpoint directory, not the scheduler or a
# registry, is what tells a finished run: a batch job solves its chunk on
# the threads of its cores in small batches and writes each run's outcome
# to results/run-*.rds as soon as its batch is solved, so that a job that
# is cancelled or runs out of time keeps what it finished. Before solving a
# batch a job claims its runs (claims/run-*, naming the job), and it skips
# a run that is solved or claimed by another job, so that no run is solved
# twice even by jobs of a session that was lost before it recorded them.
#
# Every call submits the runs that are neither finished nor held by a job
# still on the scheduler, one batchtools job per chunk in a registry of its
# own (jobs/submission-*), and records each chunk's scheduler id as soon as
# the scheduler has accepted it (jobs/chunks/*.rds). A later call, after
# the session was lost at any moment, reads these records and the claims:
# it waits for the jobs still queued or running, submits the runs that no
# job holds (at once, and those whose job of an earlier call ends without
# them as it ends), and never deletes a result. Registries are left alone
# while their jobs may run, so that nothing is reset under them.
#
# A checkpoint moved or copied while its jobs run: the jobs write where they
# were sent. The results of a copy's original are collected from there; the
# jobs of a checkpoint moved away cannot deliver theirs and are cancelled,
# and their unfinished runs are submitted from the new place.
#
# Without a checkpoint the same layout lives in a temporary folder of the
# working directory (which the nodes must see), removed at the end, and jobs
# left on the scheduler by an interruption are cancelled, since nothing
# could collect them.

# Polls of the scheduler after which a run that has no result and that no
# job on the scheduler holds counts as lost, and at least the file system's
# latency of the cluster functions (`fs.latency`, seconds): the time in
# between leaves the last files of its job time to arrive.
kBatchtoolsExpiryPolls <- 3L

# The longest pause between two polls of the scheduler, seconds.
kBatchtoolsPollSeconds <- 5

# The environment variable that holds a job's own scheduler id, by the name
# of the batchtools cluster functions; elsewhere (jobs forked on this
# machine) the job's process id is its id.
kBatchIdVariables <- c(Slurm = "SLURM_JOB_ID", TORQUE = "PBS_JOBID",
                       LSF = "LSB_JOBID", OpenLava = "LSB_JOBID",
                       SGE = "JOB_ID")

# What the scheduler prints into a job's log when it ends the job at its
# time limit (Slurm, PBS/TORQUE, LSF).
kTimeLimitPattern <- "DUE TO TIME LIMIT|walltime .* exceeded|TERM_RUNLIMIT"

# batchtools' notes: the runs' fates are reported on their rows instead.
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
  store <- if (is.null(checkpoint)) {
    list(directory = file.path(normalizePath(getwd()),
                               basename(tempfile("duvrin-ensemble-"))),
         id = ensemble_id())
  } else {
    checkpoint[c("directory", "id")]
  }
  place <- batch_place(store$directory)
  reg <- NULL
  complete <- FALSE
  list(
    run = function(ids, deliver) {
      for (folder in c(place$results, place$claims, place$chunks)) {
        dir.create(folder, recursive = TRUE, showWarnings = FALSE)
      }
      reg <<- batch_registry(place, cl)
      complete <<- batch_collect(reg, job, store, place, ids, chunk_size,
                                 resources, deliver)
    },
    close = function() {
      if (is.null(reg)) return(invisible())
      if (is.null(checkpoint)) {
        end_recorded_jobs(reg, place)
        unlink(store$directory, recursive = TRUE)
      } else if (complete) {
        # Every run is finished, but a job may still be ending: it would
        # write its registry's files into the folder removed under it.
        end_recorded_jobs(reg, place)
        unlink(c(place$jobs, place$claims), recursive = TRUE)
      }
    })
}

# Cancels the recorded jobs still on the scheduler and waits, a few polls at
# most, until the scheduler no longer lists them.
end_recorded_jobs <- function(reg, place) {
  recorded <- unlist(chunk_records(place)$batch)
  for (poll in seq_len(2L * kBatchtoolsExpiryPolls)) {
    live <- intersect(recorded, unlist(live_batch_ids(reg)))
    if (length(live) == 0) return(invisible(TRUE))
    if (poll == 1L) {
      for (batch in live) {
        try(batchtools_quietly(reg$cluster.functions$killJob(reg, batch)),
            silent = TRUE)
      }
    }
    Sys.sleep(1)
  }
  invisible(FALSE)
}

# A new registry in the checkpoint's folder of jobs, with the cluster
# functions `cl` (NULL: those of batchtools' configuration file). The
# executor asks the scheduler through one, and each submission has one of
# its own (a registry takes its jobs once).
batch_registry <- function(place, cl) {
  reg <- batchtools_quietly(batchtools::makeRegistry(
    file.dir = file.path(place$jobs, basename(tempfile("submission-"))),
    seed = 1L, make.default = FALSE))
  if (!is.null(cl)) reg$cluster.functions <- cl
  reg
}

# The folders of a checkpoint that batch jobs use.
batch_place <- function(directory) {
  list(results = file.path(directory, "results"),
       claims = file.path(directory, "claims"),
       jobs = file.path(directory, "jobs"),
       chunks = file.path(directory, "jobs", "chunks"))
}

# Submits the runs no job holds, then collects the runs as their jobs write
# them, until every run is finished or lost. TRUE when no run was lost.
batch_collect <- function(reg, job, store, place, ids, chunk_size, resources,
                          deliver) {
  elsewhere <- batch_elsewhere(reg, place)
  sources <- c(list(place), elsewhere$sources)
  pending <- ids
  seen <- character(0)
  in_jobs <- numeric(0)
  # The results already written: this place's ones are in the checkpoint,
  # those of the original of a copy are written into it.
  gather <- function() {
    found <- list()
    for (source in sources) {
      files <- setdiff(run_result_files(source$results), seen)
      runs <- as.integer(sub("^run-0*([0-9]+)\\.rds$", "\\1",
                             basename(files)))
      files <- files[runs %in% pending]
      seen <<- c(seen, files)
      outcomes <- checkpoint_outcomes(files, store$id, nrow(job$runs))
      here <- identical(source$results, place$results)
      found <- c(found, lapply(outcomes, function(r) {
        r$stored <- here
        r
      }))
    }
    found <- found[!duplicated(vapply(found, function(r) r$run, 0L))]
    in_jobs <<- c(in_jobs, unlist(lapply(found, function(r) r$seconds)))
    pending <<- setdiff(pending, vapply(found, function(r) r$run, 0L))
    found
  }

  arrived <- gather()
  holders <- batch_holders(reg, place, sources, elsewhere$cancelled)
  stale <- holders$claims[!holders$claims$batch %in% holders$live, ]
  unlink(stale$file[stale$run %in% pending])
  submit <- setdiff(pending, holders$runs)
  if (length(submit) > 0) {
    batch_submit(reg, job, store, place, submit, chunk_size, resources)
  }
  # Runs that a job of an earlier call holds: should that job end without
  # them (cancelled, or ending as this call started), they are submitted
  # from here, once.
  earlier <- setdiff(pending, submit)

  missing_polls <- stats::setNames(integer(length(pending)), pending)
  missing_since <- stats::setNames(rep(NA_real_, length(pending)), pending)
  latency <- reg$cluster.functions$fs.latency
  if (!is.numeric(latency) || length(latency) != 1 || is.na(latency)) {
    latency <- 0
  }
  any_lost <- FALSE
  timed_out <- character(0)
  polls <- 0L
  repeat {
    arrived <- c(arrived, gather())
    if (length(pending) == 0) {
      if (length(arrived) > 0) deliver(arrived)
      break
    }
    holders <- batch_holders(reg, place, sources, elsewhere$cancelled)
    key <- as.character(pending)
    held <- pending %in% holders$runs
    missing_polls[key] <- ifelse(held, 0L, missing_polls[key] + 1L)
    now <- proc.time()[["elapsed"]]
    missing_since[key] <- ifelse(held, NA_real_,
                                 ifelse(is.na(missing_since[key]), now,
                                        missing_since[key]))
    gone <- pending[missing_polls[key] >= kBatchtoolsExpiryPolls &
                      now - missing_since[key] >= latency]
    if (length(gone) > 0) {
      arrived <- c(arrived, gather())
      gone <- intersect(gone, pending)
      again <- intersect(gone, earlier)
      if (length(again) > 0) {
        stale <- holders$claims[holders$claims$run %in% again, ]
        unlink(stale$file)
        batch_submit(reg, job, store, place, again, chunk_size, resources)
        earlier <- setdiff(earlier, again)
        key <- as.character(again)
        missing_polls[key] <- 0L
        missing_since[key] <- NA_real_
        gone <- setdiff(gone, again)
      }
    }
    if (length(gone) > 0) {
      fates <- batch_fates(gone, holders$records, in_jobs)
      timed_out <- union(timed_out, fates$timed_out)
      arrived <- c(arrived, Map(function(k, text) {
        ensemble_lost(job, k, text)
      }, gone, fates$text))
      any_lost <- TRUE
      pending <- setdiff(pending, gone)
    }
    deliver(arrived, jobs = holders$counts)
    arrived <- list()
    if (length(pending) == 0) break
    polls <- polls + 1L
    Sys.sleep(min(kBatchtoolsPollSeconds, 0.2 * 1.3^polls))
  }
  if (length(timed_out) > 0) {
    warning(batch_timeout_advice(timed_out, holders$records, in_jobs),
            call. = FALSE)
  }
  !any_lost
}

# The places other than this checkpoint where jobs of an earlier call write:
# the original of a checkpoint that was copied, whose results are collected
# from there. The jobs of a checkpoint that was moved away write into a
# folder that is gone: they are cancelled and forgotten (their ids are
# returned, so that they no longer count as holding runs while the
# scheduler ends them), and their runs that did not finish are submitted
# from here.
batch_elsewhere <- function(reg, place) {
  records <- chunk_records(place)
  away <- records[records$results != place$results, , drop = FALSE]
  if (nrow(away) == 0) return(list(sources = list(), cancelled = character(0)))
  origins <- unique(away$results)
  gone <- origins[!dir.exists(origins)]
  moved <- away[away$results %in% gone, , drop = FALSE]
  cancelled <- intersect(unlist(moved$batch), unlist(live_batch_ids(reg)))
  for (batch in cancelled) {
    try(batchtools_quietly(reg$cluster.functions$killJob(reg, batch)),
        silent = TRUE)
  }
  unlink(moved$file)
  kept <- away[!away$results %in% gone, , drop = FALSE]
  list(sources = lapply(unique(kept$results), function(results) {
    list(results = results,
         claims = kept$claims[match(results, kept$results)])
  }), cancelled = cancelled)
}

# The chunks submitted so far, one row each: the scheduler's id of its job,
# its runs, its log, where it writes, its walltime, its threads and its
# record file.
chunk_records <- function(place) {
  files <- list.files(place$chunks, pattern = "\\.rds$", full.names = TRUE)
  records <- lapply(files, function(file) {
    tryCatch(readRDS(file), error = function(e) NULL)
  })
  kept <- !vapply(records, is.null, NA)
  records <- records[kept]
  data.frame(
    batch = I(lapply(records, function(r) r$batch)),
    runs = I(lapply(records, function(r) r$runs)),
    log = vapply(records, function(r) r$log, ""),
    results = vapply(records, function(r) r$results, ""),
    claims = vapply(records, function(r) r$claims, ""),
    walltime = vapply(records, function(r) {
      if (is.null(r$walltime)) NA_real_ else as.numeric(r$walltime)
    }, 0),
    threads = vapply(records, function(r) {
      if (is.null(r$threads)) 1L else as.integer(r$threads)
    }, 0L),
    submitted = vapply(records, function(r) r$submitted, 0),
    file = files[kept], stringsAsFactors = FALSE)
}

# The scheduler's ids of this user's jobs that are queued and running, or
# NULL when the scheduler cannot be asked.
live_batch_ids <- function(reg) {
  cf <- reg$cluster.functions
  ask <- function(list_jobs) {
    if (is.null(list_jobs)) character(0) else as.character(list_jobs(reg))
  }
  tryCatch(batchtools_quietly(list(queued = ask(cf$listJobsQueued),
                                   running = ask(cf$listJobsRunning))),
           error = function(e) NULL)
}

# Which runs a job on the scheduler holds: those of its recorded chunk, and
# those it claimed (a job of a lost session that was never recorded, or a
# job of the original of a copied checkpoint). The claims are read before
# the scheduler is asked, so that a claim whose job is not listed is one
# whose job has ended. Jobs just `cancelled` here no longer count. When the
# scheduler cannot be asked, every run counts as held.
batch_holders <- function(reg, place, sources, cancelled) {
  claims <- do.call(rbind, lapply(sources, function(source) {
    files <- list.files(source$claims, pattern = "^run-[0-9]+$",
                        full.names = TRUE)
    batch <- vapply(files, function(file) {
      text <- tryCatch(suppressWarnings(readLines(file, n = 1)),
                       error = function(e) character(0))
      if (length(text) == 1) text else NA_character_
    }, "", USE.NAMES = FALSE)
    data.frame(run = as.integer(sub("^run-0*", "", basename(files))),
               batch = batch, file = files, stringsAsFactors = FALSE)
  }))
  records <- chunk_records(place)
  listed <- live_batch_ids(reg)
  if (is.null(listed)) {
    return(list(runs = unlist(records$runs), claims = claims[0, ],
                records = records, live = character(0),
                counts = NULL))
  }
  listed <- lapply(listed, setdiff, cancelled)
  live <- unlist(listed)
  claimed <- !is.na(claims$batch) & claims$batch %in% live
  recorded <- vapply(records$batch, function(b) any(b %in% live), NA)
  in_state <- function(ids) {
    sum(vapply(records$batch, function(b) any(b %in% ids), NA))
  }
  list(runs = unique(c(unlist(records$runs[recorded]), claims$run[claimed])),
       claims = claims, records = records, live = live,
       counts = c(queued = in_state(listed$queued),
                  running = in_state(listed$running)))
}

# Submits the runs in chunks, one job per chunk, in a registry of their
# own with the cluster functions of `reg`, wrapped so that each chunk's
# record is written the moment the scheduler has accepted its job.
batch_submit <- function(reg, job, store, place, runs, chunk_size,
                         resources) {
  reg <- batch_registry(place, reg$cluster.functions)
  remote <- remote_job(job)
  variable <- unname(kBatchIdVariables[reg$cluster.functions$name])
  target <- list(results = place$results, claims = place$claims,
                 id = store$id, variable = variable)
  chunks <- unname(split(runs, ceiling(seq_along(runs) / chunk_size)))
  mapped <- batchtools_quietly(batchtools::batchMap(
    remote$run, ids = chunks,
    more.args = c(remote[c("payload", "paths", "version")],
                  list(store = target)),
    reg = reg))
  cf <- reg$cluster.functions
  submit_job <- cf$submitJob
  cf$submitJob <- function(reg, jc) {
    submitted <- submit_job(reg, jc)
    if (submitted$status == 0L) {
      batch <- as.character(submitted$batch.id)
      record <- list(batch = batch,
                     runs = unlist(chunks[match(jc$jobs$job.id,
                                                mapped$job.id)]),
                     log = jc$log.file, results = place$results,
                     claims = place$claims, walltime = resources$walltime,
                     threads = job_threads(job$threads, resources),
                     submitted = as.numeric(Sys.time()))
      name <- gsub("[^A-Za-z0-9_.-]", "_", batch[1])
      save_atomically(record, file.path(place$chunks, paste0(name, ".rds")))
    }
    submitted
  }
  reg$cluster.functions <- cf
  batchtools_quietly(batchtools::submitJobs(mapped, resources = resources,
                                            reg = reg))
  invisible()
}

# What became of runs that no job holds and that have no result: the last
# job that held each, and whether the scheduler ended it at its time limit.
batch_fates <- function(runs, records, in_jobs) {
  records <- records[order(records$submitted), , drop = FALSE]
  logs <- list()
  timed <- function(r) {
    log <- records$log[r]
    if (is.null(logs[[log]])) {
      text <- tryCatch(suppressWarnings(readLines(log)),
                       error = function(e) character(0))
      logs[[log]] <<- any(grepl(kTimeLimitPattern, text))
    }
    logs[[log]]
  }
  timed_out <- character(0)
  text <- vapply(runs, function(k) {
    holding <- which(vapply(records$runs, function(r) k %in% r, NA))
    if (length(holding) == 0) {
      return(paste0("no batch job holds this run (its job was not recorded ",
                    "and ended without its result); call again with the ",
                    "same checkpoint to solve it"))
    }
    r <- holding[length(holding)]
    batch <- paste(records$batch[[r]], collapse = ", ")
    if (timed(r)) {
      timed_out <<- union(timed_out, batch)
      paste0("batch job ", batch, " ran out of its walltime",
             if (is.finite(records$walltime[r])) {
               paste0(" of ", format(records$walltime[r]), " s")
             },
             " before solving this run (the runs it finished are kept); ",
             "call again with the same checkpoint to solve it")
    } else {
      paste0("batch job ", batch, " ended without this run's result ",
             "(cancelled, killed or failed; its log is '", records$log[r],
             "'); call again with the same checkpoint to solve it")
    }
  }, "")
  list(text = text, timed_out = timed_out)
}

# The warning after jobs ran out of their walltime: which jobs, and the
# walltime their chunks needed on their threads at the cost per run (core
# seconds) measured in the jobs.
batch_timeout_advice <- function(batches, records, in_jobs) {
  chosen <- vapply(records$batch, function(b) {
    paste(b, collapse = ", ") %in% batches
  }, NA)
  walltime <- unique(records$walltime[chosen])
  runs <- max(lengths(records$runs[chosen]))
  threads <- min(records$threads[chosen])
  cost <- if (length(in_jobs) > 0) stats::median(in_jobs) else NA_real_
  needed <- kJobStartSeconds + runs * cost / threads
  paste0("duvrin_ensemble: batch job", if (length(batches) > 1) "s", " ",
         paste(batches, collapse = ", "), " ran out of ",
         if (length(batches) > 1) "their" else "its", " walltime",
         if (length(walltime) == 1 && is.finite(walltime)) {
           paste0(" (", format(walltime), " s)")
         },
         "; the runs finished in ", if (length(batches) > 1) "them" else "it",
         " are kept and the others are reported as lost",
         if (is.finite(needed)) {
           paste0(". At the measured ", format(signif(cost, 2)), " s per ",
                  "run a chunk of ", runs, " runs",
                  if (threads > 1) paste0(" on ", threads, " threads"),
                  " needs about ",
                  ceiling(needed), " s: give resources = list(walltime = ",
                  60 * ceiling(1.5 * needed / 60), ") or more, or call ",
                  "again as it is, which sizes the chunks from that cost ",
                  "to fit the walltime")
         })
}

# In a batch job: solves the runs `ids` of its chunk on `job$threads`
# threads, in batches that grow from one run per thread to what the
# threads solve in about `kJobBatchSeconds`, and writes each run's outcome
# to its result file as its batch ends. A run that is solved already or
# claimed by another job is skipped. The claim is a file made by a hard
# link, which of two jobs only one can make; a job that the scheduler
# started again after a failure keeps its id and takes its own claims back.
batch_job_chunk <- function(ids, payload, store) {
  job <- batch_job_ensemble(payload, store$id)
  batch <- if (is.na(store$variable) || !nzchar(Sys.getenv(store$variable))) {
    as.character(Sys.getpid())
  } else {
    Sys.getenv(store$variable)
  }
  threads <- if (is.null(job$threads)) duvrin_threads() else job$threads
  cores <- max(1L, threads)
  size <- cores
  kind <- if (is.null(job$times)) "steady" else "run"
  most <- kThreadBatchRuns[[kind]] * cores
  while (length(ids) > 0) {
    taken <- ids[seq_len(min(size, length(ids)))]
    ids <- ids[-seq_along(taken)]
    claimed <- taken[vapply(taken, batch_job_claim, NA, store = store,
                            batch = batch)]
    if (length(claimed) == 0) next
    start <- proc.time()[["elapsed"]]
    outcomes <- ensemble_chunk_threaded(job, claimed, threads)
    seconds <- proc.time()[["elapsed"]] - start
    for (outcome in outcomes) {
      outcome$seconds <- seconds * min(cores, length(claimed)) /
        length(claimed)
      outcome$in_job <- TRUE
      outcome$job <- batch
      outcome$ensemble <- store$id
      save_atomically(list(outcome), run_result_file(store$results,
                                                     outcome$run))
    }
    unlink(batch_claim_file(store, claimed))
    size <- next_job_batch_size(size, length(claimed), seconds, cores,
                                most)
  }
  invisible("solved")
}

# The longest a batch of a job is meant to take, seconds: what a job that
# is cancelled or out of time loses at most of its work.
kJobBatchSeconds <- 2

# The runs of a job's next batch: what fills `kJobBatchSeconds` at the pace
# of the last one, growing at most fourfold, in whole rounds of `cores` runs
# and at most `most`.
next_job_batch_size <- function(size, solved, seconds, cores, most) {
  fitting <- if (seconds > 0) solved * kJobBatchSeconds / seconds else Inf
  rounds <- floor(min(fitting, 4 * size) / cores)
  as.integer(min(most, max(1, rounds) * cores))
}

batch_claim_file <- function(store, k) {
  file.path(store$claims, sprintf("run-%08d", k))
}

# Claims run `k` for the job `batch`: FALSE when it is solved already or
# claimed by another job.
batch_job_claim <- function(k, store, batch) {
  result <- run_result_file(store$results, k)
  if (file.exists(result)) return(FALSE)
  claim <- batch_claim_file(store, k)
  mine <- paste0(claim, ".", Sys.getpid())
  writeLines(batch, mine)
  claimed <- suppressWarnings(file.link(mine, claim))
  unlink(mine)
  if (!claimed) {
    holder <- tryCatch(readLines(claim, n = 1), error = function(e) "")
    if (!identical(holder, batch)) return(FALSE)
  }
  if (file.exists(result)) {
    unlink(claim)
    return(FALSE)
  }
  TRUE
}

# The ensemble of a batch job, read once for all runs of its chunk.
batch_job_state <- new.env(parent = emptyenv())

batch_job_ensemble <- function(payload, id) {
  if (!identical(batch_job_state$id, id)) {
    batch_job_state$job <- unserialize(payload)
    batch_job_state$id <- id
  }
  batch_job_state$job
}
