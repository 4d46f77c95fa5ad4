# Ensembles: the same bits from one process and from a cluster of workers,
# failed runs reported in place, a checkpointed ensemble that resumes where it
# stopped, and workers that die costing their own runs only. The scheduler's
# own test (one-node Slurm) is test-ensemble-slurm.R.

# Four steady states: two ordinary runs, one whose forcing the checks reject
# and one without a steady state, whose slow detritus neither decays nor is
# buried (the spin-up towards it is switched off to keep the failure quick).
ensemble_cases <- data.frame(
  scenario = c("low", "rejected", "impossible", "high"),
  rfdet = c(0.03, 0.05, 0.05, 0.08),
  rsdet = c(0.001, 0.001, 0, 0.001),
  wsed = c(5.5e-4, 5.5e-4, 0, 5.5e-4),
  pfast = c(0.8, 1.5, 0.8, 0.8),
  oduoxrate = c(100, 100, 100, 100),
  porosity_surface = c(0.9, 0.9, 0.9, 0.85),
  stringsAsFactors = FALSE
)

ensemble_of <- function(runs, ..., progress = FALSE) {
  duvrin_ensemble(runs, outputs = c("o2flux", "dicflux"), profiles = "o2",
                  extract = function(x) c(o2pen = duvrin_penetration(x)),
                  y0 = default_steady(), spinup = 0, progress = progress,
                  ...)
}

test_that("an ensemble reports failed runs in place and solves the others", {
  ens <- ensemble_of(ensemble_cases)
  expect_identical(ens$run, 1:4)
  expect_identical(ens$scenario, ensemble_cases$scenario)
  expect_identical(ens$status[c(1, 2, 4)], c("ok", "error", "ok"))
  expect_match(ens$message[2], "pfast.*must lie in \\[0, 1\\]; got 1.5")
  # The Newton solver either stops on a zero pivot, which it prints (and the
  # print reaches the message), or ends without a steady state.
  expect_true(ens$status[3] %in% c("error", "not converged"))
  expect_match(ens$message[3], paste0("solver output: sparse solver: zero ",
                                      "pivot|^no steady state: precision"))
  expect_true(all(is.na(ens$message[c(1, 4)])))
  expect_true(all(is.na(ens[2:3, c("o2flux", "o2[1]", "o2pen")])))

  # A successful row holds the bits of the same steady state solved alone.
  grid <- duvrin_grid(porosity_surface = 0.85)
  alone <- duvrin_steady(duvrin_parameters(oduoxrate = 100, grid = grid),
                         duvrin_forcings(rfdet = 0.08, pfast = 0.8),
                         y0 = default_steady(), spinup = 0, check = FALSE)
  scalars <- duvrin_scalars(alone)
  expect_identical(ens$o2flux[4], scalars$o2flux)
  expect_identical(ens$dicflux[4], scalars$dicflux)
  expect_identical(unname(unlist(ens[4, paste0("o2[", 1:100, "]")])),
                   as.numeric(duvrin_profile(alone, "o2")[, 1]))
  expect_identical(ens$o2pen[4], duvrin_penetration(alone))
  expect_identical(ens$iterations[4], as.numeric(alone$iterations))
  # A steady state not reached within the iterations allowed.
  short <- duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2flux",
                           maxiter = 3, spinup = 0, progress = FALSE)
  expect_identical(short$status, "not converged")
  expect_identical(short$iterations, 3)
  expect_match(short$message, "^no steady state: precision .* after 3 iter")
  expect_true(is.na(short$o2flux))
})

test_that("steady states with the bottom-water box report its values as duvrin_scalars() does", {
  ens <- duvrin_ensemble(data.frame(o2bw = 300), bottom_water = "dynamic",
                         outputs = c("o2flux", "o2_box", "po4_box"),
                         progress = FALSE)
  alone <- duvrin_steady(forcings = duvrin_forcings(o2bw = 300),
                         bottom_water = "dynamic")
  scalars <- duvrin_scalars(alone)
  expect_identical(ens$status, "ok")
  for (name in c("o2flux", "o2_box", "po4_box")) {
    expect_identical(ens[[name]], scalars[[name]], label = name)
  }
})

test_that("steady states at one time take the forcings of that time", {
  seasonal <- duvrin_forcings(series = data.frame(time = c(0, 365),
                                                  cflux = c(400, 1200)))
  ens <- duvrin_ensemble(data.frame(o2bw = c(200, 300)), forcings = seasonal,
                         times = 100, outputs = c("o2flux", "cflux"),
                         y0 = default_steady(), progress = FALSE)
  expect_identical(ens$time, c(100, 100))
  alone <- duvrin_steady(forcings = duvrin_forcings(
    o2bw = 300, series = data.frame(time = c(0, 365), cflux = c(400, 1200))),
    y0 = default_steady(), times = 100)
  expect_identical(ens$o2flux[2], duvrin_scalars(alone)$o2flux)
  expect_identical(ens$cflux[2], duvrin_scalars(alone)$cflux)
})

