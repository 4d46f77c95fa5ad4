# Ensembles through a real batch scheduler: a one-node Slurm cluster, started
# by tools/run-cluster-tests, which sets DUVRIN_SLURM and the Slurm client
# environment. Every engine that reaches Slurm gives the bits of the
# sequential ensemble, and so does every fault an HPC user meets: the
# session killed while it submits, a call while earlier jobs still queue
# and run (and are cancelled under it), a job cancelled or out of its
# walltime, the checkpoint moved or
# copied while its jobs run, the node drained. Each ends, after at most one
# more identical call, with the table of the sequential ensemble and with
# no finished run solved again: every solve is counted in a file, from the
# session and from the jobs alike. Nothing is left on the scheduler.

skip_if(Sys.getenv("DUVRIN_SLURM") == "",
        "no Slurm cluster here (tools/run-cluster-tests starts one)")
skip_if_not_installed("batchtools")
skip_if_not_installed("future.batchtools")

slurm_template <- system.file("batchtools", "slurm.tmpl", package = "DUVRIN")
slurm_runs <- data.frame(rfdet = seq(0.030, 0.068, by = 0.002),
                         o2bw = rep(c(150, 200, 250, 300), each = 5))

# In a Slurm job each run takes DUVRIN_TEST_SLEEP seconds longer, so that
# jobs are still running when a fault strikes; every solve, wherever it
# runs, appends the run's rfdet and its job to DUVRIN_TEST_SOLVES. The
# values do not change.
slurm_extract <- function(x) {
  if (nzchar(Sys.getenv("SLURM_JOB_ID"))) {
    Sys.sleep(as.numeric(Sys.getenv("DUVRIN_TEST_SLEEP", "0")))
  }
  log <- Sys.getenv("DUVRIN_TEST_SOLVES")
  if (nzchar(log)) {
    # One line in one write, so that the lines of jobs writing at the same
    # moment do not interleave.
    cat(paste(format(x$forcings$constant[["rfdet"]], digits = 15),
              Sys.getenv("SLURM_JOB_ID", "session"), "\n"), file = log,
        append = TRUE)
  }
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

# A fresh working directory with the solve counts switched on, `sleep`
# seconds per run in a job; restored when the calling test ends. The
# sequential ensemble is solved before, uncounted.
slurm_scene <- function(sleep = 0, env = parent.frame()) {
  slurm_sequential()
  directory <- tempfile("slurm-")
  dir.create(directory)
  old <- setwd(directory)
  solves <- file.path(directory, "solves.txt")
  Sys.setenv(DUVRIN_TEST_SOLVES = solves, DUVRIN_TEST_SLEEP = sleep)
  withr::defer({
    Sys.unsetenv(c("DUVRIN_TEST_SOLVES", "DUVRIN_TEST_SLEEP"))
    setwd(old)
    unlink(directory, recursive = TRUE)
  }, envir = env)
  list(directory = directory, solves = solves)
}

# How often each run of the table was solved, and in which jobs.
solve_counts <- function(scene) {
  if (!file.exists(scene$solves)) {
    return(list(counts = integer(nrow(slurm_runs)), jobs = character(0)))
  }
  fields <- strsplit(trimws(readLines(scene$solves)), " +")
  rfdet <- as.numeric(vapply(fields, `[`, "", 1))
  run <- match(round(rfdet, 9), round(slurm_runs$rfdet, 9))
  list(counts = tabulate(run, nbins = nrow(slurm_runs)),
       jobs = unique(vapply(fields, `[`, "", 2)))
}

slurm_functions <- function() {
  batchtools::makeClusterFunctionsSlurm(slurm_template,
                                        scheduler.latency = 0.1,
                                        fs.latency = 1)
}

# The ensemble of these tests through Slurm, as every call here makes it.
slurm_ensemble <- function(engine = "batchtools", checkpoint = NULL,
                           progress = FALSE, chunk_size = NULL,
                           resources = list()) {
  if (engine == "future") {
    old <- future::plan(future.batchtools::batchtools_slurm,
                        template = slurm_template)
    on.exit(future::plan(old), add = TRUE)
    cl <- NULL
  } else {
    cl <- slurm_functions()
  }
  duvrin_ensemble(slurm_runs, outputs = c("o2flux", "dicflux"),
                  extract = slurm_extract, engine = engine, cl = cl,
                  chunk_size = chunk_size, checkpoint = checkpoint,
                  progress = progress, resources = resources)
}

# The same call in an R session of its own, started in the background;
# returns its process id. Its environment is this session's.
slurm_session <- function(scene, checkpoint, chunk_size = NULL,
                          resources = list()) {
  inputs <- file.path(scene$directory, "inputs.rds")
  saveRDS(list(runs = slurm_runs, template = slurm_template,
               checkpoint = checkpoint, chunk_size = chunk_size,
               resources = resources), inputs)
  script <- file.path(scene$directory, "session.R")
  writeLines(c(
    paste0(".libPaths(", paste(deparse(.libPaths()), collapse = ""), ")"),
    "suppressPackageStartupMessages(library(DUVRIN))",
    paste0("inputs <- readRDS(", deparse(inputs), ")"),
    paste0("extract <- ", paste(deparse(slurm_extract), collapse = "\n")),
    "slurm <- batchtools::makeClusterFunctionsSlurm(inputs$template,",
    "  scheduler.latency = 0.1, fs.latency = 1)",
    "duvrin_ensemble(inputs$runs, outputs = c('o2flux', 'dicflux'),",
    "                extract = extract, engine = 'batchtools', cl = slurm,",
    "                chunk_size = inputs$chunk_size,",
    "                checkpoint = inputs$checkpoint,",
    "                resources = inputs$resources, progress = FALSE)"), script)
  pid_file <- file.path(scene$directory, "session.pid")
  system2("sh", c("-c", shQuote(paste0(
    shQuote(file.path(R.home("bin"), "Rscript")), " --vanilla ",
    shQuote(script), " >", shQuote(file.path(scene$directory, "session.log")),
    " 2>&1 & echo $! > ", shQuote(pid_file)))))
  as.integer(readLines(pid_file))
}

# Kills the session with SIGKILL and waits until it has ended (a zombie
# until its parent reaps it), as it has by the time a user calls again.
kill_session <- function(pid) {
  tools::pskill(pid, tools::SIGKILL)
  wait_until(function() {
    state <- DUVRIN:::process_status(pid)
    length(state) < 20 || state[1] %in% c("Z", "X")
  }, 10)
}

slurm_jobs <- function(states = NULL) {
  system2("squeue", c("-h", "-o", "%i",
                      if (!is.null(states)) paste0("--states=", states)),
          stdout = TRUE)
}

wait_until <- function(condition, seconds = 120) {
  deadline <- Sys.time() + seconds
  while (!condition() && Sys.time() < deadline) Sys.sleep(0.05)
  condition()
}

# A third of the node's cores a job (five of 15): a few jobs run at a time
# on this node, the others queue.
node_cpus <- as.integer(system2("sinfo", c("-h", "-N", "-o", "%c"),
                                stdout = TRUE)[1])
queueing <- list(ncpus = max(1L, node_cpus %/% 3L))
# Runs a job in the sessions whose jobs queue.
queueing_chunk <- 2L

# The session of slurm_session() in jobs of two runs that queue, killed
# once `ready()`.
queueing_session <- function(scene, checkpoint, ready) {
  pid <- slurm_session(scene, checkpoint, chunk_size = queueing_chunk,
                       resources = queueing)
  expect_true(wait_until(ready))
  kill_session(pid)
}

# Whether every job of a queueing session has been submitted, from the jobs
# seen in the queue on each call: a job may end before the last one is
# submitted (submitting is slow on a loaded machine).
submission_watch <- function() {
  seen <- character(0)
  function(queue) {
    seen <<- union(seen, queue)
    length(seen) >= ceiling(nrow(slurm_runs) / queueing_chunk)
  }
}

# Runs of the table whose results a checkpoint holds.
results_in <- function(checkpoint) {
  files <- list.files(file.path(checkpoint, "results"),
                      pattern = "^run-[0-9]+\\.rds$")
  as.integer(sub("^run-0*([0-9]+)\\.rds$", "\\1", files))
}

# What every fault must end with: the sequential table, each run solved
# once (`again`: runs that were being solved when their job was lost may
# have been solved twice), an empty queue.
expect_recovered <- function(ensemble, scene, again = integer(0),
                             label = "") {
  expect_identical(ensemble, slurm_sequential(), label = label)
  counts <- solve_counts(scene)$counts
  expect_true(all(counts >= 1), label = label)
  expect_identical(which(counts > 1)[!which(counts > 1) %in% again],
                   integer(0), label = label)
  expect_true(all(counts <= 2), label = label)
  expect_true(wait_until(function() length(slurm_jobs()) == 0, 30),
              label = label)
}

test_that("through Slurm each engine gives the sequential bits, chunked from the cost of a run", {
  for (engine in c("batchtools", "future")) {
    scene <- slurm_scene()
    ens <- slurm_ensemble(engine)
    expect_recovered(ens, scene, label = engine)
    # A few runs measured in the session, the others in one job (a run
    # costs milliseconds here): never a job per run.
    jobs <- setdiff(solve_counts(scene)$jobs, "session")
    expect_length(jobs, 1)
    # The registry of an ensemble without checkpoint is gone.
    expect_identical(list.files(scene$directory, pattern = "^duvrin-"),
                     character(0), label = engine)
  }
})

test_that("a cancelled job costs only its unfinished runs", {
  scene <- slurm_scene(sleep = 0.5)
  checkpoint <- file.path(scene$directory, "sweep")
  # Cancels the first running job that has written a result: its first
  # batch is one run, its second the other four (two seconds of work), so
  # that some runs of its chunk are finished and some are not, however long
  # the job took to start.
  cancelled <- file.path(scene$directory, "cancelled")
  watcher <- sprintf(paste(
    "results <- file.path(%s, 'results')",
    "deadline <- Sys.time() + 120",
    "while (Sys.time() < deadline) {",
    "  running <- system2('squeue', c('-h', '-t', 'R', '-o', '%%i'),",
    "                     stdout = TRUE)",
    "  for (f in list.files(results, '^run-.*[.]rds$', full.names = TRUE)) {",
    "    job <- tryCatch(readRDS(f)[[1]]$job, error = function(e) NULL)",
    "    if (!is.null(job) && job %%in%% running) {",
    "      system2('scancel', job)",
    "      writeLines(job, %s)",
    "      quit(save = 'no')",
    "    }",
    "  }",
    "  Sys.sleep(0.1)",
    "}", sep = "\n"), deparse(checkpoint), deparse(cancelled))
  system2(file.path(R.home("bin"), "Rscript"),
          c("--vanilla", "-e", shQuote(watcher)), wait = FALSE)
  first <- slurm_ensemble(checkpoint = checkpoint, chunk_size = 5)
  expect_true(file.exists(cancelled))
  lost <- which(first$status != "ok")
  expect_gt(length(lost), 0)
  # Runs of one chunk of five, those the job had not finished.
  expect_identical(length(unique(ceiling(lost / 5))), 1L)
  expect_lt(length(lost), 5)
  expect_match(first$message[lost],
               paste0("^batch job ", readLines(cancelled), " ended without ",
                      "this run's result \\(cancelled"))
  expect_identical(first[-lost, ], slurm_sequential()[-lost, ])

  second <- slurm_ensemble(checkpoint = checkpoint, chunk_size = 5)
  expect_recovered(second, scene, again = lost)
})

test_that("a session killed while it submits leaves a checkpoint the next call finishes", {
  scene <- slurm_scene(sleep = 0.5)
  checkpoint <- file.path(scene$directory, "sweep")
  pid <- slurm_session(scene, checkpoint, chunk_size = 1)
  expect_true(wait_until(function() length(slurm_jobs()) >= 3))
  kill_session(pid)
  # Killed with some of its 20 jobs submitted.
  expect_lt(length(slurm_jobs()), 20)

  solved <- integer(0)
  second <- slurm_ensemble(checkpoint = checkpoint, chunk_size = 1,
                           progress = function(state) {
                             solved <<- c(solved, state$runs)
                           })
  expect_recovered(second, scene)
  expect_false(file.exists(file.path(checkpoint, "jobs")))
})

test_that("a call while earlier jobs queue and run waits for them and submits only what no job holds", {
  scene <- slurm_scene(sleep = 1)
  checkpoint <- file.path(scene$directory, "sweep")
  submitted <- submission_watch()
  queueing_session(scene, checkpoint, function() {
    submitted(slurm_jobs()) && length(slurm_jobs("PD")) >= 2
  })
  pending <- slurm_jobs("PD")
  system2("scancel", pending[1:2])
  earlier <- setdiff(slurm_jobs(), pending[1:2])
  # Once this call has taken stock, a running job of the lost session is
  # cancelled too: its unfinished runs are submitted by this same call.
  cut <- NULL
  again <- integer(0)
  queued <- integer(0)
  second <- slurm_ensemble(checkpoint = checkpoint,
                           chunk_size = queueing_chunk,
                           resources = queueing,
                           progress = function(state) {
                             queued <<- c(queued, state$queued)
                             running <- intersect(slurm_jobs("R"), earlier)
                             records <- file.path(checkpoint, "jobs",
                                                  "chunks",
                                                  paste0(running, ".rds"))
                             running <- running[file.exists(records)]
                             if (is.null(cut) && length(running) > 0) {
                               cut <<- running[1]
                               again <<- readRDS(records[1])$runs
                               system2("scancel", cut)
                             }
                           })
  expect_false(is.null(cut))
  expect_recovered(second, scene, again = again)
  expect_true(any(queued > 0, na.rm = TRUE))
})

test_that("a job out of its walltime keeps its finished runs; the message says so and what walltime would do", {
  scene <- slurm_scene(sleep = 6)
  checkpoint <- file.path(scene$directory, "sweep")
  # Slurm's shortest limit is a minute; the runs measured in the session
  # cost milliseconds, so all but those go to one job of 100 s of work.
  resources <- list(walltime = 60)
  expect_warning(
    first <- slurm_ensemble(checkpoint = checkpoint, resources = resources),
    paste0("batch job [0-9]+ ran out of its walltime \\(60 s\\); the runs ",
           "finished in it are kept .* At the measured 6.* s per run a ",
           "chunk of 17 runs needs about [0-9]+ s: give resources = ",
           "list\\(walltime = [0-9]+\\) or more"))
  lost <- which(first$status != "ok")
  expect_gt(length(lost), 0)
  expect_lt(length(lost), 17)
  expect_match(first$message[lost], paste0("^batch job [0-9]+ ran out of ",
                                           "its walltime of 60 s before"))
  kept <- setdiff(seq_len(nrow(slurm_runs)), lost)
  expect_identical(first[kept, ], slurm_sequential()[kept, ])
  # The same call again chunks the lost runs from the cost measured in the
  # job, so that each job fits the walltime.
  second <- slurm_ensemble(checkpoint = checkpoint, resources = resources)
  expect_recovered(second, scene, again = lost)
})

test_that("a checkpoint copied or moved while its jobs run is finished from its new place", {
  for (how in c("copied", "moved")) {
    scene <- slurm_scene(sleep = 1)
    checkpoint <- file.path(scene$directory, "sweep")
    # Moved once two runs are finished and jobs are still in flight.
    submitted <- submission_watch()
    queueing_session(scene, checkpoint, function() {
      queue <- slurm_jobs()
      submitted(queue) && length(queue) >= 3 &&
        length(results_in(checkpoint)) >= 2
    })
    # The jobs in flight around the move (starting, or running): one that
    # started between a count before the move and the move solves runs the
    # moved checkpoint does not hold.
    in_flight <- slurm_jobs("CF,R")
    place <- file.path(scene$directory, "elsewhere")
    if (how == "copied") {
      system2("cp", c("-r", checkpoint, place))
    } else {
      file.rename(checkpoint, place)
    }
    running <- length(union(in_flight, slurm_jobs("CF,R")))
    finished <- results_in(place)
    second <- slurm_ensemble(checkpoint = place, chunk_size = queueing_chunk,
                             resources = queueing)
    counts <- solve_counts(scene)$counts
    # A run finished before the move is never solved again; those of a job
    # of the moved checkpoint that was running (its whole chunk, solved in
    # one batch on its threads) may be.
    expect_true(all(counts[finished] == 1), label = how)
    again <- which(counts > 1)
    if (how == "copied") expect_length(again, 0)
    expect_lte(length(again), running * queueing_chunk, label = how)
    expect_recovered(second, scene, again = again, label = how)
  }
})

test_that("jobs held back by a drained node are waited for", {
  scene <- slurm_scene(sleep = 1)
  node <- system2("sinfo", c("-h", "-N", "-o", "%N"), stdout = TRUE)[1]
  withr::defer(system2("scontrol", c("update", paste0("nodename=", node),
                                     "state=resume"), stderr = FALSE))
  # Drains the node once the first job runs and resumes it six seconds
  # later.
  system2("sh", c("-c", shQuote(paste0(
    "for i in $(seq 1200); do j=$(squeue -h -t R -o %i | head -n 1); ",
    "if [ -n \"$j\" ]; then scontrol update nodename=", node,
    " state=drain reason=duvrin-test; sleep 6; scontrol update nodename=",
    node, " state=resume; exit 0; fi; sleep 0.1; done"))), wait = FALSE)
  queued <- integer(0)
  ens <- slurm_ensemble(chunk_size = queueing_chunk, resources = queueing,
                        progress = function(state) {
                          queued <<- c(queued, state$queued)
                        })
  expect_recovered(ens, scene)
  expect_true(any(queued > 0, na.rm = TRUE))
})
