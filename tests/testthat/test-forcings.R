test_that("forcings become deSolve's matrices in the compiled order", {
  days <- c(0, 10, 20)
  f <- duvrin_forcings(cflux = 1000, series = data.frame(
    time = days, lightsurf = c(0, 100, 50), ratefactor = c(1, 2, 1)))
  table <- layout_csv("forcings")
  expect_identical(names(f$constant), table$name)
  m <- DUVRIN:::forcing_matrices(f, c(0, 20), "test")
  expect_length(m, 20)
  expect_identical(m[[1]], cbind(time = c(0, 20), value = c(1000, 1000)))
  expect_identical(m[[8]], cbind(time = days, value = c(0, 100, 50)))
  expect_identical(m[[20]][, "value"], c(1, 2, 1))
  values <- DUVRIN:::forcing_values(f, 5)
  expect_equal(values[["lightsurf"]], 50)
  expect_equal(values[["ratefactor"]], 1.5)
  expect_equal(values[["cflux"]], 1000)
})

test_that("bad forcings give an error that names them", {
  cases <- list(
    list(list(foo = 1), "unknown forcing 'foo'"),
    list(list(nh3adsorp = 1.3), "'nh3adsorp' is a parameter.*duvrin_parameters"),
    list(list(cflux = c(1, 2)), "'cflux' must be a single number"),
    list(list(cflux = NA_real_), "'cflux' must be finite"),
    list(list(pfast = 1.5), "forcing 'pfast' must lie in \\[0, 1\\]; got 1.5"),
    list(list(o2bw = -1), "forcing 'o2bw' must not be negative"),
    list(list(series = data.frame(time = c(0, 0), cflux = 1)),
         "series\\$time must increase"),
    list(list(series = data.frame(lightsurf = 1:2)), "a 'time' column"),
    list(list(series = data.frame(time = 0:1, bar = 1:2)),
         "unknown forcing 'bar' in 'series'"),
    list(list(cflux = 1, series = data.frame(time = 0:1, cflux = 1:2)),
         "'cflux' is given both"),
    list(list(series = data.frame(time = 0:1, lightsurf = c(1, -1))),
         "'lightsurf' must not be negative; got -1 at time 1")
  )
  for (case in cases) {
    expect_error(do.call(duvrin_forcings, case[[1]]), case[[2]])
  }
  f <- duvrin_forcings(series = data.frame(time = c(0, 10), cflux = 1:2))
  expect_error(duvrin_run(0:20, forcings = f, y0 = duvrin_state()),
               "duvrin_run: the forcing series covers times 0 to 10")
})

test_that("seasonal helpers give the documented shapes", {
  days <- 0:365
  light <- duvrin_light(days)
  expect_equal(max(light), 520, tolerance = 1e-3)
  expect_equal(which.max(light) - 1, 172)
  expect_true(all(light >= 0))
  expect_identical(duvrin_q10(c(5, 15, 25)), c(0.5, 1, 2))
})