test_that("two workers give the bits of the sequential ensemble", {
  sequential <- ensemble_of(ensemble_cases)
  expect_identical(ensemble_of(ensemble_cases, cl = 2), sequential)
  # A fork cluster of the user's; chunks of two runs go to one worker, and
  # the order stays the table's.
  skip_on_os("windows")
  cl <- parallel::makeForkCluster(2)
  on.exit(parallel::stopCluster(cl))
  expect_identical(ensemble_of(ensemble_cases, cl = cl, chunk_size = 2,
                               batch_size = 4), sequential)
})

test_that("a checkpointed ensemble resumes with the runs not yet finished", {
  runs <- data.frame(rfdet = c(0.03, 0.04, 0.05, 0.06, 0.07))
  directory <- file.path(tempfile("ensemble-"), "checkpoint")
  on.exit(unlink(dirname(directory), recursive = TRUE))
  solved <- integer(0)
  interrupt_after_two <- function(state) {
    solved <<- c(solved, state$runs)
    if (state$done >= 2) stop("interrupted")
  }
  expect_error(ensemble_of(runs, checkpoint = directory, batch_size = 2,
                           progress = interrupt_after_two), "interrupted")
  expect_identical(solved, 1:2)

  solved <- integer(0)
  count <- function(state) solved <<- c(solved, state$runs)
  resumed <- ensemble_of(runs, checkpoint = directory, batch_size = 2,
                         progress = count)
  expect_identical(solved, 3:5)
  expect_identical(resumed, ensemble_of(runs))

  solved <- integer(0)
  expect_identical(ensemble_of(runs, checkpoint = directory, progress = count),
                   resumed)
  expect_identical(solved, integer(0))

  expect_error(ensemble_of(runs[1:3, , drop = FALSE], checkpoint = directory),
               "holds the results of another ensemble")
})

# An extractor that kills the worker process solving rfdet = 0.06 with
# SIGKILL, once (a marker file remembers it), and never the test's process.
worker_killer <- function(marker) {
  force(marker)
  main <- Sys.getpid()
  function(x) {
    if (Sys.getpid() != main && !file.exists(marker) &&
        x$forcings$constant[["rfdet"]] == 0.06) {
      file.create(marker)
      tools::pskill(Sys.getpid(), tools::SIGKILL)
    }
    c(o2pen = duvrin_penetration(x))
  }
}

test_that("a killed worker costs its runs only; calling again solves them", {
  skip_on_os("windows")
  runs <- data.frame(rfdet = c(0.03, 0.04, 0.05, 0.06, 0.07, 0.08))
  engines <- list(
    parallel = list(engine = "parallel", cl = 2, chunk_size = 1,
                    lost = "the worker solving this run stopped"),
    future = list(engine = "future", cl = NULL, chunk_size = 1,
                  lost = "the future solving this run failed"),
    batchtools = list(engine = "batchtools", chunk_size = 2,
                      lost = "batch job .* ended without this run's result"))
  for (name in names(engines)) {
    setting <- engines[[name]]
    if (name == "future") {
      skip_if_not_installed("future")
      old <- future::plan(future::multisession, workers = 2)
    }
    if (name == "batchtools") {
      skip_if_not_installed("batchtools")
      setting$cl <- batchtools::makeClusterFunctionsMulticore(2)
    }
    directory <- tempfile("ensemble-")
    marker <- tempfile("killed-")
    killer <- worker_killer(marker)
    ensemble <- function(progress = FALSE) {
      duvrin_ensemble(runs, outputs = "o2flux", extract = killer,
                      progress = progress, engine = setting$engine,
                      cl = setting$cl, chunk_size = setting$chunk_size,
                      checkpoint = directory)
    }
    first <- ensemble()
    expect_true(file.exists(marker), label = name)
    lost <- which(first$status != "ok")
    # The killed run is lost with the runs of its chunk, nothing more.
    size <- setting$chunk_size
    chunk <- (ceiling(4 / size) - 1) * size + seq_len(size)
    expect_true(4 %in% lost && all(lost %in% chunk), label = name)
    expect_match(first$message[lost], setting$lost, label = name)
    sequential <- duvrin_ensemble(runs, outputs = "o2flux", extract = killer,
                                  progress = FALSE)
    expect_identical(first[-lost, ], sequential[-lost, ], label = name)

    solved <- integer(0)
    second <- ensemble(function(state) solved <<- c(solved, state$runs))
    expect_identical(sort(solved), lost, label = name)
    expect_identical(second, sequential, label = name)
    if (name == "batchtools") {
      # Every job has been collected once the ensemble returns: one left
      # to R would be reported at its exit as "unable to terminate some
      # child processes".
      expect_length(parallel:::children(), 0)
    }
    if (name == "future") future::plan(old)
    unlink(c(directory, marker), recursive = TRUE)
  }
})

