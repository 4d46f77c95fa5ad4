# Checkpoints of an ensemble: a directory that holds what identifies the
# ensemble (ensemble.rds, with an id drawn when the directory was claimed),
# the lock of the session that works in it, and the outcomes of the runs
# finished so far: one RDS file per batch the session delivered
# (batch-*.rds) and, with engine = "batchtools", one per run written by the
# batch job that solved it (results/run-*.rds). Every outcome carries the
# ensemble's id, so that a result file of another ensemble is never taken
# for one of this ensemble.
#
# A later call with the same directory and the same ensemble reads the
# finished runs and solves only the missing ones. Runs lost with a worker or
# a batch job are not written, so that they are solved again; a result file
# that cannot be read, or that holds outcomes of another ensemble, is set
# aside (".damaged" or ".foreign") with a warning, and its runs are solved
# again.

# What identifies an ensemble in its checkpoint directory: every input of the
# results, with the extractor as source text.
checkpoint_key <- function(job) {
  key <- job[setdiff(names(job), c("extract", "variant"))]
  key$extract <- if (is.null(job$extract)) NULL else
    deparse(utils::removeSource(job$extract))
  key
}

# Claims the directory for this session (see checkpoint_lock()), checks or
# writes what identifies the ensemble and reads the finished runs. Returns
# the directory as an absolute path, the ensemble's id, the finished
# outcomes and `release()`, which gives up the lock.
checkpoint_open <- function(directory, job, caller) {
  if (!is.character(directory) || length(directory) != 1 ||
      is.na(directory) || !nzchar(directory)) {
    stop_duvrin(caller, "'checkpoint' must be a directory name; got ",
                describe_value(directory))
  }
  # Another session may make the directory at the same moment.
  if (!suppressWarnings(dir.create(directory, recursive = TRUE)) &&
      !dir.exists(directory)) {
    writing_checked(dir.create(directory, recursive = TRUE), directory,
                    caller)
  }
  directory <- normalizePath(directory, mustWork = TRUE)
  release <- checkpoint_lock(directory, caller)
  opened <- FALSE
  on.exit(if (!opened) release())
  key <- checkpoint_key(job)
  stored <- checkpoint_stored_key(directory, key, caller)
  if (!identical(stored[setdiff(names(stored), "id")], key)) {
    stop_duvrin(caller, "checkpoint directory '", directory, "' holds the ",
                "results of another ensemble (other runs, inputs or ",
                "settings); give a new directory or delete it")
  }
  finished <- checkpoint_outcomes(checkpoint_files(directory), stored$id,
                                  nrow(job$runs))
  opened <- TRUE
  list(directory = directory, id = stored$id, finished = finished,
       release = release)
}

# The key stored in the directory, written first by whichever session
# claims a new directory: a hard link never replaces an existing file, so
# that of two sessions that find the directory empty only one writes it.
checkpoint_stored_key <- function(directory, key, caller) {
  key_file <- file.path(directory, "ensemble.rds")
  if (!file.exists(key_file)) {
    if (length(checkpoint_files(directory)) > 0) {
      stop_duvrin(caller, "checkpoint directory '", directory, "' holds ",
                  "results but no ensemble.rds")
    }
    partial <- tempfile("ensemble-", tmpdir = directory, fileext = ".rds")
    writing_checked(saveRDS(c(key, list(id = ensemble_id())), partial),
                    directory, caller)
    suppressWarnings(file.link(partial, key_file))
    unlink(partial)
  }
  stored <- tryCatch(readRDS(key_file), error = function(e) e)
  if (is.list(stored) && !inherits(stored, "error") && is.null(stored$id)) {
    stop_duvrin(caller, "checkpoint directory '", directory, "' was made by ",
                "an earlier version of DUVRIN, whose results do not say ",
                "which ensemble they belong to; delete it to start again")
  }
  if (inherits(stored, "error") || !is.list(stored) ||
      !is.character(stored$id)) {
    stop_duvrin(caller, "the checkpoint file '", key_file, "' is damaged (",
                if (inherits(stored, "error")) conditionMessage(stored) else
                  "not the key of an ensemble",
                "), so the results in '", directory, "' cannot be matched ",
                "to this ensemble; delete the directory to start again, or ",
                "restore the file")
  }
  stored
}

