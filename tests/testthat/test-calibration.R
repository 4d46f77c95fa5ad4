# Model and cost functions for FME, checked against the same steady states
# solved directly.

calibration_observations <- function(depthmid) {
  data.frame(name = c("o2", "o2", "nh3", "o2flux"),
             depth = c(depthmid[1], depthmid[3], depthmid[40], NA),
             value = c(200, 150, 300, 650),
             err = c(1, 1, 4, 50))
}

test_that("the cost is the sum of weighted squared residuals", {
  skip_if_not_installed("FME")
  st0 <- default_steady()
  obs <- calibration_observations(st0$parameters$depthmid)
  cost <- duvrin_cost_function(obs, err = "err", y0 = st0)
  value <- cost(c(ksoxico2 = 2, o2bw = 230))

  st <- duvrin_steady(duvrin_parameters(ksoxico2 = 2),
                      duvrin_forcings(o2bw = 230), y0 = st0)
  o2 <- duvrin_profile(st, "o2")[, 1]
  nh3 <- duvrin_profile(st, "nh3")[, 1]
  flux <- duvrin_scalars(st)$o2flux
  # modCost puts the scalar observations, added last, first.
  residuals <- unname(c((flux - 650) / 50, (o2[1] - 200) / 1,
                        (o2[3] - 150) / 1, (nh3[40] - 300) / 4))
  expect_identical(value$residuals$res, residuals)
  expect_identical(value$var$name, c("o2flux", "o2", "nh3"))
  expect_equal(value$model, residuals[1]^2 + sum(residuals[2:3]^2) +
                 residuals[4]^2, tolerance = 1e-15)
})

test_that("sensFun's sensitivities are the scaled differences of two runs", {
  skip_if_not_installed("FME")
  st0 <- default_steady()
  f <- duvrin_model_function(profiles = "o2", y0 = st0)
  base <- f(c(rfdet = 0.05))
  expect_identical(base$depth, st0$parameters$depthmid)
  expect_identical(base$o2, as.numeric(duvrin_profile(st0, "o2")[, 1]))

  # sensFun perturbs a value p by max(tiny, p * tiny), here by tiny.
  s <- FME::sensFun(f, c(rfdet = 0.05), tiny = 1e-4)
  perturbed <- f(c(rfdet = 0.05 + 1e-4))
  by_hand <- (perturbed$o2 - base$o2) / 1e-4 * 0.05 / base$o2
  expect_equal(s$rfdet, by_hand, tolerance = 1e-10)
})

test_that("a dynamic model function returns time and the scalar outputs", {
  st0 <- default_steady()
  f <- duvrin_model_function(times = c(0, 1, 2), y0 = st0,
                             outputs = c("o2flux", "cflux"))
  out <- f(c(cflux = 900))
  expect_identical(names(out), c("time", "o2flux", "cflux"))
  expect_identical(out$time, c(0, 1, 2))
  expect_identical(out$cflux, c(900, 900, 900))
  run <- duvrin_run(c(0, 1, 2), forcings = duvrin_forcings(cflux = 900),
                    y0 = st0)
  expect_identical(out$o2flux, duvrin_scalars(run)$o2flux)
  expect_error(duvrin_model_function(times = c(0, 1), profiles = "o2"),
               "profiles of dynamic runs")
  # One time: steady states taking the forcings of that time.
  seasonal <- data.frame(time = c(0, 365), cflux = c(400, 1200))
  g <- duvrin_model_function(forcings = duvrin_forcings(series = seasonal),
                             times = 100, y0 = st0, outputs = "o2flux")
  alone <- duvrin_steady(forcings = duvrin_forcings(o2bw = 200,
                                                    series = seasonal),
                         y0 = st0, times = 100)
  expect_identical(g(c(o2bw = 200))$o2flux, duvrin_scalars(alone)$o2flux)
  expect_error(f(c(cflux = 900, cflux = 800)),
               "element 'cflux' of 'p' is given 2 times")
  expect_error(f(c(porosity = 0.8)), "element 'porosity' of 'p' is a profile")
})

test_that("a fit to observations made by the model recovers the parameters they were made with", {
  skip_if_not_installed("FME")
  # O2 at seven depths of the oxic layer and the DIC flux of the default
  # site, with noise: the O2 profile fixes the decay of fast detritus, the
  # DIC flux the deposition.
  made <- default_steady()
  truth <- c(rfdet = made$forcings$constant[["rfdet"]],
             cflux = made$forcings$constant[["cflux"]])
  depths <- c(0.02, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3)
  o2 <- stats::approx(made$parameters$depthmid,
                      duvrin_profile(made, "o2")[, 1], depths)$y
  set.seed(3)
  obs <- data.frame(name = c(rep("o2", length(depths)), "dicflux"),
                    depth = c(depths, NA),
                    value = c(o2 + stats::rnorm(length(depths), sd = 4),
                              duvrin_scalars(made)$dicflux +
                                stats::rnorm(1, sd = 40)),
                    err = c(rep(4, length(depths)), 40))
  cost <- duvrin_cost_function(obs, err = "err", y0 = made)
  fit <- FME::modFit(cost, c(rfdet = 0.02, cflux = 1200),
                     lower = c(0.002, 200), upper = c(0.5, 8000))
  fitted <- summary(fit)$par
  error <- fitted[, "Std. Error"]
  expect_true(all(abs(fitted[, "Estimate"] - truth) <= 3 * error))
  # Identified: errors small against the values, no value on a bound.
  expect_true(all(error < 0.2 * fitted[, "Estimate"]))
  expect_true(all(fit$par > c(0.002, 200) & fit$par < c(0.5, 8000)))
})
