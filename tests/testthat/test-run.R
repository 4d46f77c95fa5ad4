test_that("a run with time-varying forcings reproduces them in its outputs", {
  st <- default_steady()
  days <- seq(0, 10, by = 1)
  series <- data.frame(time = c(0, 4, 10), cflux = c(800, 1600, 400),
                       lightsurf = c(0, 300, 100), o2bw = c(250, 200, 260))
  f <- duvrin_forcings(series = series)
  run <- duvrin_run(days + 0.5 * (days > 0 & days < 10), y0 = st,
                    forcings = f, microalgae = TRUE,
                    bottom_water = "dynamic", segments = 2)
  scalars <- duvrin_scalars(run)
  for (name in c("cflux", "lightsurf", "o2bw")) {
    expect_equal(scalars[[name]],
                 approx(series$time, series[[name]], run$times)$y,
                 tolerance = 1e-12, info = name)
  }
  expect_identical(scalars$ratefactor,
                   rep(f$constant[["ratefactor"]], length(run$times)))
  expect_equal(scalars$fdetflux, 0.8 * scalars$cflux, tolerance = 1e-14)
  expect_identical(dim(run$y),
                   c(length(run$times), recorded_length("zortanmodbw")))
  expect_identical(colnames(run$outputs)[output_array_position("forcings",
                                                               "cflux")],
                   "cflux")
  expect_true(all(is.finite(run$outputs)))
})

test_that("a run from the steady state with its forcings stays there", {
  st <- default_steady()
  run <- duvrin_run(c(0, 50, 100), y0 = st)
  last <- duvrin_scalars(run)[3, ]
  expect_equal(last$o2flux, st$outputs[["o2flux"]], tolerance = 1e-4)
  expect_equal(unname(run$y[3, ]), unname(st$y), tolerance = 1e-4)
})

test_that("outputs = keeps the outputs asked for, with the full run's values", {
  st <- default_steady()
  days <- c(0, 0.5, 2, 5)
  full <- duvrin_run(days, y0 = st, microalgae = TRUE,
                     forcings = duvrin_forcings(lightsurf = 300))
  kept <- duvrin_run(days, y0 = st, microalgae = TRUE,
                     forcings = duvrin_forcings(lightsurf = 300),
                     outputs = c("o2flux", "tocprof"))
  columns <- which(colnames(full$outputs) %in% c("o2flux", "tocprof"))
  expect_identical(kept$outputs[, columns], full$outputs[, columns])
  expect_true(all(is.na(kept$outputs[, -columns])))
  expect_identical(kept$y, full$y)
  expect_identical(subset(kept$deSolve, which = "tocprof"),
                   subset(full$deSolve, which = "tocprof"))
  expect_error(duvrin_run(days, outputs = "o2flx"),
               "unknown output 'o2flx' in 'outputs'; did you mean 'o2flux'")
})

test_that("the step is not capped by the output spacing unless asked", {
  st <- default_steady()
  cflux <- duvrin_forcings()$constant[["cflux"]]
  f <- duvrin_forcings(series = data.frame(time = c(0, 365),
                                           cflux = cflux * c(1, 1.5)))
  free <- duvrin_run(0:365, y0 = st, forcings = f)
  capped <- duvrin_run(0:365, y0 = st, forcings = f, hmax = 1)
  expect_lt(free$diagnostics[[1]]$steps, capped$diagnostics[[1]]$steps)
  expect_equal(free$y, capped$y, tolerance = 1e-4)
})

test_that("bad run arguments give an error that names them", {
  expect_error(duvrin_run(c(0, 0), y0 = duvrin_state()), "'times' must increase")
  expect_error(duvrin_run(1, y0 = duvrin_state()), "at least two numbers")
  expect_error(duvrin_run(0:1, y0 = 1:5), "'y0' must have length 1200; got 5")
  expect_error(duvrin_run(0:1, y0 = duvrin_state(), segments = 0),
               "'segments' must be a whole number")
  expect_error(duvrin_run(0:1, microalgae = "yes"),
               "'microalgae' must be TRUE or FALSE")
})

