# Every plot type draws without error or warning for the base model and the
# model with microalgae and a box; axis units are read and rescaled right.

test_that("units are written with exponents and rescaled to fit", {
  expect_identical(DUVRIN:::fitting_unit(c(0, 3.3e6), "umol photons m-2 d-1"),
                   list(factor = 1000, unit = "mmol photons m-2 d-1"))
  expect_identical(DUVRIN:::fitting_unit(c(10, 75000), "nmol C cm-3 of solids"),
                   list(factor = 1000, unit = "umol C cm-3 of solids"))
  expect_identical(DUVRIN:::fitting_unit(c(1, 250), "nmol cm-3"),
                   list(factor = 1, unit = "nmol cm-3"))
  expect_identical(DUVRIN:::fitting_unit(2e5, "-"),
                   list(factor = 1e3, unit = "10^3 -"))
  expect_identical(deparse(DUVRIN:::unit_expression("nmol cm-2 d-1")),
                   "\"nmol\" ~ \"cm\"^-2 ~ \"d\"^-1")
  expect_identical(deparse(DUVRIN:::unit_expression("umol photons m-2 s-1")),
                   "mu * \"mol\" ~ \"photons\" ~ \"m\"^-2 ~ \"s\"^-1")
})

test_that("every plot type draws for both kinds of variant", {
  st <- default_steady()
  days <- 0:20
  forcings <- duvrin_forcings(series = data.frame(
    time = days, lightsurf = duvrin_light(days)))
  base <- duvrin_run(days, forcings = forcings, y0 = st, progress = FALSE)
  mpb <- duvrin_run(days, forcings = forcings, y0 = st, microalgae = TRUE,
                    bottom_water = "dynamic", progress = FALSE)
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 1600, height = 1200, res = 150)
  on.exit(grDevices::dev.off())
  expect_silent({
    plot(st)
    plot(st, which = c("o2", "nh3"), depth_max = 2)
    for (run in list(base, mpb)) {
      plot(run)
      plot(run, type = "fluxes")
      plot(run, type = "image")
      image(run, which = "o2", depth_max = 1)
    }
    image(duvrin_profile(mpb, "chl")[1:40, ])
    plot(duvrin_profile(mpb, "lightmid")[, c(1, 11, 21)])
  })
  expect_error(plot(base, type = "fluxes", which = "o2_box"),
               "no scalar output named 'o2_box'")
})
