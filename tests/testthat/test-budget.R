test_that("budgets close at rounding level in every variant", {
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      st <- if (!microalgae && bottom_water == "prescribed") {
        default_steady()
      } else {
        duvrin_steady(microalgae = microalgae, bottom_water = bottom_water,
                      forcings = duvrin_forcings(lightsurf = 300),
                      y0 = default_steady(), maxiter = 300)
      }
      budget <- duvrin_budget(st)
      for (element in c("carbon", "nitrogen", "phosphorus")) {
        b <- budget[[element]]
        info <- paste(microalgae, bottom_water, element)
        expect_lt(abs(b$relative_closure), 1e-12, label = info)
        expect_lt(abs(b$change) / b$deposition, 1e-7, label = info)
        expect_equal(b$deposition + b$surface_exchange,
                     b$burial + b$reaction_sinks, tolerance = 1e-7,
                     info = info)
      }
    }
  }
})

test_that("the carbon budget of the default site balances deposition", {
  b <- duvrin_budget(default_steady())$carbon
  st <- default_steady()
  expect_identical(b$deposition, duvrin_forcings()$constant[["cflux"]])
  expect_identical(b$surface_exchange, st$outputs[["dicflux"]])
  expect_gt(b$burial, 0)
  expect_equal(b$inventory, st$outputs[["fdettot"]] +
                 st$outputs[["sdettot"]] + st$outputs[["dictot"]],
               tolerance = 1e-14)
})

test_that("a run's budgets close at every time and over the period", {
  days <- 0:20
  f <- duvrin_forcings(series = data.frame(time = days,
                                           cflux = duvrin_forcings()$constant[["cflux"]] +
                                             40 * days,
                                           lightsurf = 10 * days))
  run <- duvrin_run(days, y0 = default_steady(), forcings = f,
                    microalgae = TRUE, bottom_water = "dynamic")
  budget <- duvrin_budget(run)
  for (element in c("carbon", "nitrogen", "phosphorus")) {
    expect_lt(max(abs(budget[[element]]$relative_closure)), 1e-12,
              label = element)
  }
  expect_lt(max(abs(budget$period$relative_closure)), 1e-2)
  expect_gt(budget$carbon$change[21], 0)
})
