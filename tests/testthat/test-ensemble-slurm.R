# Ensembles through a real batch scheduler: a one-node Slurm cluster, started
# by tools/run-cluster-tests, which sets DUVRIN_SLURM and the Slurm client
# environment. Every engine that reaches Slurm gives the bits of the
# sequential ensemble; a job cancelled with scancel while it runs costs its
# own runs, which a second call with the same checkpoint solves; a call after
# the session was killed collects the jobs it left instead of submitting them
# again; nothing is left on the scheduler.

skip_if(Sys.getenv("DUVRIN_SLURM") == "",
        "no Slurm cluster here (tools/run-cluster-tests starts one)")
skip_if_not_installed("batchtools")
skip_if_not_installed("future.batchtools")

slurm_template <- system.file("batchtools", "slurm.tmpl", package = "DUVRIN")
slurm_runs <- data.frame(rfdet = rep(c(0.03, 0.04, 0.05, 0.06, 0.07), 4),
                         o2bw = rep(c(150, 200, 250, 300), each = 5))

# In a Slurm job each run takes half a second longer, so that a job of five
# runs is still running when it is cancelled; the values do not change.
slurm_extract <- function(x) {
  if (nzchar(Sys.getenv("SLURM_JOB_ID"))) Sys.sleep(0.5)
  c(o2pen = duvrin_penetration(x))
}

slurm_sequential <- local({
  cached <- NULL
  function() {
    if (is.null(cached)) {
      cached <<- duvrin_ensemble(slurm_runs, outputs = c("o2flux", "dicflux"),
                                 extract = slurm_extract, progress = FALSE)
    }
    cached
  }
})

# One ensemble through Slurm with the named engine, from a fresh working
# directory (where a registry without checkpoint lives while it runs).
slurm_ensemble <- function(engine, checkpoint = NULL, progress = FALSE) {
  if (engine == "future") {
    old <- future::plan(future.batchtools::batchtools_slurm,
                        template = slurm_template)
    on.exit(future::plan(old), add = TRUE)
    cl <- NULL
  } else {
    cl <- batchtools::makeClusterFunctionsSlurm(slurm_template,
                                                scheduler.latency = 0.1,
                                                fs.latency = 1)
  }
  duvrin_ensemble(slurm_runs, outputs = c("o2flux", "dicflux"),
                  extract = slurm_extract, engine = engine, cl = cl,
                  chunk_size = 5, checkpoint = checkpoint,
                  progress = progress)
}

slurm_jobs <- function() {
  system2("squeue", c("-h", "-o", "%i"), stdout = TRUE)
}

# Cancels the first job seen running, a second after it started, from a
# process of its own; the job's id is written to `file`.
cancel_first_running_job <- function(file) {
  script <- paste0(
    "for i in $(seq 1200); do ",
    "j=$(squeue -h -t R -o %i | head -n 1); ",
    "if [ -n \"$j\" ]; then sleep 1; scancel \"$j\"; ",
    "echo \"$j\" > ", shQuote(file), "; exit 0; fi; sleep 0.1; done")
  system2("sh", c("-c", shQuote(script)), wait = FALSE)
}

test_that("through Slurm each engine gives the sequential bits", {
  directory <- tempfile("slurm-")
  dir.create(directory)
  old <- setwd(directory)
  on.exit({
    setwd(old)
    unlink(directory, recursive = TRUE)
  })
  for (engine in c("batchtools", "future")) {
    expect_identical(slurm_ensemble(engine), slurm_sequential(),
                     label = engine)
    expect_identical(slurm_jobs(), character(0), label = engine)
    # The registry of an ensemble without checkpoint is gone.
    expect_identical(list.files(directory, pattern = "^duvrin-registry"),
                     character(0), label = engine)
  }
})

