# The output names must follow the compiled layout: each scalar at its
# position, each profile one contiguous block of its name, the forcings after
# the base outputs and the microalgal outputs after them.
test_that("output names follow the layout position by position", {
  for (microalgae in c(FALSE, TRUE)) {
    variant <- DUVRIN:::model_variant(microalgae, "prescribed", "test")
    names <- DUVRIN:::output_names(variant)
    areas <- c("outputs", "forcings", if (microalgae) "mpboutputs")
    expect_length(names, sum(vapply(areas, recorded_length, 0)))
    for (table_name in areas) {
      table <- layout_csv(table_name)
      for (k in seq_len(nrow(table))) {
        at <- output_array_position(table_name, table$name[k]) - 1 +
          seq_len(table$length[k])
        expect_true(all(names[at] == table$name[k]),
                    info = paste(table_name, table$name[k]))
      }
    }
    blocks <- rle(names)
    expect_false(anyDuplicated(blocks$values) > 0)
  }
  # Spot checks of the record's positions.
  at <- c(output_array_position("outputs", c("o2flux", "tocprof")),
          output_array_position("outputs", "tocprof") + 99,
          output_array_position("forcings", c("cflux", "ratefactor")),
          output_array_position("mpboutputs", c("mpbcsurfflux", "cfixchl")),
          output_array_position("mpboutputs", "mpbpo4rel") + 99)
  expect_identical(DUVRIN:::output_names(
    DUVRIN:::model_variant(TRUE, "dynamic", "test"))[at],
    c("o2flux", "tocprof", "tocprof", "cflux", "ratefactor", "mpbcsurfflux",
      "cfixchl", "mpbpo4rel"))
})

test_that("named outputs agree with the compiled array from DLLfunc", {
  p <- duvrin_parameters(mpbcflux = 2, fdetnc = 0.15)
  f <- duvrin_forcings(cflux = 900, pfast = 0.7, ratefactor = 1.25,
                       lightsurf = 200)
  variant <- DUVRIN:::model_variant(TRUE, "prescribed", "test")
  y <- duvrin_state(microalgae = TRUE, parameters = p, forcings = f,
                    fdet = 3000, sdet = 20000, nh3 = 50)
  raw <- deSolve::DLLfunc("zortanmodp", times = 0, y = unclass(y),
                          parms = DUVRIN:::parameter_vector(p),
                          dllname = "DUVRIN", initfunc = "initzortanp",
                          nout = variant$nout,
                          forcings = lapply(f$constant, function(v)
                            cbind(c(0, 1), c(v, v))), initforc = "initforcp")
  yout <- as.numeric(raw$var)
  at <- function(area, name) yout[output_array_position(area, name)]
  expect_identical(at("forcings", "cflux"), 900)
  expect_identical(at("forcings", "ratefactor"), 1.25)
  expect_identical(at("outputs", "fdetflux"), 0.7 * 900)
  expect_identical(at("mpboutputs", c("mpbcsurfflux", "mpbnsurfflux",
                                      "chlsurfflux", "epssurfflux")),
                   c(2, 0.3, 0.3, 0))
  got <- DUVRIN:::evaluate_model(variant, p, f$constant, unclass(y), 0)
  expect_identical(unname(got$outputs), yout)
  expect_identical(unname(got$derivative), as.numeric(raw$dy))
  named <- got$outputs
  expect_identical(named[["fdetflux"]], 0.7 * 900)
  expect_identical(named[["lightsurf"]], 200)
  layers <- seq_len(100) - 1
  expect_identical(unname(named[names(named) == "tocprof"]),
                   yout[output_array_position("outputs", "tocprof") + layers])
  expect_identical(unname(named[names(named) == "lightmid"]),
                   yout[output_array_position("mpboutputs", "lightmid") +
                          layers])
})

test_that("accessors return profiles, scalars and deSolve's views alike", {
  st <- default_steady()
  o2 <- duvrin_profile(st, "o2")
  expect_identical(dim(o2), c(100L, 1L))
  layers <- seq_len(100) - 1
  expect_identical(unname(o2[, 1]),
                   unname(st$y[recorded_position("brundexmodp", "o2") +
                                 layers]))
  ox <- duvrin_profile(st, "oxicmin")
  expect_identical(unname(ox[, 1]),
                   unname(st$outputs[recorded_position("outputs", "oxicmin") +
                                       layers]))
  scalars <- duvrin_scalars(st)
  expect_identical(scalars$o2flux, st$outputs[["o2flux"]])
  expect_identical(scalars$cflux, duvrin_forcings()$constant[["cflux"]])
  all_outputs <- duvrin_outputs(st)
  expect_length(all_outputs, 67 + 24 + 20)
  expect_identical(unname(all_outputs$denitrif[, 1]),
                   unname(st$outputs[recorded_position("outputs", "denitrif") +
                                       layers]))
  expect_error(duvrin_profile(st, "o2flux"), "it is a scalar output")
  expect_error(duvrin_profile(st, "mpbc"), "only with dynamic microalgae")
  expect_error(duvrin_profile(list(), "o2"), "'x' must be a result")

  run <- duvrin_run(c(0, 1, 2), y0 = st)
  expect_identical(subset(run$deSolve, which = "tocprof"),
                   t(unclass(duvrin_profile(run, "tocprof"))),
                   ignore_attr = TRUE)
  expect_identical(subset(run$deSolve, which = "o2"),
                   t(unclass(duvrin_profile(run, "o2"))), ignore_attr = TRUE)
})
