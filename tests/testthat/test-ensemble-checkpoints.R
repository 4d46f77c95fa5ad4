# Checkpoints claimed by one session at a time: two processes that start
# different ensembles on one directory at the same moment, a lock left by a
# process that died, a result file of another ensemble, and a directory
# that cannot be written.

rscript <- file.path(R.home("bin"), "Rscript")

# The lines that make a fresh R process see the library under test.
library_lines <- function() {
  c(sprintf(".libPaths(c(%s))", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(DUVRIN))")
}

test_that("of two sessions starting ensembles on one checkpoint only one is accepted, every time", {
  skip_on_os("windows")
  trials <- 25
  directory <- tempfile("race-")
  dir.create(directory)
  on.exit(unlink(directory, recursive = TRUE))
  # Each process goes through the same fresh checkpoints; at each one it
  # waits for the other, so that both claim it within a millisecond or so.
  script <- file.path(directory, "race.R")
  writeLines(c(
    library_lines(),
    "args <- commandArgs(trailingOnly = TRUE)",
    "me <- args[1]; other <- args[2]; rfdet <- as.numeric(args[3])",
    paste0("root <- ", deparse(directory)),
    paste0("for (i in seq_len(", trials, ")) {"),
    "  file.create(file.path(root, paste0('ready-', i, '-', me)))",
    "  deadline <- Sys.time() + 30",
    "  while (!file.exists(file.path(root, paste0('ready-', i, '-', other))) &&",
    "         Sys.time() < deadline) Sys.sleep(0.001)",
    "  outcome <- tryCatch({",
    "    duvrin_ensemble(data.frame(rfdet = c(rfdet, rfdet + 0.001)),",
    "                    outputs = 'o2flux', progress = FALSE,",
    "                    checkpoint = file.path(root, paste0('cp-', i)))",
    "    'accepted'",
    "  }, error = function(e) conditionMessage(e))",
    "  cat(i, outcome, '\\n', sep = '\\t', file = file.path(root, me),",
    "      append = TRUE)",
    "}"), script)
  rfdet <- c(a = 0.03, b = 0.07)
  system2(rscript, c("--vanilla", script, "a", "b", rfdet[["a"]]),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  system2(rscript, c("--vanilla", script, "b", "a", rfdet[["b"]]),
          stdout = FALSE, stderr = FALSE)
  deadline <- Sys.time() + 60
  read_log <- function(me) {
    file <- file.path(directory, me)
    if (!file.exists(file)) return(character(0))
    readLines(file)
  }
  while (length(read_log("a")) < trials && Sys.time() < deadline) {
    Sys.sleep(0.1)
  }
  outcomes <- lapply(c(a = "a", b = "b"), function(me) {
    fields <- strsplit(read_log(me), "\t")
    vapply(fields, `[`, "", 2)
  })
  expect_length(outcomes$a, trials)
  expect_length(outcomes$b, trials)
  accepted <- cbind(a = outcomes$a == "accepted", b = outcomes$b == "accepted")
  expect_true(all(rowSums(accepted) == 1))
  refused <- c(outcomes$a[!accepted[, "a"]], outcomes$b[!accepted[, "b"]])
  expect_match(refused, paste0("is in use by process [0-9]+ on .* since|",
                               "holds the results of another ensemble"))

  # Each checkpoint holds the winner's runs: resuming it solves nothing and
  # returns the winner's table.
  sequential <- lapply(rfdet, function(x) {
    duvrin_ensemble(data.frame(rfdet = c(x, x + 0.001)), outputs = "o2flux",
                    progress = FALSE)
  })
  for (i in seq_len(trials)) {
    winner <- colnames(accepted)[accepted[i, ]]
    solved <- integer(0)
    resumed <- duvrin_ensemble(
      data.frame(rfdet = c(rfdet[[winner]], rfdet[[winner]] + 0.001)),
      outputs = "o2flux", checkpoint = file.path(directory, paste0("cp-", i)),
      progress = function(state) solved <<- c(solved, state$runs))
    expect_identical(solved, integer(0), label = paste("trial", i))
    expect_identical(resumed, sequential[[winner]], label = paste("trial", i))
  }
})

test_that("a lock of a process that ended is taken over; a live one is named", {
  skip_on_os("windows")
  runs <- data.frame(rfdet = c(0.04, 0.06))
  directory <- tempfile("locked-")
  on.exit(unlink(directory, recursive = TRUE))
  complete <- duvrin_ensemble(runs, outputs = "o2flux", progress = FALSE,
                              checkpoint = directory)
  lock <- file.path(directory, "lock")
  expect_false(file.exists(lock))
  owner <- function(pid) {
    c(paste0("pid: ", pid), paste0("started: ", DUVRIN:::process_start(pid)),
      paste0("host: ", Sys.info()[["nodename"]]),
      "since: 2026-01-01 00:00:00 UTC", "token: other")
  }
  ended <- as.integer(system2(rscript, c("--vanilla", "-e",
                                         shQuote("cat(Sys.getpid())")),
                              stdout = TRUE))
  writeLines(owner(ended), lock)
  expect_identical(duvrin_ensemble(runs, outputs = "o2flux", progress = FALSE,
                                   checkpoint = directory), complete)
  expect_false(file.exists(lock))

  sleeper <- file.path(directory, "sleeper.pid")
  system2("sh", c("-c", shQuote(paste0("sleep 30 & echo $! > ",
                                       shQuote(sleeper)))))
  live <- as.integer(readLines(sleeper))
  on.exit(tools::pskill(live), add = TRUE, after = FALSE)
  writeLines(owner(live), lock)
  expect_error(duvrin_ensemble(runs, outputs = "o2flux", progress = FALSE,
                               checkpoint = directory),
               paste0("checkpoint directory '.*' is in use by process ", live,
                      " on .* since 2026-01-01 00:00:00 UTC; wait until that ",
                      "ensemble ends, or, if that process is gone, delete"))
  expect_true(file.exists(lock))
})

test_that("a result file of another ensemble is set aside, never returned", {
  ensemble <- function(rfdet, checkpoint = NULL, progress = FALSE) {
    duvrin_ensemble(data.frame(rfdet = rfdet), outputs = "o2flux",
                    checkpoint = checkpoint, progress = progress)
  }
  mine <- tempfile("mine-")
  other <- tempfile("other-")
  on.exit(unlink(c(mine, other), recursive = TRUE))
  complete <- ensemble(c(0.03, 0.05), mine)
  ensemble(c(0.04, 0.06), other)
  # The other ensemble's file takes the place of this one's.
  file.copy(file.path(other, "batch-00000001-00000002.rds"),
            file.path(mine, "batch-00000001-00000002.rds"), overwrite = TRUE)
  solved <- integer(0)
  expect_warning(
    resumed <- ensemble(c(0.03, 0.05), mine, progress = function(state) {
      solved <<- c(solved, state$runs)
    }),
    "'.*batch-00000001-00000002.rds' holds results of another ensemble; it is set aside as 'batch-00000001-00000002.rds.foreign'")
  expect_identical(sort(solved), 1:2)
  expect_identical(resumed, complete)
})

test_that("a checkpoint directory that cannot be written is named with the reason", {
  skip_on_os("windows")
  directory <- tempfile("read-only-")
  dir.create(directory)
  on.exit(unlink(directory, recursive = TRUE))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  # The directory itself, and a new one inside it.
  checkpoints <- c(directory, file.path(directory, "sweep"))
  writeLines(c(library_lines(),
               paste0("for (checkpoint in ",
                      paste(deparse(checkpoints), collapse = ""), ") ",
                      "cat(tryCatch(duvrin_ensemble(data.frame(rfdet = 0.05), ",
                      "progress = FALSE, checkpoint = checkpoint), ",
                      "error = conditionMessage), '\\n')")), script)
  command <- paste(shQuote(rscript), "--vanilla", shQuote(script))
  # Root writes through permissions: it gets a read-only mount of the
  # directory in a mount namespace of its own.
  if (Sys.info()[["effective_user"]] == "root") {
    skip_if(Sys.which("unshare") == "", "no unshare here")
    command <- paste0("unshare -m sh -c ", shQuote(paste0(
      "mount --bind ", directory, " ", directory, " && mount -o ",
      "remount,bind,ro ", directory, " ", directory, " && ", command)))
  } else {
    Sys.chmod(directory, "0555")
    on.exit(Sys.chmod(directory, "0755"), add = TRUE, after = FALSE)
  }
  said <- suppressWarnings(system(command, intern = TRUE))
  skip_if(!is.null(attr(said, "status")), "no read-only directory here")
  expect_length(said, 2)
  for (i in 1:2) {
    expect_match(said[i], paste0("^duvrin_ensemble: cannot write to the ",
                                 "checkpoint directory '", checkpoints[i],
                                 "' \\((Read-only file system|Permission ",
                                 "denied)\\); give a directory you can ",
                                 "write to"))
  }
})