test_that("a cancelled job costs its runs only; calling again solves them", {
  directory <- tempfile("slurm-")
  dir.create(directory)
  old <- setwd(directory)
  on.exit({
    setwd(old)
    unlink(directory, recursive = TRUE)
  })
  lost_text <- list(
    batchtools = function(job) {
      paste0("^batch job ", job, " ended without this run's result")
    },
    future = function(job) "^the future solving this run failed")
  for (engine in names(lost_text)) {
    checkpoint <- file.path(directory, paste0("sweep-", engine))
    cancelled <- file.path(directory, paste0("cancelled-", engine))
    cancel_first_running_job(cancelled)
    first <- slurm_ensemble(engine, checkpoint = checkpoint)
    expect_true(file.exists(cancelled), label = engine)
    job <- readLines(cancelled)
    lost <- which(first$status != "ok")
    expect_gt(length(lost), 0)
    # One chunk: five consecutive runs of the table.
    expect_identical(length(unique(ceiling(lost / 5))), 1L, label = engine)
    expect_match(first$message[lost], lost_text[[engine]](job),
                 label = engine)
    expect_identical(first[-lost, ], slurm_sequential()[-lost, ],
                     label = engine)

    solved <- integer(0)
    second <- slurm_ensemble(engine, checkpoint = checkpoint,
                             progress = function(state) {
                               solved <<- c(solved, state$runs)
                             })
    expect_identical(sort(solved), lost, label = engine)
    expect_identical(second, slurm_sequential(), label = engine)
    expect_identical(slurm_jobs(), character(0), label = engine)
  }
})

test_that("after a lost session its jobs are collected, none resubmitted", {
  directory <- tempfile("slurm-")
  dir.create(directory)
  old <- setwd(directory)
  on.exit({
    setwd(old)
    unlink(directory, recursive = TRUE)
  })
  checkpoint <- file.path(directory, "sweep")
  inputs <- file.path(directory, "inputs.rds")
  saveRDS(list(runs = slurm_runs, template = slurm_template,
               checkpoint = checkpoint), inputs)
  script <- file.path(directory, "lost-session.R")
  writeLines(c(
    paste0(".libPaths(", paste(deparse(.libPaths()), collapse = ""), ")"),
    "suppressPackageStartupMessages(library(DUVRIN))",
    paste0("inputs <- readRDS(", deparse(inputs), ")"),
    paste0("extract <- ", paste(deparse(slurm_extract), collapse = "\n")),
    "slurm <- batchtools::makeClusterFunctionsSlurm(inputs$template)",
    "duvrin_ensemble(inputs$runs, outputs = c('o2flux', 'dicflux'),",
    "                extract = extract, engine = 'batchtools', cl = slurm,",
    "                chunk_size = 5, checkpoint = inputs$checkpoint,",
    "                progress = FALSE)"), script)
  pid_file <- file.path(directory, "session.pid")
  system2("sh", c("-c", shQuote(paste0(
    shQuote(file.path(R.home("bin"), "Rscript")), " --vanilla ",
    shQuote(script), " >/dev/null 2>&1 & echo $! > ", shQuote(pid_file)))))
  deadline <- Sys.time() + 60
  while (length(slurm_jobs()) < 4 && Sys.time() < deadline) Sys.sleep(0.1)
  # The session is killed once it has recorded the four jobs as submitted,
  # while they still run.
  Sys.sleep(1)
  left <- as.integer(slurm_jobs())
  expect_length(left, 4)
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGKILL)

  expect_identical(slurm_ensemble("batchtools", checkpoint = checkpoint),
                   slurm_sequential())
  # Slurm numbers jobs in order: the next job after the four is the probe.
  probe <- system2("sbatch", c("--parsable", "-o", "/dev/null", "--wrap",
                               "true"), stdout = TRUE)
  expect_identical(as.integer(probe), max(left) + 1L)
  deadline <- Sys.time() + 30
  while (length(slurm_jobs()) > 0 && Sys.time() < deadline) Sys.sleep(0.1)
  expect_identical(slurm_jobs(), character(0))
})
