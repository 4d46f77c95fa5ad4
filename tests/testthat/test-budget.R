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

test_that("a run's budget uses the compiled derivative of each state, bit for bit", {
  # Forcings that hold still and then ramp, and seasonal ones that differ in
  # two forcings at every time; every row is compared with deSolve's DLLfunc,
  # in an order that interleaves fresh evaluations between the rows.
  days <- 0:8
  forcings <- list(
    steps = duvrin_forcings(series = data.frame(
      time = c(0, 4, 6, 8), cflux = c(800, 800, 1000, 1000))),
    seasonal = duvrin_forcings(series = data.frame(
      time = days, lightsurf = duvrin_light(days),
      cflux = duvrin_seasonal(days, mean = 800, amplitude = 300,
                              peak = 120))))
  for (case in names(forcings)) {
    f <- forcings[[case]]
    for (microalgae in c(FALSE, TRUE)) {
      run <- duvrin_run(days, y0 = default_steady(), forcings = f,
                        microalgae = microalgae, bottom_water = "dynamic")
      table <- DUVRIN:::forcing_table_at(f, days)
      derivatives <- DUVRIN:::model_table(run$variant, run$parameters,
                                          table, run$y, days,
                                          derivative = TRUE)$derivative
      for (k in c(3, 2, 9, 8, 1, 4:7)) {
        expected <- DUVRIN:::evaluate_model(run$variant, run$parameters,
                                            table[k, ], run$y[k, ],
                                            days[k])$derivative
        expect_identical(derivatives[k, ], unname(expected),
                         label = paste(case, microalgae, "day", days[k]))
      }
    }
  }
  expect_error(DUVRIN:::model_table(run$variant, run$parameters,
                                    table[, -1], run$y, days),
               "other numbers of parameters or forcings")
})

test_that("budgets close at any state with every process switched on", {
  # The closure holds at every state, not only at a steady one: each process
  # that takes an element out of the column must be among the sinks.
  p <- probe_parameters()
  f <- duvrin_forcings(lightsurf = 300, ratefactor = 1.5)
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      variant <- DUVRIN:::model_variant(microalgae, bottom_water, "test")
      y <- probe_state(variant, p, f)
      e <- DUVRIN:::evaluate_model(variant, p, f$constant, y, 0)
      one_row <- function(v) matrix(v, nrow = 1, dimnames = list(NULL, names(v)))
      budget <- DUVRIN:::element_budgets(
        variant, p, DUVRIN:::forcing_table_at(f, 0), one_row(y),
        one_row(e$derivative), one_row(e$outputs))
      for (element in names(budget)) {
        b <- budget[[element]]
        info <- paste(variant$func, element)
        expect_lt(abs(b$relative_closure), 1e-12, label = info)
        expect_gt(abs(b$change), 0, label = info)
      }
    }
  }
})
