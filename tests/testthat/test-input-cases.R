# What a user or an adversary may give the interface, one case per row: the
# call, and the error it must raise (a regular expression naming the user's
# own argument) or a check of the result it must return.

edited_parameters <- duvrin_parameters()
edited_parameters$irrigprof[5] <- -1

ramp <- duvrin_forcings(series = data.frame(
  time = 0:10, cflux = seq(0, 890, length.out = 11)))
edit_series <- function(column, change) {
  f <- ramp
  f$series[[column]] <- change(f$series[[column]])
  f
}
reversed <- edit_series("time", rev)
repeated <- edit_series("time", function(t) replace(t, 3, t[2]))
undefined <- edit_series("time", function(t) replace(t, 3, NaN))
negative <- edit_series("cflux", function(v) replace(v, 4, -5))
edited_constant <- duvrin_forcings()
edited_constant$constant[["o2bw"]] <- -5

# Inputs edited by hand, each leaving the rest as it was.
stretched <- duvrin_parameters()
stretched$dx <- stretched$dx * 2
edited_series_constant <- ramp
edited_series_constant$constant[["cflux"]] <- 5000
negative_y0 <- as.numeric(duvrin_state())
negative_y0[205] <- -3

steady <- duvrin_steady()
three_days <- duvrin_run(c(0, 5, 10), y0 = steady, progress = FALSE)
mmol_o2flux <- data.frame(quantity = "o2flux", low = 10, high = 20,
                          unit = "mmol m-2 d-1")
# The depth where fdet falls below 1e4 nmol C cm-3, interpolated between
# the layer centres by hand.
fdet_depth <- local({
  fdet <- duvrin_profile(steady, "fdet")[, 1]
  depth <- steady$parameters$depthmid
  i <- which(fdet < 1e4)[1]
  unname(depth[i - 1] + (depth[i] - depth[i - 1]) *
           (fdet[i - 1] - 1e4) / (fdet[i - 1] - fdet[i]))
})

base_state <- duvrin_state()
by_name <- rev(stats::setNames(as.numeric(base_state), names(base_state)))
misnamed <- by_name
names(misnamed)[1] <- "o7[1]"

