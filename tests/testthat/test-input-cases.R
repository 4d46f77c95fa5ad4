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
