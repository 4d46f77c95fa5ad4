# Checkpoints of an ensemble: a directory that holds what identifies the
# ensemble (ensemble.rds) and the outcomes of the runs finished so far, one
# RDS file per delivered batch. A later call with the same directory and the
# same ensemble reads the finished runs and solves only the missing ones.
# Runs lost with a worker or a batch job are not written, so that they are
# solved again; a result file that cannot be read is set aside under a name
# ending in ".damaged", with a warning, and its runs are solved again.

# What identifies an ensemble in its checkpoint directory: every input of the
# results, with the extractor as source text.
checkpoint_key <- function(job) {
  key <- job[setdiff(names(job), c("extract", "variant"))]
  key$extract <- if (is.null(job$extract)) NULL else
    deparse(utils::removeSource(job$extract))
  key
}

checkpoint_open <- function(directory, job, caller) {
  if (!is.character(directory) || length(directory) != 1) {
    stop_duvrin(caller, "'checkpoint' must be a directory name; got ",
                describe_value(directory))
  }
  key_file <- file.path(directory, "ensemble.rds")
  key <- checkpoint_key(job)
  if (!dir.exists(directory)) {
    dir.create(directory, recursive = TRUE)
  }
  if (!file.exists(key_file)) {
    if (length(checkpoint_files(directory)) > 0) {
      stop_duvrin(caller, "checkpoint directory '", directory, "' holds ",
                  "results but no ensemble.rds")
    }
    save_atomically(key, key_file)
    return(list())
  }
  stored <- tryCatch(readRDS(key_file), error = function(e) e)
  if (inherits(stored, "error")) {
    stop_duvrin(caller, "the checkpoint file '", key_file, "' is damaged (",
                conditionMessage(stored), "), so the results in '",
                directory, "' cannot be matched to this ensemble; delete ",
                "the directory to start again, or restore the file")
  }
  if (!identical(stored, key)) {
    stop_duvrin(caller, "checkpoint directory '", directory, "' holds the ",
                "results of another ensemble (other runs, inputs or ",
                "settings); give a new directory or delete it")
  }
  finished <- unlist(lapply(checkpoint_files(directory), checkpoint_read,
                            nruns = nrow(job$runs)),
                     recursive = FALSE)
  ids <- vapply(finished, function(r) r$run, 0L)
  finished[!duplicated(ids)]
}

# The outcomes in one result file, or none (with a warning naming the file)
# when it cannot be read or does not hold outcomes of this ensemble.
checkpoint_read <- function(file, nruns) {
  outcomes <- tryCatch(readRDS(file), error = function(e) e)
  valid <- !inherits(outcomes, "error") && is.list(outcomes) &&
    all(vapply(outcomes, function(r) {
      is.list(r) && is.integer(r$run) && length(r$run) == 1 &&
        r$run >= 1 && r$run <= nruns && is.character(r$status)
    }, NA))
  if (valid) return(outcomes)
  aside <- paste0(file, ".damaged")
  file.rename(file, aside)
  warning("duvrin_ensemble: the checkpoint file '", file, "' is damaged (",
          if (inherits(outcomes, "error")) conditionMessage(outcomes) else
            "not a list of run outcomes",
          "); it is set aside as '", basename(aside),
          "' and its runs are solved again", call. = FALSE)
  list()
}

checkpoint_files <- function(directory) {
  sort(list.files(directory, pattern = "^batch-[0-9]+-[0-9]+\\.rds$",
                  full.names = TRUE))
}

checkpoint_write <- function(directory, results) {
  kept <- Filter(function(r) !isTRUE(r$lost), results)
  if (length(kept) == 0) return(invisible())
  ids <- vapply(kept, function(r) r$run, 0L)
  file <- file.path(directory, sprintf("batch-%08d-%08d.rds", min(ids),
                                       max(ids)))
  save_atomically(kept, file)
}

# Written under a temporary name and renamed, so that an interruption never
# leaves a partial file under the final name.
save_atomically <- function(object, file) {
  partial <- paste0(file, ".partial")
  saveRDS(object, partial)
  file.rename(partial, file)
}