test_that("ensembles started together after the same seed do not collide", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s))", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(DUVRIN))",
    "set.seed(1)",
    "ens <- duvrin_ensemble(data.frame(rfdet = c(0.04, 0.06)), cl = 2,",
    "                       outputs = 'o2flux', progress = FALSE)",
    "cat(ens$status, as.character(runif(1)), '\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  logs <- replicate(3, tempfile(fileext = ".log"))
  for (log in logs) {
    system2(rscript, c("--vanilla", script), stdout = log, stderr = log,
            wait = FALSE)
  }
  deadline <- Sys.time() + 120
  while (Sys.time() < deadline &&
         !all(vapply(logs, function(f) {
           file.exists(f) && length(readLines(f)) > 0
         }, NA))) {
    Sys.sleep(0.2)
  }
  set.seed(1)
  # The user's random numbers are left as they were.
  expected <- paste("ok ok", runif(1))
  for (log in logs) expect_identical(trimws(readLines(log)), expected)
  unlink(c(script, logs))
})

test_that("a damaged checkpoint is named; damaged results are solved again", {
  runs <- data.frame(rfdet = c(0.03, 0.04, 0.05, 0.06))
  directory <- tempfile("ensemble-")
  on.exit(unlink(directory, recursive = TRUE))
  complete <- ensemble_of(runs, checkpoint = directory, batch_size = 2)
  file <- file.path(directory, "batch-00000003-00000004.rds")
  bytes <- readBin(file, "raw", file.size(file))
  writeBin(bytes[seq_len(length(bytes) %/% 2)], file)
  solved <- integer(0)
  expect_warning(
    resumed <- ensemble_of(runs, checkpoint = directory,
                           progress = function(state) {
                             solved <<- c(solved, state$runs)
                           }),
    paste0("checkpoint file '", file, "' is damaged .* set aside as ",
           "'batch-00000003-00000004.rds.damaged' and its runs are solved"))
  expect_identical(solved, 3:4)
  expect_identical(resumed, complete)

  key <- file.path(directory, "ensemble.rds")
  writeBin(as.raw(1:10), key)
  expect_error(ensemble_of(runs, checkpoint = directory),
               paste0("the checkpoint file '", key, "' is damaged .* delete ",
                      "the directory to start again"))
})

test_that("columns of the table that are not inputs are refused at once", {
  expect_error(duvrin_ensemble(data.frame(rfdet = 0.05, rfdet = 0.06,
                                          check.names = FALSE)),
               "column 'rfdet' of 'runs' is given 2 times")
  expect_error(duvrin_ensemble(data.frame(porosity = 0.8)),
               "'porosity' of 'runs' is a profile")
  expect_error(duvrin_ensemble(data.frame(rfdett = 0.05)),
               "'rfdett' of 'runs' is neither")
  expect_error(duvrin_ensemble(data.frame(status = "x")),
               "must not have a column 'status'")
  expect_error(duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2"),
               "no scalar output named 'o2'")
  skip_if_not_installed("batchtools")
  for (walltime in list(0, -60, "3600", NA_real_)) {
    expect_error(duvrin_ensemble(data.frame(rfdet = 0.05),
                                 engine = "batchtools",
                                 resources = list(walltime = walltime)),
                 "'walltime' must be a number of seconds > 0",
                 label = format(walltime))
  }
})

test_that("the default outputs leave out the forcings the table sweeps", {
  ens <- duvrin_ensemble(data.frame(cflux = c(1000, 3000), o2bw = 200),
                         progress = FALSE)
  expect_false(anyDuplicated(names(ens)) > 0)
  expect_identical(ens$cflux, c(1000, 3000))
  expect_true(all(c("o2flux", "rfdet", "ratefactor") %in% names(ens)))
})

test_that("batch jobs take their runs from the cost of a run and the cores of a job", {
  # cost of a run (core s), runs, cores a job, walltime (s): runs per job,
  # jobs
  cases <- list(
    list(0.003, 2000, 1, NULL, 2000, 1),    # less work than a job's: one job
    list(0.003, 2e5, 1, NULL, 20000, 10),   # a minute of work each
    list(1, 10000, 4, NULL, 239, 42),       # on four threads a job
    list(1, 1e5, 1, NULL, 200, 500),        # more work each past 500 jobs
    list(10, 1e6, 1, NULL, 30, 33334),      # at most five minutes a job
    list(1, 10000, 1, 120, 57, 176),        # at most half the walltime
    list(4, 20, 1, 60, 5, 4),
    list(0.003, 2, 1, NULL, 2, 1),
    list(900, 3, 1, 600, 1, 3))             # a run longer than the walltime
  for (case in cases) {
    size <- DUVRIN:::chunk_size_for_cost(case[[1]], case[[2]], case[[3]],
                                         case[[4]])
    expect_identical(c(size, as.integer(ceiling(case[[2]] / size))),
                     as.integer(c(case[[5]], case[[6]])),
                     label = paste(unlist(case[1:4]), collapse = " "))
  }
})
