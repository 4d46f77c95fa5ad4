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

test_that("quantities at depth cover the layers between top and bottom, O2 those below its penetration", {
  st <- default_steady()
  depth <- st$parameters$depthmid
  po4 <- duvrin_profile(st, "po4")[, 1]
  o2 <- duvrin_profile(st, "o2")[, 1]
  fep <- duvrin_profile(st, "fep")[, 1]
  between <- depth >= 1 & depth <= 10
  below <- depth >= duvrin_penetration(st)
  cmp <- duvrin_compare(st, data.frame(
    quantity = c("po4", "po4", "o2_below_penetration", "fep"),
    top = c(1, 1, NA, NA), bottom = c(10, 10, NA, 2),
    low = c(min(po4[between]), max(po4[between]) + 1, 0, 0),
    high = c(max(po4[between]), max(po4[between]) + 2, 1e-3, 1e6)))
  expect_identical(cmp$model_min[1:2], rep(min(po4[between]), 2))
  expect_identical(cmp$model_max[1:2], rep(max(po4[between]), 2))
  expect_identical(cmp$inside[1:2], c(TRUE, FALSE))
  expect_equal(cmp$off[2], min(po4[between]) - max(po4[between]) - 1)
  expect_identical(cmp$model_max[3], max(o2[below]))
  expect_identical(cmp$inside[3], max(o2[below]) <= 1e-3)
  expect_identical(cmp$model_max[4], max(fep[depth <= 2]))
  expect_identical(cmp$label, c("PO4, 1-10 cm", "PO4, 1-10 cm",
                                "O2 below its penetration depth",
                                "Fe-bound P, 0-2 cm"))
  expect_identical(cmp$top, c(1, 1, NA, NA))
  printed <- capture.output(print(cmp))
  expect_match(paste(printed, collapse = "\n"),
               "po4, 1-10 cm.*\n o2_below_penetration ")
  # One table in a console of 80 columns, not split into blocks.
  expect_lte(max(nchar(printed)), 80)
  # A run: the range over every layer and time.
  year <- flat_year()
  nh3_layers <- duvrin_profile(year, "nh3")
  z <- year$parameters$depthmid
  cmp <- duvrin_compare(year, data.frame(quantity = "nh3", top = 5,
                                         bottom = 20, low = 0, high = 1e4))
  expect_identical(c(cmp$model_min, cmp$model_max),
                   range(nh3_layers[z >= 5 & z <= 20, ]))
})

test_that("bad observations give an error that names the problem", {
  st <- default_steady()
  cases <- list(
    list(data.frame(quantity = "o2", low = 0, high = 1), "unknown quantity 'o2'"),
    list(data.frame(quantity = "o2flux", low = 2, high = 1), "low <= high"),
    list(data.frame(quantity = "o2flux", low = 0), "needs a column 'high'"),
    list(data.frame(quantity = "o2flux", low = 0, high = 1,
                    statistic = "median"), "'statistic' must be"),
    list(data.frame(quantity = "o2flux", low = 0, high = 1, top = 1,
                    bottom = 2), "'o2flux' is not observed at depth"),
    list(data.frame(quantity = "po4", low = 0, high = 1, top = 3,
                    bottom = 2), "'po4' must have top <= bottom"),
    list(data.frame(quantity = "chl_area", low = 0, high = 1),
         "need a result with dynamic microalgae"),
    list(list(), "must be a duvrin_site\\(\\) or a data frame"))
  for (case in cases) {
    expect_error(duvrin_compare(st, case[[1]]), case[[2]])
  }
})

test_that("a quantity without any value is not compared, never inside", {
  # Without deposition O2 reaches the bottom of the column: there is no O2
  # below its penetration depth to compare.
  f <- duvrin_forcings()
  f$constant[["cflux"]] <- 0
  st <- duvrin_steady(forcings = f)
  observed <- data.frame(quantity = "o2_below_penetration", low = 0, high = 1)
  cmp <- expect_silent(duvrin_compare(st, observed))
  expect_false(cmp$inside)
  expect_true(is.na(cmp$model) && is.na(cmp$off))
})
