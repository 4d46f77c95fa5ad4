# Every user-facing function refuses bad arguments with an R error that names
# the function, the argument and the problem, before any solver (and so any
# compiled code) runs. The solvers are traced to prove the last point.

solver_calls <- new.env()
solver_calls$n <- 0
traced <- list(deSolve = c("lsodes", "ode", "DLLfunc"),
               rootSolve = c("steady.1D", "stodes"))

trace_solvers <- function() {
  for (pkg in names(traced)) {
    for (fn in traced[[pkg]]) {
      suppressMessages(trace(fn, where = asNamespace(pkg), print = FALSE,
        tracer = bquote(assign("n", get("n", envir = .(solver_calls)) + 1,
                               envir = .(solver_calls)))))
    }
  }
}

untrace_solvers <- function() {
  for (pkg in names(traced)) {
    for (fn in traced[[pkg]]) {
      suppressMessages(untrace(fn, where = asNamespace(pkg)))
    }
  }
}

layers <- function(value, first = value) c(first, rep(value, 99))
short_series <- data.frame(time = c(0, 5), cflux = c(800, 900))

bad_inputs <- list(
  list("duvrin_parameters", list(porosity = layers(1.2)), "porosity", "(0, 1)"),
  list("duvrin_parameters", list(porosity = layers(0.5, 0)), "porosity",
       "(0, 1)"),
  list("duvrin_parameters", list(porosity = layers(0.5, 1)), "porosity",
       "(0, 1)"),
  list("duvrin_parameters", list(porosity = 0.5), "'porosity'",
       "length 100"),
  list("duvrin_parameters", list(dx = layers(0.1, 0)), "dx", "positive"),
  list("duvrin_parameters", list(dx = layers(0.1, -0.1)), "dx", "positive"),
  list("duvrin_parameters", list(dx = layers(0.1, NaN)), "'dx'", "finite"),
  list("duvrin_parameters", list(bogus = 1), "'bogus'", "unknown"),
  list("duvrin_parameters", list(cflux = 1), "'cflux'", "is a forcing"),
  list("duvrin_parameters", list(nitri1rate = "20"), "'nitri1rate'",
       "numeric"),
  list("duvrin_parameters", list(nitri1rate = NA), "'nitri1rate'",
       "numeric"),
  list("duvrin_parameters", list(nitri1rate = NA_real_), "'nitri1rate'",
       "finite"),
  list("duvrin_parameters", list(nitri1rate = NaN), "'nitri1rate'",
       "finite"),
  list("duvrin_parameters", list(nitri1rate = Inf), "'nitri1rate'",
       "finite"),
  list("duvrin_parameters", list(nitri1rate = -Inf), "'nitri1rate'",
       "finite"),
  list("duvrin_parameters", list(nitri1rate = c(1, 2)), "'nitri1rate'",
       "length 1"),
  list("duvrin_parameters", list(bcupliquid = 7), "'bcupliquid'",
       "one of 0, 1, 2, 3, 4"),
  list("duvrin_parameters", list(bcdownliquid = 2.5), "'bcdownliquid'",
       "one of 0, 1, 2, 3, 4"),
  list("duvrin_parameters", list(bcupliquid = NaN), "'bcupliquid'",
       "finite"),
  list("duvrin_parameters", list(bcdownliquid = 1e300), "'bcdownliquid'",
       "one of 0, 1, 2, 3, 4"),
  list("duvrin_parameters", list(grid = 1), "'grid'", "duvrin_grid()"),

  list("duvrin_grid", list(depth = -1), "'depth'", "positive"),
  list("duvrin_grid", list(depth = 0), "'depth'", "positive"),
  list("duvrin_grid", list(depth = NA), "'depth'", "single number"),
  list("duvrin_grid", list(depth = "30"), "'depth'", "single number"),
  list("duvrin_grid", list(depth = c(30, 40)), "'depth'", "single number"),
  list("duvrin_grid", list(dx1 = 0), "'dx1'", "positive"),
  list("duvrin_grid", list(dx1 = Inf), "'dx1'", "finite"),
  list("duvrin_grid", list(dx1 = 1), "'dx1'", "smaller than 'depth'"),
  list("duvrin_grid", list(porosity_surface = 1), "'porosity_surface'",
       "(0, 1)"),
  list("duvrin_grid", list(porosity_deep = 0), "'porosity_deep'", "(0, 1)"),
  list("duvrin_grid", list(porosity_deep = NaN), "'porosity_deep'",
       "finite"),
  list("duvrin_grid", list(tortuosity = NA), "'tortuosity'", "TRUE or FALSE"),
  list("duvrin_grid", list(mixed_layer = -1), "'mixed_layer'",
       "negative"),

  list("duvrin_forcings", list(cflux = -1), "'cflux'", "negative"),
  list("duvrin_forcings", list(cflux = Inf), "'cflux'", "finite"),
  list("duvrin_forcings", list(cflux = NA_real_), "'cflux'", "finite"),
  list("duvrin_forcings", list(cflux = "800"), "'cflux'", "single number"),
  list("duvrin_forcings", list(cflux = c(1, 2)), "'cflux'", "single number"),
  list("duvrin_forcings", list(pfast = 1.5), "'pfast'", "[0, 1]"),
  list("duvrin_forcings", list(bogus = 1), "'bogus'", "unknown"),
  list("duvrin_forcings", list(nitri1rate = 1), "'nitri1rate'",
       "is a parameter"),
  list("duvrin_forcings", list(series = 1), "'series'", "data frame"),
  list("duvrin_forcings", list(series = data.frame(cflux = 1:2)), "'series'",
       "'time'"),
  list("duvrin_forcings", list(series = data.frame(time = 0, cflux = 1)),
       "'series'", "two times"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, 0, 1), cflux = 1:3)),
       "series$time", "increase"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, 2, 1), cflux = 1:3)),
       "series$time", "increase"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(-1, 3), cflux = 1:2)),
       "series$time", "negative"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, NA), cflux = 1:2)),
       "series$time", "finite"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, 1), cflux = c(1, NaN))),
       "series$cflux", "finite"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, 1), cflux = c(1, -1))),
       "'cflux'", "negative"),
  list("duvrin_forcings",
       list(series = data.frame(time = c(0, 1), zflux = 1:2)),
       "'zflux'", "unknown"),
  list("duvrin_forcings",
       list(cflux = 1, series = data.frame(time = c(0, 1), cflux = 1:2)),
       "'cflux'", "both"),

  list("duvrin_state", list(o2 = c(1, 2, 3)), "'o2'", "100 values"),
  list("duvrin_state", list(o2 = NA), "'o2'", "100 values"),
  list("duvrin_state", list(o2 = Inf), "'o2'", "finite"),
  list("duvrin_state", list(zzz = 1), "'zzz'", "unknown species"),
  list("duvrin_state", list(mpbc = 1), "'mpbc'", "exists only with"),
  list("duvrin_state", list(microalgae = NA), "'microalgae'",
       "TRUE or FALSE"),
  list("duvrin_state", list(bottom_water = "box"), "'bottom_water'",
       "one of"),
  list("duvrin_state", list(parameters = list()), "'parameters'",
       "duvrin_parameters()"),

  list("duvrin_steady", list(parameters = 1), "'parameters'",
       "duvrin_parameters()"),
  list("duvrin_steady", list(forcings = list(cflux = 1)), "'forcings'",
       "duvrin_forcings()"),
  list("duvrin_steady", list(y0 = 1:5), "'y0'", "length 1200"),
  list("duvrin_steady", list(y0 = c(NaN, rep(1, 1199))), "'y0'", "finite"),
  list("duvrin_steady", list(microalgae = "yes"), "'microalgae'",
       "TRUE or FALSE"),
  list("duvrin_steady", list(bottom_water = "box"), "'bottom_water'",
       "one of"),
  list("duvrin_steady", list(times = NA), "'times'", "single number"),
  list("duvrin_steady", list(check = NA), "'check'", "TRUE or FALSE"),
  list("duvrin_steady", list(jacobian = "dense"), "'jacobian'", "one of"),
  list("duvrin_steady", list(bottom_water = "dynamic",
                             forcings = duvrin_forcings(bwheight = 0)),
       "'bwheight'", "> 0"),

  list("duvrin_run", list(times = 10), "'times'", "at least two"),
  list("duvrin_run", list(times = c("0", "1")), "'times'", "at least two"),
  list("duvrin_run", list(times = c(0, -1)), "'times'", "increase"),
  list("duvrin_run", list(times = c(0, 1, 1)), "'times'", "increase"),
  list("duvrin_run", list(times = c(-5, 1)), "'times'", "negative"),
  list("duvrin_run", list(times = c(0, NA)), "'times'", "finite"),
  list("duvrin_run", list(times = c(0, Inf)), "'times'", "finite"),
  list("duvrin_run", list(times = c(0, 10),
                          forcings = duvrin_forcings(series = short_series)),
       "forcing series", "the run needs 0 to 10"),
  list("duvrin_run", list(times = c(0, 1), segments = 0), "'segments'",
       "whole number"),
  list("duvrin_run", list(times = c(0, 1), segments = 1.5), "'segments'",
       "whole number"),
  list("duvrin_run", list(times = c(0, 1), progress = NA), "'progress'",
       "TRUE or FALSE"),
  list("duvrin_run", list(times = c(0, 1), jacobian = NA), "'jacobian'",
       "one of"),
  list("duvrin_run", list(times = c(0, 1),
                          y0 = rep(1, recorded_length("brundexmodbw"))),
       "'y0'", paste("length", recorded_length("brundexmodp"))),
  list("duvrin_run", list(times = c(0, 1), parameters = "default"),
       "'parameters'", "duvrin_parameters()"),

  list("duvrin_profile", list(x = list(), name = "o2"), "'x'",
       "duvrin_steady()"),
  list("duvrin_budget", list(x = 42), "'x'", "duvrin_steady()")
)

