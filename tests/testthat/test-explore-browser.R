# The explorer page in headless Chromium: sliders recompute the steady state
# that duvrin_steady() gives, downloads read back, inputs without a steady
# state mark the result shown as stale over the results themselves, no
# control of the sidebar moves while the page computes or fails, a model
# variant that cannot compute a site's observations keeps the page alive,
# the year runs in the background with its downloads only once it has run,
# and two sessions of one page solve their steady states and years at the
# same time. A screenshot of each
# state is kept.

# Values the page exports in test mode, once the steady state being solved
# in the background is shown.
exported <- function(app) {
  app$wait_for_value(export = "steady_solving", ignore = list(TRUE),
                     timeout = 30000)
  app$get_values(export = TRUE)$export
}

# The steady state the page should show for slider values at a site.
expected_steady <- function(values, site = "coastal_mud", microalgae = FALSE) {
  case <- DUVRIN:::explorer_case(slider_positions(values, site), site = site,
                                 microalgae = microalgae)
  duvrin_steady(DUVRIN:::explorer_parameters(case),
                DUVRIN:::explorer_forcings(case), microalgae = microalgae)
}

test_that("the explorer page follows its sliders and downloads what it shows", {
  app <- explorer_driver()
  start <- exported(app)
  site <- duvrin_site("coastal_mud")
  default <- duvrin_steady(site$parameters, site$forcings)
  expect_identical(start$penetration, duvrin_penetration(default))
  expect_null(start$failure)

  # Deposition on its log-scaled slider: position 3.4 is 10^3.4 to three
  # digits.
  do.call(app$set_inputs, slider_positions(list(o2bw = 200, cflux = 2510)))
  expected <- expected_steady(list(o2bw = 200, cflux = 2510))
  expect_identical(expected$forcings$constant[["cflux"]], 2510)
  shown <- exported(app)
  expect_identical(shown$penetration, duvrin_penetration(expected))
  expect_identical(unlist(shown$fluxes),
                   unlist(duvrin_scalars(expected)[names(shown$fluxes)]))
  expect_match(app$get_text("#steady-penetration"),
               sprintf("%.2f mm", 10 * duvrin_penetration(expected)), fixed = TRUE)
  expect_match(app$get_text("#steady-fluxes"),
               sprintf("%.2f", duvrin_scalars(expected)$o2flux), fixed = TRUE)
  expect_match(app$get_text("#steady-fluxes"), "O2, diffusive", fixed = TRUE)
  expect_match(app$get_text(".irs-single")[1], "2510", fixed = TRUE)
  explorer_screenshot(app, "steady")

  expect_match(app$get_text("#steady-observations"), "inside the observed range")
  expect_match(app$get_text("#steady-observation_table"), "O2 penetration depth",
               fixed = TRUE)

  # Every download carries its units.
  profiles <- utils::read.csv(app$get_download("steady-download_profiles"),
                              check.names = FALSE, encoding = "UTF-8")
  expect_equal(profiles[["depth (cm)"]], expected$parameters$depthmid,
               tolerance = 1e-14)
  expect_equal(profiles[["o2 (nmol O2 cm-3 of pore water)"]],
               as.numeric(duvrin_profile(expected, "o2")), tolerance = 1e-14)
  scalars <- utils::read.csv(app$get_download("steady-download_fluxes"),
                             encoding = "UTF-8")
  expect_equal(scalars$value[scalars$name == "dicflux"],
               duvrin_scalars(expected)$dicflux, tolerance = 1e-14)
  expect_identical(scalars$unit[scalars$name == "o2flux"], "nmol O2 cm-2 d-1")
  if (requireNamespace("png", quietly = TRUE)) {
    expect_identical(dim(png::readPNG(app$get_download("steady-download_plots"))),
                     c(1200L, 1800L, 3L))
  }
  env <- run_code(readLines(app$get_download("steady-download_code")))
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
  expect_equal(app$get_value(input = "cflux"),
               round(log10(deep$forcings$constant[["cflux"]]), 2))
})

