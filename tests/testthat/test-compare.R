# The comparison with observations on fixtures whose answer is known by hand.
test_that("a steady state is inside, below or above each range by its distance", {
  st <- default_steady()
  o2 <- duvrin_scalars(st)$o2flux
  penetration <- duvrin_penetration(st)
  observations <- data.frame(
    quantity = c("o2flux", "o2flux", "o2flux", "o2_penetration"),
    low = c(o2 - 1, o2 + 10, 0, penetration),
    high = c(o2 + 1, o2 + 20, o2 - 5, penetration))
  cmp <- duvrin_compare(st, observations)
  expect_identical(cmp$inside, c(TRUE, FALSE, FALSE, TRUE))
  expect_equal(cmp$off, c(0, -10, 5, 0))
  expect_identical(cmp$model_min, cmp$model_max)
  expect_identical(cmp$unit, c(rep("nmol cm-2 d-1", 3), "cm"))
  expect_output(print(cmp), "2 of 4 inside")
})

test_that("derived quantities follow from the outputs and the state", {
  st <- default_steady()
  p <- st$parameters
  s <- duvrin_scalars(st)
  irrigation <- sum(p$dx * p$porosity * p$irrigprof * s$irrigrate *
                      (s$o2bw - duvrin_profile(st, "o2")[, 1]))
  cmp <- duvrin_compare(st, data.frame(
    quantity = c("dou", "tou_dou", "toc_surface"), low = 0, high = 1e6))
  expect_equal(cmp$model, c(s$o2flux - irrigation,
                            s$o2flux / (s$o2flux - irrigation),
                            duvrin_profile(st, "tocprof")[1, 1]))
  # Without irrigation the diffusive flux is the whole surface flux.
  still <- duvrin_steady(forcings = duvrin_forcings(irrigrate = 0))
  cmp <- duvrin_compare(still, data.frame(quantity = "tou_dou", low = 1,
                                          high = 1))
  expect_true(cmp$inside)
})

test_that("a run is compared by its range or by its mean", {
  year <- flat_year()
  chl <- duvrin_scalars(year)$chltot / 100
  observations <- data.frame(
    quantity = "chl_area", statistic = c("range", "mean", "range"),
    low = c(min(chl), mean(chl), min(chl) + 1),
    high = c(max(chl), mean(chl), max(chl)))
  cmp <- duvrin_compare(year, observations)
  expect_identical(cmp$inside, c(TRUE, TRUE, FALSE))
  expect_equal(cmp$off[3], -1)
  expect_equal(cmp$model, rep(mean(chl), 3))
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  plot(cmp)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
})

test_that("bad observations give an error that names the problem", {
  st <- default_steady()
  cases <- list(
    list(data.frame(quantity = "o2", low = 0, high = 1), "unknown quantity 'o2'"),
    list(data.frame(quantity = "o2flux", low = 2, high = 1), "low <= high"),
    list(data.frame(quantity = "o2flux", low = 0), "needs a column 'high'"),
    list(data.frame(quantity = "o2flux", low = 0, high = 1,
                    statistic = "median"), "'statistic' must be"),
    list(data.frame(quantity = "chl_area", low = 0, high = 1),
         "need a result with dynamic microalgae"),
    list(list(), "must be a duvrin_site\\(\\) or a data frame"))
  for (case in cases) {
    expect_error(duvrin_compare(st, case[[1]]), case[[2]])
  }
})
