# Ensembles on threads: every outcome (status, message, counts, outputs) the
# bits of the sequential ensemble, whatever the number of threads and the
# batches their results are taken in; runs that the checks refuse or that
# need R's restarts go through R in place; an interrupt stops the threads;
# the default number of threads.

# The sequential ensemble, checked against the threaded ones, and the runs
# that the threaded ones left to R.
threads_equal_sequential <- function(runs, ..., threads = c(1, 3)) {
  sequential <- duvrin_ensemble(runs, ..., threads = 0, progress = FALSE)
  in_r <- integer(0)
  one <- DUVRIN:::ensemble_run_one
  local_mocked_bindings(ensemble_run_one = function(job, k) {
    in_r <<- c(in_r, k)
    one(job, k)
  })
  for (n in threads) {
    threaded <- duvrin_ensemble(runs, ..., threads = n, progress = FALSE)
    expect_identical(threaded, sequential, label = paste(n, "threads"))
  }
  list(ensemble = sequential, in_r = sort(unique(in_r)))
}

test_that("steady states on threads are the sequential ensemble's bits", {
  # Forcings and parameters varied (one set of parameters per group of
  # budgets) and one value the checks refuse; runs that need the spin-up;
  # runs too short of iterations, which R reports.
  runs <- data.frame(
    site = c("a", "b", "c", "d", "e", "f"),
    cflux = c(1200, 2600, 1800, 2000, 3000, 900),
    o2bw = c(150, 300, 250, -5, 200, 280),
    no3bw = c(10, 18, 13, 13, 6, 20),
    nh3adsorp = c(1.3, 1.3, 2, 1.3, 1.3, 2),
    stringsAsFactors = FALSE)
  solved <- threads_equal_sequential(runs, outputs = c("o2flux", "dicflux"),
                                     profiles = c("o2", "oxicmin"),
                                     y0 = default_steady())
  ens <- solved$ensemble
  expect_identical(ens$status, c("ok", "ok", "ok", "error", "ok", "ok"))
  expect_match(ens$message[4], "o2bw.*must not be negative")
  expect_identical(solved$in_r, 4L)
  # Taken from the threads in batches of two while they go on, the run R
  # solves in the middle of the second.
  threads_equal_sequential(runs, outputs = c("o2flux", "dicflux"),
                           profiles = "o2", y0 = default_steady(),
                           batch_size = 2, threads = 2)
  # From the default start, whose layers of O2 and NO3 take each run's
  # bottom water, laid out by the threads.
  threads_equal_sequential(runs[c(1, 2, 5), ], outputs = "o2flux",
                           profiles = "o2", batch_size = 2, threads = 2)

  # extract sees the duvrin_steady() result of each run; one that warns
  # sends its run through R, which reports the warning.
  extract <- function(x) {
    if (x$forcings$constant[["cflux"]] > 2900) warning("high flux")
    c(o2pen = duvrin_penetration(x), spun = x$spinup,
      last = utils::tail(x$precision, 1), steps = length(x$precision))
  }
  solved <- threads_equal_sequential(runs, outputs = "o2flux",
                                     extract = extract,
                                     y0 = default_steady())
  expect_match(solved$ensemble$message[5], "warnings: high flux")
  expect_identical(solved$in_r, c(4L, 5L))

  # Runs near the edge of the sweep, which the threads solve as
  # duvrin_steady() does, spin-up included where it takes one.
  spun <- data.frame(cflux = 1897.474, rfdet = 0.0659879, o2bw = 322.8418,
                     no3bw = 9.058383, biotcoef = 0.0377889)
  alone <- duvrin_steady(duvrin_parameters(), do.call(duvrin_forcings, spun),
                         y0 = default_steady())
  solved <- threads_equal_sequential(
    rbind(spun, spun * 1.01), outputs = "o2flux", y0 = default_steady(),
    extract = function(x) c(spun = x$spinup, steps = length(x$precision)),
    threads = 2)
  expect_identical(solved$ensemble$o2flux[1], duvrin_scalars(alone)$o2flux)
  expect_identical(solved$ensemble$spun[1], alone$spinup)
  expect_length(solved$in_r, 0)

  short <- threads_equal_sequential(runs[1:3, ], outputs = "o2flux",
                                    maxiter = 3, spinup = 0)
  expect_true(all(short$ensemble$status == "not converged"))
  expect_identical(short$in_r, 1:3)
})

