# What the explorer page computes, without a browser: the steady state
# (solved at once or in the background) and the year of the slider values at
# a site, the R code offered for download, and the message of inputs without
# a steady state.

test_that("the R code of a case reproduces the explorer's steady state bit for bit", {
  cases <- list(
    # The flat without its microalgae, whose microalgal observations the
    # code leaves out.
    list(values = list(), microalgae = FALSE, bottom_water = "prescribed",
         site = "intertidal_flat"),
    list(values = list(), microalgae = FALSE, bottom_water = "prescribed",
         site = "coastal_mud"),
    # 0.07000000000000001 is what a browser slider with step 0.01 sends; a
    # fast fraction within half a step of the site's is the site's.
    list(values = list(o2bw = 150, cflux = 1234.5, irrigrate = 0.07000000000000001,
                       temperature = 8, pfast = 0.452),
         microalgae = FALSE, bottom_water = "dynamic", site = "continental_slope")
  )
  for (given in cases) {
    given$values <- slider_positions(given$values, given$site)
    case <- do.call(DUVRIN:::explorer_case, given)
    expect_null(case$forcings$pfast)
    solved <- DUVRIN:::explorer_steady(case)
    expect_null(solved$message)
    env <- run_code(DUVRIN:::explorer_code(case,
                                           skipped = names(solved$comparison$skipped)))
    expect_identical(env$steady$y, solved$steady$y)
    expect_identical(env$steady$outputs, solved$steady$outputs)
    expect_identical(env$steady$parameters, solved$steady$parameters)
    expect_identical(env$steady$variant, solved$steady$variant)
  }
  site <- duvrin_site("continental_slope")
  warmer <- DUVRIN:::explorer_parameters(case)
  expect_gt(warmer$diffo2, site$parameters$diffo2)
  expect_identical(DUVRIN:::explorer_forcings(case)$constant[["ratefactor"]], duvrin_q10(8))
})

test_that("the steady states and years solved in the background are those solved at once", {
  # The base model, dynamic microalgae (from the base model's steady state
  # found first; the year's from the base model's steady state in the dark),
  # the box, and inputs without a steady state, whose message R gives
  # without its advice for R code.
  season <- list(light_mean = 250, light_amplitude = 200, cflux_amplitude = 30,
                 cflux_peak = 150)
  cases <- list(
    list(values = list(o2bw = 150, temperature = 8), microalgae = FALSE,
         bottom_water = "prescribed"),
    list(values = list(lightsurf = 200), microalgae = TRUE, bottom_water = "prescribed"),
    list(values = list(cflux = 3000), microalgae = TRUE, bottom_water = "dynamic"),
    list(values = explorer_failing_values(), microalgae = FALSE,
         bottom_water = "prescribed"))
  for (given in cases) {
    case <- DUVRIN:::explorer_case(slider_positions(given$values),
                                   microalgae = given$microalgae,
                                   bottom_water = given$bottom_water)
    job <- DUVRIN:::explorer_steady_job(case)
    while (is.null(solved <- job$poll())) Sys.sleep(0.01)
    expect_identical(solved, suppressWarnings(DUVRIN:::explorer_steady(case)))

    job <- DUVRIN:::explorer_year_job(case, season)
    done <- numeric(0)
    while (is.null(outcome <- job$poll())) {
      done <- c(done, job$done())
      Sys.sleep(0.01)
    }
    expected <- tryCatch(DUVRIN:::explorer_year(case, season, tempfile()),
                         error = function(e) conditionMessage(e))
    if (is.character(expected)) {
      expect_null(outcome$year)
      expect_match(outcome$message, "^The year did not run: no steady state found")
      expect_false(grepl("try another y0", outcome$message, fixed = TRUE))
      next
    }
    expect_null(outcome$message)
    year <- outcome$year
    expect_identical(year$values, expected$values)
    expect_identical(year$outputs, expected$outputs)
    expect_identical(duvrin_scalars(year), duvrin_scalars(expected))
    expect_identical(year[c("times", "variant", "parameters", "forcings")],
                     expected[c("times", "variant", "parameters", "forcings")])
    # The days done go up to the spin-up's end while the year runs.
    expect_false(is.unsorted(done))
    expect_true(all(done %in% c(0, 365)))
  }
})