test_that("long runs go in yearly pieces and report their progress", {
  st <- default_steady()
  run <- duvrin_run(c(0, 400, 800), y0 = st, progress = FALSE)
  expect_identical(run$times, c(0, 400, 800))
  expect_identical(vapply(run$diagnostics, function(d) d$times[2], 0),
                   c(365, 730, 800))
  # Each piece writes its output times into the run's storage, and the
  # year ends that are not output times are left out: the same pieces with
  # the year ends among the output times give the same states, bit for bit,
  # with either solver.
  f <- duvrin_forcings(series = data.frame(time = c(0, 900),
                                           cflux = c(800, 1600)))
  for (solver in c("bdf", "lsodes")) {
    run <- duvrin_run(c(0, 100, 500, 800), y0 = st, forcings = f,
                      progress = FALSE, solver = solver)
    ends <- duvrin_run(c(0, 100, 365, 500, 730, 800), y0 = st, forcings = f,
                       progress = FALSE, solver = solver)
    expect_identical(run$y, ends$y[c(1, 2, 4, 6), ], label = solver)
  }
  one <- duvrin_run(c(0, 200, 365), y0 = st, progress = FALSE)
  expect_length(one$diagnostics, 1)
  expect_silent(duvrin_run(0:3, y0 = st, progress = FALSE))

  variant <- DUVRIN:::model_variant(TRUE, "dynamic", "test")
  report <- DUVRIN:::run_progress(TRUE, variant, c(10, 110), every = 0)
  expect_message(report(35),
                 paste0("dynamic microalgae, dynamic bottom water: day 35 ",
                        "of 110 \\(25%\\), .* so far, about .* left"))
  expect_message(report(110), "day 110 reached in")
  expect_silent(report(110))
  quiet <- DUVRIN:::run_progress(FALSE, variant, c(10, 110), every = 0)
  expect_silent(quiet(35))
})

test_that("the solver's time is watched during a piece, not after it", {
  st <- default_steady()
  seen <- numeric(0)
  DUVRIN:::watch_progress(function(day) seen <<- c(seen, day), poll = 0)
  on.exit(DUVRIN:::watch_progress(NULL))
  ends <- numeric(0)
  duvrin_run(c(0, 50, 100), y0 = st, forcings = duvrin_forcings(cflux = 900),
             progress = function(day) ends <<- c(ends, day))
  expect_identical(ends, 100)
  expect_gt(length(seen), 20)
  expect_true(all(seen >= 0) && any(seen > 0 & seen < 50) &&
                any(seen > 50 & seen < 100))
  DUVRIN:::watch_progress(NULL)
  count <- length(seen)
  duvrin_run(c(0, 10), y0 = st, progress = FALSE)
  expect_length(seen, count)
})

test_that("runs agree with a tight reference with either solver", {
  st <- default_steady()
  days <- 90:150
  f <- duvrin_forcings(series = data.frame(time = days,
                                           lightsurf = duvrin_light(days)))
  cases <- expand.grid(microalgae = c(FALSE, TRUE),
                       bottom_water = c("prescribed", "dynamic"),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    run <- function(...) {
      duvrin_run(days, forcings = f, y0 = st, microalgae = case$microalgae,
                 bottom_water = case$bottom_water, progress = FALSE, ...)
    }
    reference <- run(rtol = 1e-9, atol = 1e-9, jacobian = "probed")
    # Error in units of the run's tolerance (rtol = atol = 1e-6).
    error <- function(x) {
      max(abs(x$y - reference$y) / (1e-6 + 1e-6 * abs(reference$y)))
    }
    exact <- run(jacobian = "exact")
    bdf <- run()
    label <- paste(bdf$variant$func)
    expect_identical(bdf$solver$name, "bdf", label = label)
    expect_lt(error(bdf), max(2 * error(exact), 10), label = label)
    expect_equal(duvrin_scalars(bdf)$o2flux,
                 duvrin_scalars(reference)$o2flux, tolerance = 1e-5,
                 label = label)
    if (case$bottom_water == "dynamic") {
      reduced <- run(jacobian = "reduced")
      expect_identical(reduced$diagnostics[[1]]$nonzero,
                       length(DUVRIN:::pattern_indices(reduced$variant, FALSE,
                                                       TRUE)) -
                         reduced$variant$neq - 1L, label = label)
      expect_lt(error(reduced), max(2 * error(exact), 10), label = label)
    }
  }
})