test_that("with the box, runs replacing checked inputs are checked first", {
  runs <- data.frame(cflux = c(1500, 2500, 2000),
                     bwheight = c(50, 0, 200))
  solved <- threads_equal_sequential(runs, bottom_water = "dynamic",
                                     outputs = c("o2flux", "o2_box"),
                                     threads = 2)
  expect_identical(solved$ensemble$status, c("ok", "error", "ok"))
  expect_match(solved$ensemble$message[2], "bwheight")
  expect_identical(solved$in_r, 2L)
})

test_that("microalgal steady states start from the base model's on threads", {
  runs <- data.frame(cflux = c(1200, 2600), lightsurf = c(100, 500))
  for (water in c("prescribed", "dynamic")) {
    solved <- threads_equal_sequential(runs, microalgae = TRUE,
                                       bottom_water = water,
                                       outputs = c("o2flux", "chltot"),
                                       profiles = "chl", threads = 2)
    expect_true(all(solved$ensemble$status == "ok"))
    expect_length(solved$in_r, 0)
  }
})

test_that("runs on threads are the sequential ensemble's bits", {
  days <- c(0, 10, 20, 40)
  light <- duvrin_forcings(series = data.frame(
    time = days, lightsurf = c(50, 400, 200, 300)))
  start <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic",
                        from = default_steady())
  runs <- data.frame(cflux = c(1500, 2500, 2000), o2bw = c(200, 300, 250))
  solved <- threads_equal_sequential(
    runs, forcings = light, times = days, y0 = start, microalgae = TRUE,
    bottom_water = "dynamic", segments = 2,
    outputs = c("o2flux", "chltot", "mpbc_box"),
    profiles = c("chl", "mpbprod"), threads = 2, batch_size = 1)
  expect_identical(solved$ensemble$time, rep(days, 3))
  expect_true(all(solved$ensemble$status == "ok"))
  expect_length(solved$in_r, 0)
  # From each run's own steady state.
  steady_runs <- data.frame(cflux = c(1500, 2500), o2bw = c(200, 250))
  from_steady <- threads_equal_sequential(steady_runs, times = c(0, 5, 10),
                                          y0 = "steady", outputs = "o2flux",
                                          threads = 2)
  expect_true(all(from_steady$ensemble$status == "ok"))
  expect_length(from_steady$in_r, 0)

  # The lightsurf series replaced by a constant in one run, as the
  # sequential ensemble does.
  runs$lightsurf <- c(0, 300, 300)
  base <- threads_equal_sequential(runs[1:2, ], forcings = light,
                                   times = days,
                                   outputs = c("o2flux", "mpbprodtot"),
                                   threads = 2)
  expect_length(base$in_r, 0)
})

test_that("an interrupt stops the threads and ends the ensemble", {
  skip_if_not_installed("callr")
  skip_on_os("windows")
  # Minutes of microalgal years with the box on two threads, interrupted
  # (a time limit would be an error, not an interrupt).
  stopped <- interrupted_session_call(function() {
    duvrin_ensemble(data.frame(cflux = seq(1000, 3000, length.out = 200)),
                    times = c(0, 365), microalgae = TRUE,
                    bottom_water = "dynamic", threads = 2,
                    outputs = "o2flux", progress = FALSE)
  })
  expect_identical(stopped$state, "ready")
  expect_true(inherits(stopped$answer$error$parent, "interrupt"))
  expect_identical(stopped$session$run(function() {
    duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2flux",
                    threads = 2, progress = FALSE)$status
  }), "ok")
})

test_that("the default threads follow the option, the environment and limits", {
  old <- options(DUVRIN.threads = NULL)
  on.exit(options(old), add = TRUE)
  saved <- Sys.getenv(c("DUVRIN_THREADS", "OMP_THREAD_LIMIT"), unset = NA)
  on.exit(for (name in names(saved)) {
    if (is.na(saved[[name]])) Sys.unsetenv(name) else
      do.call(Sys.setenv, as.list(saved[name]))
  }, add = TRUE)
  Sys.unsetenv(c("DUVRIN_THREADS", "OMP_THREAD_LIMIT"))
  cores <- duvrin_threads()
  expect_true(cores >= 1 && cores <= parallel::detectCores())
  Sys.setenv(OMP_THREAD_LIMIT = "1")
  expect_identical(duvrin_threads(), 1L)
  Sys.setenv(DUVRIN_THREADS = "3")
  expect_identical(duvrin_threads(), 3L)
  options(DUVRIN.threads = 2)
  expect_identical(duvrin_threads(), 2L)
  options(DUVRIN.threads = 0)
  expect_error(duvrin_threads(), "whole number >= 1")
  expect_error(duvrin_ensemble(data.frame(cflux = 1000), threads = -1),
               "'threads' must be a whole number >= 0")
})