test_that("a site rebuilt at its own temperature is the site", {
  # The temperature slider rebuilds a site's parameters from everything but
  # the grid and the diffusion coefficients: at the site's own temperature
  # that must give the site back.
  for (name in duvrin_sites()$name) {
    site <- duvrin_site(name)
    keep <- DUVRIN:::explorer_site_parameter_names(site)
    rebuilt <- do.call(duvrin_parameters, c(site$parameters[keep], list(
      grid = site$grid, temperature = site$temperature, salinity = site$salinity,
      pressure = site$pressure)))
    expect_identical(rebuilt, site$parameters, label = name)
  }
})

test_that("inputs without a steady state give a message, not an error", {
  expect_error(DUVRIN:::explorer_case(list(o2bw = NA_real_)), "'o2bw' must be finite")
  expect_error(DUVRIN:::explorer_case(site = "moon"), "must be one of")
  solved <- DUVRIN:::explorer_steady(DUVRIN:::explorer_case(
    slider_positions(explorer_failing_values())))
  expect_match(solved$message, "^No steady state for these inputs: ")
  expect_false(grepl("try another y0", solved$message, fixed = TRUE))
  expect_null(solved$steady)
})

test_that("the year reports the days done, starts after its spin-up and is what its R code computes", {
  case <- DUVRIN:::explorer_case(list(o2bw = 200, lightsurf = 50, temperature = 8))
  season <- list(light_mean = 250, light_amplitude = 200, cflux_amplitude = 30,
                 cflux_peak = 150)
  progress <- tempfile()
  on.exit(unlink(progress))
  year <- DUVRIN:::explorer_year(case, season, progress)
  expect_identical(readLines(progress), "730")
  # After its spin-up the year nearly closes on itself.
  expect_lt(DUVRIN:::explorer_year_closure(year), 0.02)
  env <- run_code(DUVRIN:::explorer_code(case, season))
  expect_identical(env$year$outputs, year$outputs)
  expect_identical(env$year$times, 0:365 + 0)
  scalars <- duvrin_scalars(year)
  cflux <- duvrin_site()$forcings$constant[["cflux"]]
  expect_equal(scalars$cflux[c(1, 151)],
               cflux * c(1 + 0.3 * cos(2 * pi * -150 / 365), 1.3))
  expect_equal(max(scalars$lightsurf), 450)
  expect_true(all(scalars$o2bw == 200))
  expect_true(all(scalars$ratefactor == duvrin_q10(8)))
  # The year's label, with and without a temperature of the case's own.
  expect_match(DUVRIN:::explorer_year_label(case, season, 1), "temperature = 8")
  at_site <- DUVRIN:::explorer_case(list(o2bw = 200))
  expect_match(DUVRIN:::explorer_year_label(at_site, season, 1), "o2bw = 200")
})

test_that("log sliders read as their labels show, and the page's numbers fit every case", {
  site <- duvrin_site("coastal_mud")
  case <- DUVRIN:::explorer_case(list(cflux = 3.4, biotcoef = -5, wsed = -3.26))
  # 10^3.4 to three digits; the lowest position is 0; a position within half
  # a step of the site's (log10 5.5e-4 = -3.2596) is the site's.
  expect_identical(case$forcings, list(cflux = 2510, biotcoef = 0))

  zero <- DUVRIN:::explorer_numbers(DUVRIN:::explorer_steady(
    DUVRIN:::explorer_case(list(cflux = 0))))
  expect_identical(zero$shares$share, rep("none (no mineralisation)", 3))
  expect_null(zero$box)

  box <- DUVRIN:::explorer_steady(DUVRIN:::explorer_case(bottom_water = "dynamic"))
  numbers <- DUVRIN:::explorer_numbers(box)
  expect_identical(numbers$box[["box, \u00b5M"]][1], duvrin_scalars(box$steady)$o2_box)
  # The diffusive O2 flux is the total less irrigation, as duvrin_compare()
  # reports it.
  compared <- duvrin_compare(box$steady, site)
  expect_equal(numbers$fluxes[[2]][2], compared$model[compared$quantity == "dou"],
               tolerance = 1e-14)
  expect_false("mpbprod" %in% unlist(DUVRIN:::explorer_profile_names(FALSE)))
  expect_true("mpbprod" %in% unlist(DUVRIN:::explorer_profile_names(TRUE)))
})