cases <- list(
  # unknown arguments, named with the nearest valid name
  list(quote(duvrin_steady(microalgea = TRUE)),
       "^duvrin_steady: unknown argument 'microalgea'; did you mean 'microalgae'"),
  list(quote(duvrin_run(c(0, 1), bottomwater = "dynamic")),
       "^duvrin_run: unknown argument 'bottomwater'; did you mean 'bottom_water'"),
  list(quote(duvrin_ensemble(data.frame(rfdet = 0.05), microalgea = TRUE,
                             progress = FALSE)),
       "^duvrin_ensemble: unknown argument 'microalgea'; did you mean 'microalgae'"),
  list(quote(duvrin_ensemble(data.frame(rfdet = 0.05), times = 0:1,
                             segment = 2, progress = FALSE)),
       "^duvrin_ensemble: unknown argument 'segment'; did you mean 'segments'"),
  list(quote(duvrin_steady(frc = duvrin_forcings(cflux = 2000))),
       "^duvrin_steady: unknown argument 'frc'; did you mean 'forcings'"),
  list(quote(duvrin_steady(maxiters = 5)),
       "^duvrin_steady: unknown argument 'maxiters'; did you mean 'maxiter'"),
  list(quote(duvrin_steady(ctol = 1e-8)),
       "^duvrin_steady: unknown setting 'ctol' of the Newton solver"),
  list(quote(duvrin_steady(Rtol = 1e-6)),
       "^duvrin_steady: unknown argument 'Rtol'; did you mean 'rtol'"),
  list(quote(duvrin_run(c(0, 1), maxstep = 10)),
       "^duvrin_run: unknown argument 'maxstep'; did you mean 'maxsteps'"),
  list(quote(duvrin_steady(1e-6)), "^duvrin_steady: 'parameters' must be made"),
  list(quote(duvrin_parameters(diffo3 = 1)),
       "^duvrin_parameters: unknown parameter 'diffo3'; did you mean 'diffno3'"),
  list(quote(duvrin_forcings(cfux = 1)),
       "^duvrin_forcings: unknown forcing 'cfux'; did you mean 'cflux'"),
  list(quote(duvrin_forcings(serie = data.frame(time = 0:1, cflux = 1:2))),
       "^duvrin_forcings: unknown forcing 'serie'; did you mean 'series'"),
  list(quote(duvrin_state(microalgea = TRUE)),
       "^duvrin_state: unknown species 'microalgea'; did you mean 'microalgae'"),
  list(quote(duvrin_grid(mixedscale = 1)),
       "^duvrin_grid: unknown argument 'mixedscale'; did you mean 'mixed_scale'"),
  list(quote(duvrin_q10(15, Q10 = 3)),
       "^duvrin_q10: unknown argument 'Q10'; did you mean 'q10'"),
  list(quote(duvrin_light(0:10, amplitde = 100)),
       "^duvrin_light: unknown argument 'amplitde'; did you mean 'amplitude'"),
  list(quote(plot(duvrin_steady(), lwdd = 2)),
       "^plot.duvrin_steady: unknown argument 'lwdd'; did you mean 'lwd'"),

  # values outside their valid range, where they are set
  list(quote(duvrin_parameters(diffo2 = -1.5)),
       "^duvrin_parameters: 'diffo2' must not be negative; got -1.5$"),
  list(quote(duvrin_parameters(ksoxico2 = -3)),
       "^duvrin_parameters: 'ksoxico2' must be positive; got -3$"),
  list(quote(duvrin_parameters(epsexudfrac = 1.5)),
       "'epsexudfrac' must lie in \\[0, 1\\]; got 1.5"),
  list(quote(duvrin_parameters(mpbncmin = 0.3)),
       "'mpbncmin' \\(0.3\\) must be smaller than 'mpbncmax' \\(0.2\\)"),
  list(quote(duvrin_parameters(bcdownliquid = 2, po4deep = -1)),
       "'po4deep' must not be negative: with bcdownliquid = 2 it is a concentration"),
  list(quote(duvrin_forcings(pfast = -0.1)),
       "forcing 'pfast' must lie in \\[0, 1\\]; got -0.1"),
  list(quote(duvrin_state(o2 = -100)),
       "^duvrin_state: species 'o2' must not be negative; got -100$"),
  list(quote(duvrin_state(microalgae = TRUE, psiiin = 2)),
       "species 'psiiin' must lie in \\[0, 1\\]; got 2"),
  list(quote(duvrin_grid(mixed_scale = 0.01)),
       "^duvrin_grid: 'mixed_scale' \\(0.01 cm\\) is too small"),

  # ... and again where they are used, after an edit
  list(quote(duvrin_steady(edited_parameters)),
       "^duvrin_steady: 'irrigprof' must not be negative; got -1 at layer 5"),
  list(quote(duvrin_run(0:10, forcings = reversed)),
       "^duvrin_run: series\\$time must increase; it does not after row 1"),
  list(quote(duvrin_run(0:10, forcings = repeated)),
       "^duvrin_run: series\\$time must increase; it does not after row 2"),
  list(quote(duvrin_run(0:10, forcings = undefined)),
       "^duvrin_run: 'series\\$time' must be finite; got NaN at position 3"),
  list(quote(duvrin_run(0:10, forcings = negative)),
       "^duvrin_run: forcing 'cflux' must not be negative; got -5 at time 3"),
  list(quote(duvrin_steady(forcings = edited_constant)),
       "^duvrin_steady: forcing 'o2bw' must not be negative; got -5"),
  list(quote(duvrin_steady(y0 = misnamed)),
       "^duvrin_steady: 'y0' is named, but 'o7\\[1\\]' is not a state"),

  # ensemble columns named after an input hold numbers: text and factors
  # that read as numbers are converted, others refused by column and row
  list(quote(duvrin_ensemble(data.frame(cflux = factor(c(1000, 3000))),
                             outputs = "cfluxout", progress = FALSE)),
       function(e) expect_identical(e$cfluxout, c(1000, 3000))),
  list(quote(duvrin_ensemble(data.frame(cflux = c("1000", "3000")),
                             outputs = "cfluxout", progress = FALSE)),
       function(e) expect_identical(e$cflux, c(1000, 3000))),
  list(quote(duvrin_ensemble(data.frame(cflux = c("1000", "3000 ?")),
                             progress = FALSE)),
       "column 'cflux' of 'runs' names an input, but its value \"3000 \\?\" in row 2 is not a number"),
  list(quote(duvrin_ensemble(data.frame(tortuosity = c(TRUE, FALSE)),
                             outputs = "o2flux", progress = FALSE)),
       function(e) expect_identical(e$o2flux[2], duvrin_scalars(duvrin_steady(
         duvrin_parameters(grid = duvrin_grid(tortuosity = FALSE))))$o2flux)),
  list(quote(duvrin_ensemble(data.frame(cflux = c(TRUE, FALSE)),
                             progress = FALSE)),
       "column 'cflux' of 'runs' names an input and must be numeric"),
  list(quote(duvrin_ensemble(data.frame(temperature = c("5", "15")),
                             progress = FALSE)),
       "column 'temperature' of 'runs' sets no single input: give a 'parameters' list column"),

  # worker counts the machine or R cannot hold, refused before any start
  list(quote(duvrin_ensemble(data.frame(cflux = seq(500, 3000,
                                                    length.out = 200)),
                             cl = 200, progress = FALSE)),
       "^duvrin_ensemble: 'cl' asks for 200 local workers, but R can hold [0-9]+ more connections"),
  list(quote(duvrin_ensemble(data.frame(cflux = rep(1000, 100)),
                             cl = min(2 * parallel::detectCores() + 1, 100),
                             progress = FALSE)),
       "^duvrin_ensemble: 'cl' asks for [0-9]+ local workers, but (the machine has [0-9]+ cores|R can hold)"),

  # physical inputs in their units, with the unit a value would fit
  list(quote(duvrin_forcings(temperature = 283.15)),
       "'temperature' must lie in \\[-2, 40\\] degC; got 283.15; it looks like kelvin: 283.15 K is 10 degC$"),
  list(quote(duvrin_parameters(pressure = 101325)),
       "'pressure' must lie in \\(0, 1100\\] bar; got 101325; it looks like pascals: 101325 Pa is 1.01325 bar$"),
  list(quote(duvrin_q10(c(10, 45))),
       "^duvrin_q10: 'temperature' must lie in \\[-2, 40\\] degC; got 45 at position 2$"),
  list(quote(duvrin_ensemble(data.frame(wsed = 0.2), progress = FALSE)),
       function(e) expect_match(e$message, "^duvrin_forcings: 'wsed' must lie in \\[0, 0.1\\] cm d-1; got 0.2; it looks like cm yr-1: 0.2 cm yr-1 is 0.000547945 cm d-1$")),
  list(quote(duvrin_run(c(0, 86400 * 30))),
       "'times' must lie in \\[0, 1e\\+06\\] d; got 2592000; it looks like seconds: 2592000 s is 30 d$"),
  list(quote(duvrin_compare(steady, mmol_o2flux)),
       function(cmp) expect_identical(c(cmp$low, cmp$high), c(1000, 2000))),
  list(quote(duvrin_compare(steady, transform(mmol_o2flux,
                                              unit = "mg m-2 d-1"))),
       "the unit 'mg m-2 d-1' of the observation of 'o2flux' is not one duvrin_compare\\(\\) converts; give it in 'nmol cm-2 d-1', 'umol cm-2 d-1', 'mmol m-2 d-1'"),

  # solver settings, refused by name for both solvers and every entry point
  list(quote(duvrin_steady(rtol = -1e-3)),
       "^duvrin_steady: solver setting 'rtol' must be a single number, at least 0 and below 1; got -0.001$"),
  list(quote(duvrin_steady(solver = "stodes", maxiter = 2.5)),
       "solver setting 'maxiter' must be a single whole number >= 0 \\(0: the start is only judged\\); got 2.5"),
  list(quote(duvrin_steady(positive = "yes")),
       "solver setting 'positive' must be TRUE or FALSE; got \"yes\" \\(character\\)"),
  list(quote(duvrin_run(0:2, rtol = 0, atol = 0)),
       "^duvrin_run: solver settings 'rtol' and 'atol' are both 0"),
  list(quote(duvrin_run(0:2, solver = "lsodes", hmax = 0)),
       "solver setting 'hmax' must be a single positive number of days"),
  list(quote(duvrin_ensemble(data.frame(rfdet = 0.05), spinup = "100",
                             progress = FALSE)),
       "^duvrin_ensemble: solver setting 'spinup' must be a single number of days >= 0; got \"100\""),
  list(quote(duvrin_model_function(outputs = "o2flux", times = 0:2,
                                   atol = NA)),
       "^duvrin_model_function: solver setting 'atol' must be"),

  # inputs edited by hand: the rest no longer fits them
  list(quote(duvrin_steady(stretched)),
       "^duvrin_steady: 'depthmid' does not fit 'dx': 0.004993923 cm at layer 1 where 'dx' gives 0.009987847 cm"),
  list(quote(duvrin_steady(forcings = ramp, times = 20)),
       "^duvrin_steady: the forcing series covers times 0 to 10 d; the steady state takes them at 20$"),
  list(quote(duvrin_steady(forcings = edited_series_constant)),
       "forcing 'cflux' varies in 'series' \\(first value 0\\), but its constant is 5000"),
  list(quote(duvrin_run(0:2, y0 = negative_y0)),
       "^duvrin_run: 'y0' at o2\\[5\\] must not be negative; got -3$"),

  # results read as they are labelled
  list(quote(duvrin_penetration(steady, "fdet", threshold = 1e4)),
       function(depth) expect_equal(depth, fdet_depth, tolerance = 1e-14)),
  list(quote(duvrin_profile(three_days, "o2")[, "5"]),
       function(o2) expect_identical(o2, duvrin_profile(three_days, "o2")[, 2])),
  list(quote(duvrin_profile(three_days, "o2")[101, ]),
       "subscript out of bounds"),
  list(quote(duvrin_profile(three_days, "o2")[, "7"]),
       "subscript out of bounds"),
  list(quote(duvrin_run(0:1, bottom_water = "dynamic", outputs = "o2_box",
                        progress = FALSE)),
       function(run) expect_true(all(is.finite(duvrin_scalars(run)$o2_box)))),
  list(quote(duvrin_run(0:1, outputs = "o2_box")),
       "unknown output 'o2_box' in 'outputs' \\(box values exist with bottom_water = \"dynamic\"\\)"),

  # messages that name the argument, the value and what is expected
  list(quote(duvrin_parameters(duvrin_grid(depth = 20))),
       "^duvrin_parameters: value 1 of '...' has no name \\(an object of class duvrin_grid\\); give it by name: grid = ...$"),
  list(quote(duvrin_state(o2 = "250")),
       "^duvrin_state: species 'o2' must be numeric \\(nmol cm-3 of pore water\\); got \"250\" \\(character\\)$"),
  list(quote(image(steady)), "a steady state has one time"),
  list(quote(plot(three_days, which = character(0))),
       "^plot.duvrin_run: 'which' must name the species or outputs to plot"),
  list(quote(duvrin_light(0:10, period = 0)),
       "^duvrin_light: 'period' must be a positive number of days; got 0$"),
  list(quote(duvrin_explore(port = 70000)),
       "^duvrin_explore: 'port' must be a whole number from 1 to 65535; got 70000$"),
  list(quote(duvrin_cost_function(data.frame(name = "o2", depth = 0.1,
                                             value = NA_real_))),
       "^duvrin_cost_function: every observed 'value' must be a finite number; got NA \\(numeric\\) in row 1 \\(o2\\)"),

  # values that must pass: zero switches a process off, settings pass on
  list(quote(duvrin_parameters(oduremoterate = 0, anammoxrate = 0,
                               diffo2 = 0, nh3adsorp = 0, mpbcflux = 0)),
       function(p) expect_identical(p$anammoxrate, 0)),
  list(quote(duvrin_parameters(bcdownliquid = 1, po4deep = -1)),
       function(p) expect_identical(p$po4deep, -1)),
  list(quote(duvrin_parameters(bcupliquid = 4, bcdownliquid = 0)),
       function(p) expect_identical(c(p$bcupliquid, p$bcdownliquid), c(4, 0))),
  list(quote(duvrin_forcings(lightsurf = 0, irrigrate = 0, biotcoef = 0,
                             wsed = 0, cflux = 0)),
       function(f) expect_identical(f$constant[["cflux"]], 0)),
  list(quote(duvrin_steady(duvrin_parameters(anammoxrate = 0), rtol = 1e-9)),
       function(st) {
         expect_true(st$converged)
         expect_identical(duvrin_scalars(st)$anammoxtot, 0)
       }),
  list(quote(duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2flux",
                             jacobian = "exact", maxiter = 50,
                             progress = FALSE)),
       function(ensemble) expect_identical(ensemble$status, "ok")),
  list(quote(duvrin_steady(y0 = by_name)),
       function(st) expect_identical(st$y, duvrin_steady(y0 = base_state)$y))
)