test_that("bad arguments are R errors naming the function, argument and problem, before any solver runs", {
  trace_solvers()
  on.exit(untrace_solvers())
  for (case in bad_inputs) {
    fn <- case[[1]]
    label <- paste0(fn, "(", paste(names(case[[2]]), collapse = ", "), ")")
    solver_calls$n <- 0
    message <- tryCatch({
      do.call(fn, case[[2]])
      NA_character_
    }, error = conditionMessage)
    expect_false(is.na(message), label = paste(label, "raised an error"))
    if (is.na(message)) next
    expect_true(startsWith(message, paste0(fn, ": ")),
                label = paste(label, ":", message))
    expect_true(grepl(case[[3]], message, fixed = TRUE),
                label = paste(label, "names", case[[3]], ":", message))
    expect_true(grepl(case[[4]], message, fixed = TRUE),
                label = paste(label, "says", case[[4]], ":", message))
    expect_equal(solver_calls$n, 0, label = paste(label, "solver calls"))
  }
})

test_that("the readers refuse unknown names in a result", {
  st <- duvrin_steady()
  expect_error(duvrin_profile(st, "zzz"), "^duvrin_profile: .*'zzz'")
  expect_error(duvrin_profile(st, c("o2", "no3")),
               "^duvrin_profile: 'name' must be one name")
  expect_error(duvrin_profile(st, 1), "^duvrin_profile: 'name'")
})
