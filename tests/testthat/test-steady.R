# Literature ranges of coastal muddy sediments, as cited in the documentation
# of duvrin_parameters(): O2 penetration 1-10 mm and O2 uptake 5-30 mmol m-2
# d-1 (Glud 2008); a respiratory quotient DIC/O2 near 1; NH4 and PO4 release.
test_that("the default site has a steady state in the literature ranges", {
  st <- default_steady()
  expect_true(st$converged)
  expect_lt(max(abs(st$derivative)), 1e-4)
  numbers <- DUVRIN:::summary_numbers(st)
  expect_gte(numbers[["o2_penetration_cm"]], 0.1)
  expect_lte(numbers[["o2_penetration_cm"]], 1)
  expect_gte(numbers[["o2flux"]], 500)
  expect_lte(numbers[["o2flux"]], 3000)
  expect_lt(numbers[["dicflux"]], 0)
  expect_gte(-numbers[["dicflux"]] / numbers[["o2flux"]], 0.7)
  expect_lte(-numbers[["dicflux"]] / numbers[["o2flux"]], 1.5)
  expect_lt(numbers[["nh3flux"]], 0)
  expect_lt(numbers[["po4flux"]], 0)
  expect_equal(numbers[["fracoxic"]] + numbers[["fracdenit"]] +
                 numbers[["fracanoxic"]], 1)
  expect_true(all(st$y >= 0))
})

test_that("every variant reaches the same sediment steady state", {
  st <- default_steady()
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      if (!microalgae && bottom_water == "prescribed") next
      other <- duvrin_steady(microalgae = microalgae,
                             bottom_water = bottom_water)
      expect_true(other$converged)
      expect_lt(max(abs(other$derivative)), 1e-4)
      expect_equal(duvrin_scalars(other)$o2flux, duvrin_scalars(st)$o2flux,
                   tolerance = 0.01)
      if (bottom_water == "dynamic") {
        box_o2 <- duvrin_scalars(other)$o2_box
        expect_equal(box_o2, 250 - other$outputs[["o2flux"]] / (500 * 1),
                     tolerance = 1e-8)
      }
    }
  }
})

test_that("a failed steady state is an error or a flagged result", {
  expect_error(duvrin_steady(maxiter = 2, spinup = 0),
               "duvrin_steady: no steady state found.*after 2 iterations")
  flagged <- duvrin_steady(maxiter = 2, spinup = 0, check = FALSE)
  expect_false(flagged$converged)
  expect_output(print(flagged), "NOT a steady state")
  expect_error(duvrin_steady(bottom_water = "dynamic",
                             forcings = duvrin_forcings(bwheight = 0)),
               "needs a box height 'bwheight' > 0")
})