test_that("every case gives its error naming the user's argument, or its result", {
  for (case in cases) {
    label <- deparse1(case[[1]])
    if (is.function(case[[2]])) {
      value <- eval(case[[1]])
      case[[2]](value)
    } else {
      expect_error(eval(case[[1]]), case[[2]], label = label)
    }
  }
})

# The worker processes of this session's ensembles still running: each
# writes its id into a folder named "duvrin-workers-..." in the session's
# temporary folder, which its command line names.
started_workers <- function() {
  marker <- file.path(tempdir(), "duvrin-workers-")
  pids <- list.files("/proc", pattern = "^[0-9]+$")
  named <- vapply(pids, function(pid) {
    # A process may end while it is looked at.
    line <- tryCatch(suppressWarnings(readBin(file.path("/proc", pid,
                                                        "cmdline"),
                                              "raw", 1e5)),
                     error = function(e) raw(0))
    line[line == as.raw(0)] <- as.raw(32)
    grepl(marker, rawToChar(line), fixed = TRUE)
  }, NA)
  pids <- as.integer(pids[named])
  pids[vapply(pids, DUVRIN:::process_alive, NA)]
}

test_that("a worker count the machine cannot hold starts no process", {
  skip_if_not(dir.exists("/proc"))
  expect_error(duvrin_ensemble(data.frame(rfdet = rep(0.05, 300)), cl = 300,
                               progress = FALSE),
               "'cl' asks for 300 local workers")
  expect_length(started_workers(), 0)
})