# A new ensemble's id, drawn without the session's random numbers.
ensemble_id <- function() {
  paste0(Sys.info()[["nodename"]], "-", Sys.getpid(), "-",
         format(as.numeric(Sys.time()) * 1e6, scientific = FALSE), "-",
         basename(tempfile("")))
}

# Evaluates `expr`, which writes into `directory`; a failure to write is an
# error naming the directory and the reason (R itself says only "cannot open
# the connection").
writing_checked <- function(expr, directory, caller) {
  reason <- NULL
  fail <- function(text) {
    stop_duvrin(caller, "cannot write to the checkpoint directory '",
                directory, "' (", text, "); give a directory you can ",
                "write to")
  }
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) {
      fail(if (is.null(reason)) conditionMessage(e) else reason)
    }),
    warning = function(w) {
      text <- conditionMessage(w)
      said <- regmatches(text, regexec("reason '([^']*)'", text))[[1]]
      reason <<- if (length(said) == 2) said[2] else sub("^.*: ", "", text)
      invokeRestart("muffleWarning")
    })
  if (!is.null(reason) && identical(value, FALSE)) fail(reason)
  value
}

# The lock of the session working in a checkpoint: a file made by a hard
# link, so that of two sessions starting together exactly one gets it,
# naming the process, its start and its host. A lock whose process has ended
# on this host is taken over; one of a live process, or of another host, is
# an error saying who holds it. Returns the function that releases it.
checkpoint_lock <- function(directory, caller) {
  lock <- file.path(directory, "lock")
  owner <- process_identity()
  mine <- tempfile("lock-", tmpdir = directory)
  writing_checked(writeLines(paste0(names(owner), ": ", owner), mine),
                  directory, caller)
  on.exit(unlink(mine))
  release <- function() {
    if (identical(lock_owner(lock)[["token"]], owner[["token"]])) {
      unlink(lock)
    }
    invisible()
  }
  for (attempt in 1:3) {
    if (suppressWarnings(file.link(mine, lock))) return(release)
    held <- lock_owner(lock)
    if (is.null(held)) next
    if (lock_holder_alive(held)) {
      stop_duvrin(caller, "checkpoint directory '", directory, "' is in ",
                  "use by process ", held[["pid"]], " on ", held[["host"]],
                  " since ", held[["since"]], "; wait until that ensemble ",
                  "ends, or, if that process is gone, delete '", lock, "'")
    }
    # Set aside under a name of this session's own, so that of two sessions
    # that found it stale only one removes it; a lock that another session
    # took in between is put back.
    aside <- paste0(mine, ".stale")
    if (suppressWarnings(file.rename(lock, aside))) {
      if (!identical(lock_owner(aside), held)) {
        suppressWarnings(file.link(aside, lock))
      }
      unlink(aside)
    }
  }
  stop_duvrin(caller, "could not lock the checkpoint directory '", directory,
              "': other sessions keep taking it")
}

lock_owner <- function(file) {
  text <- tryCatch(suppressWarnings(readLines(file)), error = function(e) NULL)
  fields <- regmatches(text, regexpr(": ", text), invert = TRUE)
  if (length(fields) == 0) return(NULL)
  stats::setNames(vapply(fields, `[`, "", 2), vapply(fields, `[`, "", 1))
}

# This process: its id, its start (the clock tick of /proc, where there is
# one, which tells a process from a later one with the same id), its host, a
# token of its own and the time written.
process_identity <- function() {
  pid <- Sys.getpid()
  c(pid = as.character(pid), started = process_start(pid),
    host = Sys.info()[["nodename"]],
    since = format(Sys.time(), "%Y-%m-%d %H:%M:%S %Z"),
    token = basename(tempfile("")))
}

process_start <- function(pid) {
  fields <- process_status(pid)
  if (length(fields) < 20) "unknown" else fields[20]
}

