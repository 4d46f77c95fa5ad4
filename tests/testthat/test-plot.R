# Every figure type draws without error or warning on a page-sized PDF and
# on small and large PNG devices at screen and print resolution; axis units
# are read, named and rescaled right; the depth shown is one axis per
# figure, from the penetration depths unless given.

test_that("units are written with exponents, their element and micro signs", {
  expect_identical(DUVRIN:::fitting_unit(c(0, 3.3e6), "umol photons m-2 d-1"),
                   list(factor = 1000, unit = "mmol photons m-2 d-1"))
  expect_identical(DUVRIN:::fitting_unit(c(10, 75000), "nmol C cm-3 of solids"),
                   list(factor = 1000, unit = "umol C cm-3 of solids"))
  expect_identical(DUVRIN:::fitting_unit(c(10, 75000), "ng Chl cm-3 of solids"),
                   list(factor = 1000, unit = "ug Chl cm-3 of solids"))
  expect_identical(DUVRIN:::fitting_unit(c(1, 250), "nmol cm-3"),
                   list(factor = 1, unit = "nmol cm-3"))
  expect_identical(DUVRIN:::fitting_unit(2e5, "-"),
                   list(factor = 1e3, unit = "10^3 -"))
  cases <- list(
    c("nmol cm-2 d-1", "\"nmol\" ~ \"cm\"^-2 ~ \"d\"^-1"),
    c("umol photons m-2 s-1", "mu * \"mol\" ~ \"photons\" ~ \"m\"^-2 ~ \"s\"^-1"),
    c("ug Chl cm-3", "mu * \"g\" ~ \"Chl\" ~ \"cm\"^-3"),
    c("nmol O2 cm-3", "\"nmol\" ~ \"O\"[2] ~ \"cm\"^-3"),
    c("ng Chl (nmol C)-1", "\"ng\" ~ \"Chl\" ~ \"(nmol\" ~ \"C)\"^-1"))
  for (case in cases) {
    expect_identical(deparse(DUVRIN:::unit_expression(case[1])), case[2],
                     label = case[1])
  }
  expect_identical(DUVRIN:::unit_text("ug Chl g-1, umol photons"),
                   "\u00b5g Chl g-1, \u00b5mol photons")
  expect_identical(DUVRIN:::unit_html("nmol cm-2 d-1"),
                   "nmol cm<sup>\u22122</sup> d<sup>\u22121</sup>")

  base <- list(microalgae = FALSE)
  named <- c(o2flux = "nmol O2 cm-2 d-1", oxicmin = "nmol C cm-3 d-1 of pore water",
             nitri1 = "nmol N cm-3 d-1 of pore water", fepform = "nmol P cm-3 d-1 of pore water",
             oduox = "nmol ODU cm-3 d-1 of pore water", o2 = "nmol O2 cm-3 of pore water",
             no3 = "nmol N cm-3 of pore water", o2dicratio = "-", irrigrate = "d-1")
  variables <- duvrin_variables()
  for (name in names(named)) {
    unit <- variables$unit[variables$name == name]
    expect_identical(DUVRIN:::named_unit(name, unit, base), named[[name]], label = name)
  }
  expect_identical(DUVRIN:::named_unit("mpbprod", "nmol cm-3 d-1 of pore water",
                                       list(microalgae = TRUE)),
                   "nmol O2 cm-3 d-1 of pore water")
})

test_that("the panels of a figure share one depth axis, by default from the penetration depths", {
  deep <- duvrin_site("deep_sea")
  st <- duvrin_steady(deep$parameters, deep$forcings)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  # O2 reaches 7 cm and NO3 stays above 1 uM: O2's penetration sets the
  # depth.
  expect_true(is.na(duvrin_penetration(st, "no3")))
  deepest <- duvrin_penetration(st)
  expect_gt(deepest, 3)
  for (which in list(c("o2", "nh3"), c("nh3", "o2"))) {
    plot(st, which = which)
    # The last panel's depth axis: twice the deepest penetration, rounded up.
    shown <- graphics::par("usr")[3]
    expect_gte(shown, 2 * deepest)
    expect_lt(shown, 3 * deepest)
  }
  plot(st, which = c("o2", "nh3"), depth_max = 2)
  expect_identical(graphics::par("usr")[3:4], c(2, 0))
})

# The figures of every type, for the base model and the model with
# microalgae and the box, and the explorer's year figure with its title.
plot_cases <- function() {
  st <- default_steady()
  days <- 0:20
  forcings <- duvrin_forcings(series = data.frame(
    time = days, lightsurf = duvrin_light(days)))
  base <- duvrin_run(days, forcings = forcings, y0 = st, progress = FALSE)
  mpb <- duvrin_run(days, forcings = forcings, y0 = st, microalgae = TRUE,
                    bottom_water = "dynamic", progress = FALSE)
  comparison <- duvrin_compare(st, duvrin_site("coastal_mud"))
  list(
    steady = function() plot(st),
    steady_two = function() plot(st, which = c("o2", "nh3"), depth_max = 2),
    base_profiles = function() plot(base),
    base_fluxes = function() plot(base, type = "fluxes"),
    base_images = function() plot(base, type = "image"),
    mpb_profiles = function() plot(mpb, times = c(0, 5, 9, 10, 15, 20)),
    mpb_fluxes = function() plot(mpb, type = "fluxes", main = paste(
      "After 1 year of spin-up from the steady state in the dark;",
      "fluxes on the last day within 0.1 % of their yearly range of day 0.")),
    mpb_images = function() image(mpb),
    mpb_image = function() image(mpb, which = "o2", depth_max = 1),
    profile_image = function() image(duvrin_profile(mpb, "chl")[1:40, ]),
    profile_lines = function() plot(duvrin_profile(mpb, "lightmid")[, c(1, 10, 11, 21)]),
    comparison = function() plot(comparison))
}

test_that("every figure type draws on every ordinary device", {
  devices <- list(
    "7-inch PDF" = function(file) grDevices::pdf(file, width = 7, height = 7),
    "480 x 480 px, 72 dpi" = function(file) grDevices::png(file, 480, 480, res = 72),
    "480 x 480 px, 150 dpi" = function(file) grDevices::png(file, 480, 480, res = 150),
    "1200 x 900 px, 72 dpi" = function(file) grDevices::png(file, 1200, 900, res = 72),
    "1200 x 900 px, 150 dpi" = function(file) grDevices::png(file, 1200, 900, res = 150))
  figures <- plot_cases()
  file <- tempfile()
  on.exit(unlink(file))
  for (device in names(devices)) {
    for (figure in names(figures)) {
      devices[[device]](file)
      problem <- tryCatch({
        figures[[figure]]()
        NULL
      }, error = conditionMessage, warning = conditionMessage)
      grDevices::dev.off()
      expect_null(problem, label = paste(figure, "on", device))
    }
  }
  st <- default_steady()
  base <- duvrin_run(0:2, y0 = st, progress = FALSE)
  expect_error(plot(base, type = "fluxes", which = "o2_box"),
               "no scalar output named 'o2_box'")
})