test_that("a stale result is marked over the results, and nothing in the sidebar moves", {
  app <- explorer_driver()
  site <- duvrin_site("coastal_mud")
  shown <- exported(app)
  idle <- sidebar_positions(app)
  # Shiny's busy state, as while any result is computed.
  app$run_js("document.documentElement.classList.add('shiny-busy');")
  expect_identical(sidebar_positions(app), idle)
  expect_true(app$get_js(
    "getComputedStyle(document.querySelector('.busy')).visibility === 'visible'"))
  app$run_js("document.documentElement.classList.remove('shiny-busy');")

  failing <- explorer_failing_values(site)
  do.call(app$set_inputs, slider_positions(failing))
  failed <- exported(app)
  expect_match(failed$failure, "^No steady state for these inputs")
  expect_identical(failed$penetration, shown$penetration)
  expect_identical(failed$fluxes, shown$fluxes)
  note <- app$get_text("#steady-overlay")
  expect_match(note, "No steady state for these inputs")
  expect_match(note, "Shown instead: the site coastal_mud", fixed = TRUE)
  # The note lies over the plots, inside the window, and covers them.
  expect_true(app$get_js("
    (function() {
      var note = document.querySelector('#steady-overlay .stale');
      var plot = document.querySelector('#steady-concentrations');
      var a = note.getBoundingClientRect(), b = plot.getBoundingClientRect();
      return a.top >= 0 && a.top < window.innerHeight &&
        a.top <= b.top && a.bottom >= b.bottom;
    })()"))
  expect_identical(sidebar_positions(app), idle)
  page <- app$get_html("body")
  expect_false(grepl("shiny-output-error|Traceback|Error in", page))
  explorer_screenshot(app, "no-steady-state")

  do.call(app$set_inputs, slider_positions(as.list(site$forcings$constant[names(failing)])))
  expect_null(exported(app)$failure)
  expect_identical(app$get_text("#steady-overlay"), "")
  app$set_inputs(microalgae = TRUE)
  expect_identical(sidebar_positions(app), idle)
})

test_that("the flat without microalgae keeps the page and compares what it can", {
  app <- explorer_driver()
  app$set_inputs(site = "intertidal_flat")
  app$wait_for_idle()
  expect_true(app$get_value(input = "microalgae"))
  app$set_inputs(microalgae = FALSE)
  app$wait_for_idle()
  flat <- duvrin_site("intertidal_flat")
  shown <- exported(app)
  expect_null(shown$failure)
  expect_false(shown$case$microalgae)
  expect_identical(shown$penetration,
                   duvrin_penetration(duvrin_steady(flat$parameters, flat$forcings)))
  expect_match(app$get_text("#steady-observations"), "Not compared: chl_area",
               fixed = TRUE)
  expect_match(app$get_text("#steady-observation_table"), "O2 flux, total",
               fixed = TRUE)
  page <- app$get_html("body")
  expect_false(grepl("shiny-output-error|Traceback|Error in", page))
  explorer_screenshot(app, "flat-without-microalgae")
  # Its R code compares the same observations and runs as written.
  env <- run_code(readLines(app$get_download("steady-download_code")))
  expect_identical(env$steady$y, duvrin_steady(flat$parameters, flat$forcings)$y)
})

test_that("the explorer solves microalgae and runs the year in the background", {
  app <- explorer_driver()
  app$set_inputs(microalgae = TRUE, lightsurf = 200)
  app$wait_for_idle()
  expected <- tryCatch(suppressWarnings(expected_steady(list(lightsurf = 200),
                                                        microalgae = TRUE)),
                       error = function(e) NULL)
  # Whether the solver reaches this steady state or not, the page shows what
  # it found.
  if (is.null(expected)) {
    expect_match(exported(app)$failure, "^No steady state for these inputs")
  } else {
    expect_identical(exported(app)$penetration, duvrin_penetration(expected))
    expect_match(app$get_text("#steady-shown_label"), "dynamic microalgae",
                 fixed = TRUE)
  }

  app$set_inputs(microalgae = FALSE, o2bw = 200, tab = "year")
  # Before a year has run there is nothing to download.
  expect_length(app$get_js(
    "Array.from(document.querySelectorAll('#year-downloads a'))"), 0)
  expect_match(app$get_text("#year-downloads"), "once a year has run")
  app$set_inputs(`year-cflux_amplitude` = 30)
  app$click("year-run_year")
  app$wait_for_value(export = "year_running", ignore = list(TRUE), timeout = 120000)
  app$wait_for_idle()
  year <- exported(app)
  expect_null(year$year_message)
  expect_false(year$year_stale)

  env <- run_code(readLines(app$get_download("year-download_year_code")))
  expect_identical(unlist(year$year_fluxes),
                   unlist(duvrin_scalars(env$year)[names(year$year_fluxes)]))
  series <- utils::read.csv(app$get_download("year-download_year_fluxes"),
                            check.names = FALSE, encoding = "UTF-8")
  expect_equal(nrow(series), 366)
  expect_equal(series[["o2flux (nmol O2 cm-2 d-1)"]], duvrin_scalars(env$year)$o2flux,
               tolerance = 1e-14)
  if (requireNamespace("png", quietly = TRUE)) {
    expect_length(dim(png::readPNG(app$get_download("year-download_year_images"))), 3)
  }
  explorer_screenshot(app, "year")

  # Other inputs mark the year as stale until it runs again.
  app$set_inputs(site = "deep_sea")
  app$wait_for_idle()
  expect_true(exported(app)$year_stale)
  expect_match(app$get_text("#year-overlay"), "Shown: the year of the site coastal_mud",
               fixed = TRUE)
  explorer_screenshot(app, "year-stale")
})

test_that("two sessions of one page do not wait on each other", {
  url <- explorer_server()
  first <- explorer_driver(url = url)
  second <- explorer_driver(url = url)
  # Inputs whose microalgal steady state the solver seeks through its
  # spin-up run, without finding one: a second or so on a worker thread.
  first$set_inputs(microalgae = TRUE)
  exported(first)
  do.call(first$set_inputs, slider_positions(list(rsdet = 0, wsed = 0)))
  solving <- function(app) isTRUE(app$get_values(export = TRUE)$export$steady_solving)
  marked <- function(app) {
    app$get_js("document.documentElement.classList.contains('explorer-solving')")
  }
  expect_true(solving(first))
  # The page says it computes between the server's polls too.
  expect_true(marked(first))

  # The second session's steady state of bottom-water O2 `o2bw`, shown
  # while `busy(first)` still holds.
  shown_meanwhile <- function(busy, o2bw) {
    second$set_inputs(o2bw = o2bw)
    shown <- exported(second)
    expect_true(busy(first))
    expect_identical(shown$penetration,
                     duvrin_penetration(expected_steady(list(o2bw = o2bw))))
  }
  shown_meanwhile(solving, 200)
  expect_match(exported(first)$failure, "^No steady state for these inputs")
  expect_false(marked(first))

  # The flat's year, with dynamic microalgae: a few seconds on a worker
  # thread. The year of newer inputs replaces the one being computed, and
  # the second session's steady state and year are shown meanwhile.
  first$set_inputs(site = "intertidal_flat")
  exported(first)
  first$set_inputs(tab = "year")
  first$click("year-run_year")
  running <- function(app) isTRUE(app$get_values(export = TRUE)$export$year_running)
  expect_true(running(first))
  expect_true(marked(first))
  first$set_inputs(o2bw = 150)
  newer <- exported(first)$case
  expect_true(running(first))
  first$click("year-run_year")
  shown_meanwhile(running, 100)
  second$set_inputs(tab = "year")
  second$click("year-run_year")
  second$wait_for_value(export = "year_running", ignore = list(TRUE), timeout = 60000)
  expect_true(running(first))
  expect_match(first$get_text("#year-year_status"), "Computing the (spin-up )?year")
  explorer_screenshot(first, "year-computing")
  expect_false(is.null(exported(second)$year_fluxes))

  first$wait_for_value(export = "year_running", ignore = list(TRUE), timeout = 120000)
  first$wait_for_idle()
  done <- exported(first)
  expect_null(done$year_message)
  expect_false(done$year_stale)
  expect_false(marked(first))
  expect_match(first$get_text("#year-year_status"), "One year at the site intertidal_flat",
               fixed = TRUE)
  expected <- DUVRIN:::explorer_year(newer, DUVRIN:::explorer_season_defaults, tempfile())
  expect_identical(unlist(done$year_fluxes),
                   unlist(duvrin_scalars(expected)[names(done$year_fluxes)]))
})

test_that("the page fits a 1024 x 768 window", {
  app <- explorer_driver(width = 1024, height = 768)
  expect_true(app$get_js(
    "document.documentElement.scrollWidth <= window.innerWidth"))
  # No table or plot reaches beyond its column.
  expect_true(app$get_js("
    Array.from(document.querySelectorAll('.tab-pane.active table, .tab-pane.active img'))
      .every(function(el) {
        var column = el.closest('[class*=\"col-\"]');
        return el.getBoundingClientRect().right <=
          column.getBoundingClientRect().right + 1;
      })"))
  explorer_screenshot(app, "1024x768")
})