test_that("a start that fails ends every worker it started, and says why", {
  skip_if_not(dir.exists("/proc"))
  # Workers that never connect: the start gives up after its setup time.
  never <- list(rscript_args = c("-e", shQuote("Sys.sleep(60)")),
                setup_timeout = 1)
  expect_error(DUVRIN:::start_local_workers(3, "duvrin_ensemble", never),
               paste0("^duvrin_ensemble: could not start 3 local workers: ",
                      "Cluster setup failed. 3 of 3 workers failed to ",
                      "connect; 3 worker processes started for it were ",
                      "ended; nothing was solved$"))
  expect_length(started_workers(), 0)
})

test_that("a time limit inside the compiled solvers ends the call with R's own error", {
  # Each call would go on for minutes; the limit is an error of R's look for
  # an interrupt, which the solvers met at their own looks and used to report
  # as an interrupt.
  long_calls <- list(
    steady = function() {
      duvrin_steady(rtol = 1e-30, atol = 1e-30, maxiter = 1e6, spinup = 0,
                    check = FALSE)
    },
    run = function() {
      duvrin_run(seq(0, 3650, 1), microalgae = TRUE,
                 bottom_water = "dynamic", rtol = 1e-10, atol = 1e-10,
                 progress = FALSE)
    },
    threads = function() {
      duvrin_ensemble(data.frame(cflux = seq(1000, 3000, length.out = 200)),
                      times = c(0, 365), microalgae = TRUE,
                      bottom_water = "dynamic", threads = 2,
                      outputs = "o2flux", progress = FALSE)
    })
  for (name in names(long_calls)) {
    limited <- function() {
      setTimeLimit(elapsed = 0.5, transient = TRUE)
      on.exit(setTimeLimit())
      tryCatch(long_calls[[name]](), error = conditionMessage,
               interrupt = function(i) "an interrupt")
    }
    expect_identical(limited(), "reached elapsed time limit", info = name)
  }
  expect_identical(duvrin_ensemble(data.frame(rfdet = 0.05),
                                   outputs = "o2flux", threads = 2,
                                   progress = FALSE)$status, "ok")
})

test_that("an interrupt stops a steady-state solve and leaves the session as fresh", {
  skip_if_not_installed("callr")
  skip_on_os("windows")
  # Tolerances no state meets: the solve would go on for many minutes.
  stopped <- interrupted_session_call(function() {
    duvrin_steady(rtol = 1e-30, atol = 1e-30, maxiter = 1e6, spinup = 0,
                  check = FALSE)
  })
  expect_identical(stopped$state, "ready")
  expect_true(inherits(stopped$answer$error$parent, "interrupt"))
  expect_identical(stopped$session$run(function() {
    c(duvrin_steady()$converged, duvrin_scalars(duvrin_steady())$o2flux)
  }), c(1, duvrin_scalars(steady)$o2flux))
})
