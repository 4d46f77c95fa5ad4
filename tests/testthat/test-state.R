test_that("states are laid out by species block, box first", {
  cases <- list(
    list(FALSE, "prescribed", 1200, o2_layer1 = 201, pads_last = 1200),
    list(FALSE, "dynamic", 1212, o2_layer1 = 204, pads_last = 1212),
    list(TRUE, "prescribed", 1700, o2_layer1 = 201, pads_last = 1200),
    list(TRUE, "dynamic", 1717, o2_layer1 = 204, pads_last = 1212)
  )
  for (case in cases) {
    y <- duvrin_state(o2 = 1000 + 1:100, pads = 1:100,
                      microalgae = case[[1]], bottom_water = case[[2]])
    expect_length(y, case[[3]])
    expect_identical(unname(unclass(y))[case$o2_layer1], 1001)
    expect_identical(unname(unclass(y))[case$pads_last], 100)
    expect_identical(names(y)[case$o2_layer1], "o2[1]")
  }
  y <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic",
                    psiiin = c(0.5, rep(0, 100)), o2 = 7)
  expect_identical(names(y)[c(203, 1617)], c("o2[0]", "psiiin[0]"))
  expect_identical(unname(unclass(y))[c(203, 1617)], c(7, 0.5))
})

test_that("a state converts from a result of another variant", {
  st <- default_steady()
  y <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic", from = st)
  v <- attr(y, "variant")
  for (species in c("fdet", "o2", "pads")) {
    at <- DUVRIN:::state_positions(v, species)$layers
    expect_identical(unname(unclass(y))[at],
                     unname(duvrin_profile(st, species)[, 1]))
  }
  expect_identical(y[["o2[0]"]], duvrin_forcings()$constant[["o2bw"]])
})

test_that("bad states give an error that names them", {
  expect_error(duvrin_state(foo = 1), "unknown species 'foo'")
  expect_error(duvrin_state(mpbc = 1), "'mpbc' exists only with dynamic")
  expect_error(duvrin_state(o2 = 1:3), "species 'o2' must be one value or 100")
  expect_error(duvrin_state(o2 = c(1, rep(NA, 99))), "'o2' must be finite")
  expect_error(duvrin_state(bottom_water = "box"),
               "'bottom_water' must be one of")
})