test_that("the run solver's arguments are checked and lsodes' select it", {
  st <- default_steady()
  expect_error(duvrin_run(0:1, y0 = st, solver = "bdf", jacobian = "exact"),
               "'jacobian' is an argument of solver = \"lsodes\"")
  expect_error(duvrin_run(0:1, y0 = st, solver = "bdf", verbose = TRUE),
               "'verbose' is an argument of solver = \"lsodes\"")
  expect_error(duvrin_run(0:1, y0 = st, rtol = c(1e-6, 1e-6)), "'rtol'")
  expect_error(duvrin_run(0:1, y0 = st, solver = "ode45"), "'solver'")
  expect_identical(duvrin_run(0:1, y0 = st, lrw = 10^6)$solver$name, "lsodes")
  # A start that is the steady state stays there with either solver.
  still <- duvrin_run(c(0, 100), y0 = st, progress = FALSE)
  expect_equal(still$y[2, ], still$y[1, ], tolerance = 1e-6)
})

test_that("the diagnostics count steps, evaluations, matrices and failures", {
  st <- default_steady()
  f <- duvrin_forcings(series = data.frame(time = c(0, 20),
                                           cflux = c(800, 1600)))
  bdf <- duvrin_run(0:20, y0 = st, forcings = f, progress = FALSE)
  counts <- bdf$diagnostics[[1]]
  expect_named(counts, c("times", "steps", "evaluations", "jacobians",
                         "factorisations", "solves", "error_failures",
                         "newton_failures", "nonzero", "seconds"))
  expect_gt(counts$evaluations, counts$steps)
  expect_gte(counts$factorisations, counts$jacobians)
  expect_gte(counts$solves, counts$steps)
  expect_named(counts$seconds, c("evaluations", "factorisations", "solves"))
  # The line wrapped to the console's width, after its commas.
  printed <- capture.output(print(bdf))
  expect_lte(max(nchar(printed)), getOption("width"))
  expect_match(paste(printed, collapse = " "), paste0(
    "solver bdf: ", counts$steps, " steps, ", counts$evaluations,
    " derivative evaluations, ", counts$jacobians, " Jacobians, +",
    counts$factorisations, " factorisations; failed steps: ",
    counts$error_failures, " error test, +", counts$newton_failures,
    " Newton iteration \\(1 piece\\)"))
  lsodes <- duvrin_run(0:20, y0 = st, forcings = f, progress = FALSE,
                       solver = "lsodes")
  expect_true(is.na(lsodes$diagnostics[[1]]$factorisations))
  expect_identical(names(lsodes$diagnostics[[1]]), names(counts))
  expect_output(print(lsodes), "solver lsodes: [0-9]+ steps, .* Jacobians \\(1")
})

test_that("a run that stops names the pool and layer that limited its step", {
  st <- default_steady()
  f <- duvrin_forcings(series = data.frame(time = c(0, 10),
                                           cflux = c(800, 8000)))
  expect_error(duvrin_run(0:10, y0 = st, forcings = f, maxsteps = 5,
                          progress = FALSE),
               paste0("the step limit \\(maxsteps\\) was reached .*; the ",
                      "step was limited by [a-z0-9]+ in layer [0-9]+$"))
  box <- DUVRIN:::model_variant(FALSE, "dynamic", "test")
  expect_identical(DUVRIN:::limiting_state(box, 0L),
                   "; the step was limited by fdet in the bottom-water box")
  expect_identical(DUVRIN:::limiting_state(box, 102L),
                   "; the step was limited by sdet in layer 1")
  expect_identical(DUVRIN:::limiting_state(box, -1L), "")
})
