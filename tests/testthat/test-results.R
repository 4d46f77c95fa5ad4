# The stored form of a run gives back every value bit for bit; the views a
# user reads (y, outputs, deSolve, profiles) agree with each other.

bits <- function(x) writeBin(as.numeric(x), raw())

test_that("packed columns come back bit for bit", {
  values <- cbind(a = c(1, 2, 3), zero = 0, negzero = c(0, -0, 0),
                  minus = -0, nan = NaN, inf = c(Inf, Inf, Inf),
                  tiny = 5e-324, mixed = c(NA, 1, 1))
  packed <- DUVRIN:::pack_columns(values)
  expect_identical(unname(packed$is_constant),
                   c(FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE))
  back <- DUVRIN:::unpack_columns(packed)
  expect_identical(bits(back), bits(values))
  expect_identical(colnames(back), colnames(values))
  expect_identical(bits(DUVRIN:::unpack_columns(packed, c(8, 4, 1))),
                   bits(values[, c(8, 4, 1)]))
})

test_that("a run's outputs, computed from its states, are the bits deSolve stores", {
  # Output times between the daily forcing values, so that the forcings are
  # interpolated, in every variant with its default solver settings.
  days <- c(0, 0.37, 1.9, 4.25, 7)
  forcing_days <- 0:8
  f <- duvrin_forcings(series = data.frame(
    time = forcing_days, lightsurf = duvrin_light(forcing_days),
    cflux = duvrin_seasonal(forcing_days, mean = 800, amplitude = 300,
                            peak = 120)))
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      run <- duvrin_run(days, forcings = f, y0 = default_steady(),
                        microalgae = microalgae, bottom_water = bottom_water,
                        solver = "lsodes")
      variant <- run$variant
      jacobian <- DUVRIN:::default_jacobian(variant, run$parameters, "run")
      settings <- DUVRIN:::merge_settings(
        DUVRIN:::jacobian_settings("run", variant, run$parameters, jacobian),
        DUVRIN:::solver_settings("run"))
      settings$work_key <- NULL
      solver <- if (jacobian == "generic") deSolve::ode.1D else deSolve::lsodes
      stored <- do.call(solver, c(list(
        y = unname(run$y[1, ]), times = days,
        parms = DUVRIN:::parameter_vector(run$parameters),
        forcings = DUVRIN:::forcing_matrices(f, days, "test"),
        func = variant$func, dllname = "DUVRIN",
        initfunc = variant$initfunc, initforc = variant$initforc,
        nout = variant$nout), settings))
      label <- paste(microalgae, bottom_water)
      expect_identical(bits(stored[, 1 + seq_len(variant$neq)]), bits(run$y),
                       label = label)
      expect_identical(bits(stored[, -seq_len(1 + variant$neq)]),
                       bits(run$outputs), label = label)
    }
  }
})

test_that("a box run keeps each value once and its deSolve view works", {
  st <- default_steady()
  days <- 0:60
  forcings <- duvrin_forcings(series = data.frame(
    time = days, lightsurf = duvrin_light(days)))
  run <- duvrin_run(days, forcings = forcings, y0 = st, microalgae = TRUE,
                    bottom_water = "dynamic")
  y <- run$y
  outputs <- run$outputs
  expect_identical(dim(y), c(61L, recorded_length("zortanmodbw")))
  expect_identical(dim(outputs), c(61L, as.integer(
    recorded_length("outputs") + recorded_length("forcings") +
      recorded_length("mpboutputs"))))
  expect_lt(as.numeric(object.size(run)), as.numeric(object.size(y)))

  o <- run$deSolve
  depth <- run$parameters$depthmid
  expect_identical(attr(o, "dimens"), 100L)
  expect_identical(dim(subset(o, which = "o2")), c(61L, 100L))
  expect_identical(bits(subset(o, which = "o2")),
                   bits(y[, paste0("o2[", 1:100, "]")]))
  expect_identical(bits(subset(o, which = "o2_box")), bits(y[, "o2[0]"]))
  expect_identical(bits(subset(o, which = "lightmid")),
                   bits(outputs[, colnames(outputs) == "lightmid"]))
  expect_identical(duvrin_scalars(run)$chl_box, unname(y[, "chl[0]"]))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(image(o, which = "o2", grid = depth))
  expect_silent(deSolve::plot.1D(o, which = c("o2", "chl"), grid = depth,
                                 subset = time == 60))
})

