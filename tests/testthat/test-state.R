test_that("states are laid out by species block, box first", {
  # Positions as the host protocol's record gives them.
  cases <- list(list(FALSE, "prescribed", "brundexmodp"),
                list(FALSE, "dynamic", "brundexmodbw"),
                list(TRUE, "prescribed", "zortanmodp"),
                list(TRUE, "dynamic", "zortanmodbw"))
  for (case in cases) {
    y <- duvrin_state(o2 = 1000 + 1:100, pads = 1:100,
                      microalgae = case[[1]], bottom_water = case[[2]])
    o2_layer1 <- recorded_position(case[[3]], "o2")
    pads_last <- recorded_position(case[[3]], "pads") + 99
    expect_length(y, recorded_length(case[[3]]))
    expect_identical(unname(unclass(y))[o2_layer1], 1001)
    expect_identical(unname(unclass(y))[pads_last], 100)
    expect_identical(names(y)[o2_layer1], "o2[1]")
  }
  y <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic",
                    psiiin = c(0.5, rep(0, 100)), o2 = 7)
  boxes <- recorded_position("zortanmodbw", c("o2_box", "psiiin_box"))
  expect_identical(names(y)[boxes], c("o2[0]", "psiiin[0]"))
  expect_identical(unname(unclass(y))[boxes], c(7, 0.5))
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