# The fields of /proc/<pid>/stat after the process's name: its state first.
process_status <- function(pid) {
  stat <- tryCatch(suppressWarnings(readLines(file.path("/proc", pid,
                                                        "stat"))),
                   error = function(e) "")
  after_name <- sub("^.*\\) ", "", paste(stat, collapse = " "))
  strsplit(after_name, " ")[[1]]
}

# Whether the process that wrote `owner` may still run: on another host it
# cannot be told, so it counts as running.
lock_holder_alive <- function(owner) {
  if (!identical(owner[["host"]], Sys.info()[["nodename"]])) return(TRUE)
  pid <- suppressWarnings(as.integer(owner[["pid"]]))
  if (is.na(pid)) return(FALSE)
  if (dir.exists("/proc/self")) {
    # A process killed but not yet reaped by its parent stays as a zombie.
    fields <- process_status(pid)
    return(length(fields) >= 20 && !fields[1] %in% c("Z", "X") &&
             identical(fields[20], owner[["started"]]))
  }
  isTRUE(tools::pskill(pid, 0L))
}

# The outcomes of the given result files, each run once.
checkpoint_outcomes <- function(files, id, nruns) {
  finished <- unlist(lapply(files, checkpoint_read, id = id, nruns = nruns),
                     recursive = FALSE)
  ids <- vapply(finished, function(r) r$run, 0L)
  finished[!duplicated(ids)]
}

# The outcomes in one result file, or none (with a warning naming the file)
# when it cannot be read, does not hold outcomes or holds those of another
# ensemble.
checkpoint_read <- function(file, id, nruns) {
  outcomes <- tryCatch(readRDS(file), error = function(e) e)
  valid <- !inherits(outcomes, "error") && is.list(outcomes) &&
    all(vapply(outcomes, function(r) {
      is.list(r) && is.integer(r$run) && length(r$run) == 1 &&
        r$run >= 1 && r$run <= nruns && is.character(r$status)
    }, NA))
  foreign <- valid && !all(vapply(outcomes, function(r) {
    identical(r$ensemble, id)
  }, NA))
  if (valid && !foreign) return(outcomes)
  aside <- paste0(file, if (foreign) ".foreign" else ".damaged")
  file.rename(file, aside)
  warning("duvrin_ensemble: the checkpoint file '", file, "' ",
          if (foreign) {
            "holds results of another ensemble"
          } else {
            paste0("is damaged (", if (inherits(outcomes, "error")) {
              conditionMessage(outcomes)
            } else {
              "not a list of run outcomes"
            }, ")")
          },
          "; it is set aside as '", basename(aside),
          "' and its runs are solved again", call. = FALSE)
  list()
}

checkpoint_files <- function(directory) {
  c(sort(list.files(directory, pattern = "^batch-[0-9]+-[0-9]+\\.rds$",
                    full.names = TRUE)),
    run_result_files(file.path(directory, "results")))
}

# The result files that batch jobs wrote, one per run.
run_result_files <- function(directory) {
  sort(list.files(directory, pattern = "^run-[0-9]+\\.rds$",
                  full.names = TRUE))
}

run_result_file <- function(directory, k) {
  file.path(directory, sprintf("run-%08d.rds", k))
}

# Writes the outcomes that are results, marked with the ensemble's id; runs
# lost with their worker are left out, and so are outcomes read from a
# result file of a batch job.
checkpoint_write <- function(checkpoint, results) {
  kept <- Filter(function(r) !isTRUE(r$lost) && !isTRUE(r$stored), results)
  if (length(kept) == 0) return(invisible())
  kept <- lapply(kept, function(r) {
    r$ensemble <- checkpoint$id
    r
  })
  ids <- vapply(kept, function(r) r$run, 0L)
  file <- file.path(checkpoint$directory,
                    sprintf("batch-%08d-%08d.rds", min(ids), max(ids)))
  save_atomically(kept, file)
}

# Written under a temporary name and renamed, so that an interruption never
# leaves a partial file under the final name.
save_atomically <- function(object, file) {
  partial <- paste0(file, ".partial-", Sys.getpid())
  saveRDS(object, partial)
  file.rename(partial, file)
}
