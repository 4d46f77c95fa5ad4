# The explorer page in headless Chromium: sliders recompute the steady state
# that duvrin_steady() gives, inputs without one show their message beside
# the sliders and keep the last result, downloads read back, and the year
# runs in the background. A screenshot of each tab is kept.

# Values the page exports in test mode.
exported <- function(app) app$get_values(export = TRUE)$export

test_that("the explorer page follows its sliders and downloads what it shows", {
  app <- explorer_driver()
  start <- exported(app)
  site <- duvrin_site("coastal_mud")
  default <- duvrin_steady(site$parameters, site$forcings)
  expect_identical(start$penetration, duvrin_penetration(default))
  expect_null(start$failure)

  given <- list(o2bw = 200, cflux = 2500)
  do.call(app$set_inputs, given)
  forcings <- utils::modifyList(as.list(site$forcings$constant), given)
  expected <- duvrin_steady(site$parameters, do.call(duvrin_forcings, forcings))
  shown <- exported(app)
  expect_identical(shown$penetration, duvrin_penetration(expected))
  expect_identical(unlist(shown$fluxes),
                   unlist(duvrin_scalars(expected)[names(shown$fluxes)]))
  expect_match(app$get_text("#penetration"),
               sprintf("%.2f mm", 10 * duvrin_penetration(expected)), fixed = TRUE)
  expect_match(app$get_text("#fluxes"),
               sprintf("%.2f", duvrin_scalars(expected)$o2flux), fixed = TRUE)
  explorer_screenshot(app, "steady")

  expect_match(app$get_text("#observations"), "inside the observed range")
  expect_match(app$get_text("#observation_table"), "O2 penetration depth", fixed = TRUE)

  profiles <- utils::read.csv(app$get_download("download_profiles"))
  expect_equal(profiles$depth, expected$parameters$depthmid, tolerance = 1e-14)
  expect_equal(profiles$o2, as.numeric(duvrin_profile(expected, "o2")),
               tolerance = 1e-14)
  scalars <- utils::read.csv(app$get_download("download_fluxes"))
  expect_equal(scalars$value[scalars$name == "dicflux"],
               duvrin_scalars(expected)$dicflux, tolerance = 1e-14)
  expect_identical(scalars$unit[scalars$name == "o2flux"], "nmol cm-2 d-1")
  if (requireNamespace("png", quietly = TRUE)) {
    expect_identical(dim(png::readPNG(app$get_download("download_plots"))),
                     c(1200L, 1800L, 3L))
  }
  env <- run_code(readLines(app$get_download("download_code")))
  expect_identical(env$steady$y, expected$y)

  app$click("reset")
  app$wait_for_idle()
  reset <- exported(app)
  expect_length(reset$case$forcings, 0)
  expect_identical(reset$penetration, duvrin_penetration(default))

  # Another site moves the sliders to its values.
  app$set_inputs(o2bw = 100)
  app$set_inputs(site = "deep_sea")
  app$wait_for_idle()
  deep <- duvrin_site("deep_sea")
  moved <- exported(app)
  expect_identical(moved$case$site, "deep_sea")
  expect_length(moved$case$forcings, 0)
  expect_identical(moved$penetration,
                   duvrin_penetration(duvrin_steady(deep$parameters, deep$forcings)))
  expect_equal(app$get_value(input = "cflux"), deep$forcings$constant[["cflux"]])
})

test_that("inputs without a steady state leave the last result and say why beside the sliders", {
  app <- explorer_driver()
  site <- duvrin_site("coastal_mud")
  shown <- exported(app)
  failing <- explorer_failing_values(site)
  do.call(app$set_inputs, failing)
  failed <- exported(app)
  expect_match(failed$failure, "^No steady state for these inputs")
  expect_match(app$get_text("#status"), "No steady state for these inputs")
  expect_identical(failed$penetration, shown$penetration)
  expect_identical(failed$fluxes, shown$fluxes)
  page <- app$get_html("body")
  expect_false(grepl("shiny-output-error|Traceback|Error in", page))
  explorer_screenshot(app, "no-steady-state")
  do.call(app$set_inputs, as.list(site$forcings$constant[names(failing)]))
  expect_null(exported(app)$failure)
})

test_that("the explorer solves microalgae and the year in the background", {
  app <- explorer_driver()
  app$set_inputs(microalgae = TRUE, lightsurf = 200)
  app$wait_for_value(export = "steady_running", ignore = list(TRUE), timeout = 120000)
  app$wait_for_idle()
  site <- duvrin_site("coastal_mud")
  forcings <- utils::modifyList(as.list(site$forcings$constant), list(lightsurf = 200))
  expected <- tryCatch(suppressWarnings(duvrin_steady(
    site$parameters, do.call(duvrin_forcings, forcings), microalgae = TRUE)),
    error = function(e) NULL)
  # Whether the solver reaches this steady state or not, the page shows what
  # it found.
  if (is.null(expected)) {
    expect_match(exported(app)$failure, "^No steady state for these inputs")
  } else {
    expect_identical(exported(app)$penetration, duvrin_penetration(expected))
    expect_match(app$get_text("#shown_label"), "dynamic microalgae", fixed = TRUE)
  }

  app$set_inputs(microalgae = FALSE, o2bw = 200, tab = "year")
  app$set_inputs(cflux_amplitude = 30)
  app$click("run_year")
  app$wait_for_value(export = "year_running", ignore = list(TRUE), timeout = 120000)
  app$wait_for_idle()
  year <- exported(app)
  expect_null(year$year_message)

  env <- run_code(readLines(app$get_download("download_year_code")))
  expect_identical(unlist(year$year_fluxes),
                   unlist(duvrin_scalars(env$year)[names(year$year_fluxes)]))
  series <- utils::read.csv(app$get_download("download_year_fluxes"))
  expect_equal(nrow(series), 366)
  expect_equal(series$o2flux, duvrin_scalars(env$year)$o2flux, tolerance = 1e-14)
  if (requireNamespace("png", quietly = TRUE)) {
    expect_length(dim(png::readPNG(app$get_download("download_year_images"))), 3)
  }
  explorer_screenshot(app, "year")
})