test_that("profiles keep depth, times and unit when subset", {
  run <- duvrin_run(0:4, y0 = default_steady(), progress = FALSE)
  o2 <- duvrin_profile(run, "o2")
  part <- o2[3:40, c(2, 5)]
  expect_s3_class(part, "duvrin_profile")
  expect_identical(attr(part, "depth"), run$parameters$depthmid[3:40])
  expect_identical(attr(part, "times"), c(1, 4))
  expect_identical(attr(part, "unit"), "nmol cm-3 of pore water")
  expect_identical(unclass(part)[, 2], unclass(o2)[3:40, 5])
  expect_identical(o2[7, 2], unclass(o2)[7, 2])
  expect_identical(o2[1:3, 2], unclass(o2)[1:3, 2])
  expect_identical(o2[o2 > 200], unclass(o2)[unclass(o2) > 200])
})

test_that("the table of variables has every name, position and unit", {
  for (bottom_water in c("prescribed", "dynamic")) {
    variant <- DUVRIN:::model_variant(TRUE, bottom_water, "test")
    v <- duvrin_variables(TRUE, bottom_water)
    expect_false(anyNA(v$unit))
    outputs <- v[v$kind %in% c("scalar output", "profile output"), ]
    names <- DUVRIN:::output_names(variant)
    for (k in seq_len(nrow(outputs))) {
      at <- outputs$position[k] - 1 + seq_len(outputs$length[k])
      expect_true(all(names[at] == outputs$name[k]), info = outputs$name[k])
    }
    states <- DUVRIN:::state_names(variant)
    species <- v[v$kind == "species", ]
    expect_identical(states[species$position],
                     paste0(variant$species, "[1]"))
    expect_identical(sum(v$kind == "box"), if (variant$box) 17L else 0L)
  }
  v <- duvrin_variables(TRUE, "dynamic")
  expect_identical(v$unit[match(c("lightsurf", "lightmid", "o2_box"), v$name)],
                   c("umol photons m-2 s-1", "umol photons m-2 d-1",
                     "nmol cm-3 of bottom water"))
  expect_identical(v$position[v$name == "o2_box"], 203L)
})

test_that("summaries and data frames give the values over time", {
  st <- default_steady()
  run <- duvrin_run(0:4, y0 = st, progress = FALSE)
  s <- summary(run, which = c("o2", "o2flux"))
  o2 <- as.numeric(unclass(duvrin_profile(run, "o2")))
  expect_identical(s[, "o2"], c(quantile(o2, c(0, 0.25, 0.5)), mean(o2),
                                quantile(o2, c(0.75, 1)), 500, sd(o2)),
                   ignore_attr = TRUE)
  expect_identical(s["N", "o2flux"], 5)
  expect_identical(attr(s, "units"), c("nmol cm-3 of pore water",
                                       "nmol cm-2 d-1"))
  expect_output(print(s), "unit")
  expect_identical(as.data.frame(run), duvrin_scalars(run))
  expect_identical(summary(st)["N", "o2"], 100)
  expect_error(summary(st, which = "nothing"), "no species or output")
  printed <- capture.output(print(st))
  expect_false(any(grepl("[.][0-9]*0( |$)", printed)))
})

test_that("duvrin_steady takes y0 third and times for the time", {
  st <- default_steady()
  again <- duvrin_steady(duvrin_parameters(), duvrin_forcings(), st)
  expect_identical(again$y, st$y)
  expect_message(old <- duvrin_steady(y0 = st, time = 2), "deprecated")
  expect_identical(old$time, 2)
})
