# Science regression tests: every site lands in its observed ranges. A
# failure names each quantity outside its range and by how much.
expect_in_observations <- function(comparison, site) {
  outside <- comparison[!comparison$inside, ]
  detail <- sprintf("%s = %s %s (observed %s to %s): off by %s",
                    outside$label,
                    ifelse(outside$model_min == outside$model_max,
                           format(signif(outside$model, 4)),
                           paste(format(signif(outside$model_min, 4)), "to",
                                 format(signif(outside$model_max, 4)))),
                    outside$unit, outside$low, outside$high,
                    format(signif(outside$off, 3)))
  expect(nrow(outside) == 0,
         paste0("site '", site, "' outside its observations:\n",
                paste(detail, collapse = "\n")))
  invisible(comparison)
}

test_that("the steady state of every sediment site lies in its observations", {
  for (name in c("coastal_mud", "continental_slope", "deep_sea")) {
    site <- duvrin_site(name)
    st <- duvrin_steady(site$parameters, site$forcings)
    expect_true(st$converged, label = name)
    expect_in_observations(duvrin_compare(st, site), name)
  }
})

test_that("the intertidal flat's year and steady state lie in its observations", {
  site <- duvrin_site("intertidal_flat")
  year <- flat_year()
  expect_in_observations(duvrin_compare(year, site), "intertidal_flat")
  # The year repeats itself after the spin-up.
  chl <- duvrin_scalars(year)$chltot
  expect_equal(chl[366], chl[1], tolerance = 0.05)
  # Production moves the O2 and DIC fluxes with the season: O2 is released
  # and DIC taken up in spring, the reverse in winter.
  scalars <- duvrin_scalars(year)
  spring <- scalars$time == 80
  winter <- scalars$time == 0
  expect_gt(scalars$mpbcprodtot[spring], 2 * scalars$mpbcprodtot[winter])
  expect_lt(scalars$o2flux[spring], -300)
  expect_gt(scalars$o2flux[winter], 50)
  expect_gt(scalars$dicflux[spring] - scalars$dicflux[winter], 300)
  st <- duvrin_steady(site$parameters, site$forcings, microalgae = TRUE)
  expect_in_observations(duvrin_compare(st, site), "intertidal_flat")
})

test_that("every site is observed at depth, and its pore water is anoxic below the O2 penetration", {
  at_depth <- c("o2_below_penetration", "no3", "nh3", "dic", "po4", "fep",
                "cap", "pads")
  for (name in duvrin_sites()$name) {
    obs <- duvrin_site(name)$observations
    expect_true(all(at_depth %in% obs$quantity), label = name)
    # The observations at depth reach the bottom of the column.
    bottom <- duvrin_site(name)$grid$settings$depth
    for (q in setdiff(at_depth, "o2_below_penetration")) {
      expect_equal(max(obs$bottom[obs$quantity == q]), bottom,
                   label = paste(name, q))
    }
  }
  # The irrigated burrows of the coastal mud bring no O2 below them: the
  # O2 of the deepest layers is that of an anoxic sediment.
  o2 <- duvrin_profile(default_steady(), "o2")[, 1]
  expect_lt(max(o2[attr(duvrin_profile(default_steady(), "o2"),
                        "depth") > 1]), 1)
})

test_that("a quantity outside its range at depth is named with its depth and distance", {
  site <- duvrin_site("deep_sea")
  st <- duvrin_steady(site$parameters, site$forcings)
  wrong <- site$observations
  wrong$high[wrong$quantity == "po4"] <- 5
  po4 <- duvrin_profile(st, "po4")[, 1]
  expect_failure(
    expect_in_observations(duvrin_compare(st, wrong), "deep_sea"),
    paste0("PO4, 0-100 cm = ", format(signif(min(po4), 4)), " to ",
           format(signif(max(po4), 4)), " nmol cm-3 (observed 1 to 5): ",
           "off by ", format(signif(max(po4) - 5, 3))), fixed = TRUE)
})

test_that("the default inputs are the coastal site", {
  site <- duvrin_site("coastal_mud")
  expect_identical(site$parameters, duvrin_parameters())
  expect_identical(site$forcings, duvrin_forcings())
  expect_identical(duvrin_site()$name, "coastal_mud")
})

test_that("every site documents its observations with sources and units", {
  sites <- duvrin_sites()
  expect_setequal(sites$name, c("coastal_mud", "intertidal_flat",
                                "continental_slope", "deep_sea"))
  for (name in sites$name) {
    obs <- duvrin_site(name)$observations
    expect_true(all(nzchar(obs$source) & nzchar(obs$unit)), label = name)
    expect_true(all(obs$low <= obs$high), label = name)
    inside <- !is.na(obs$value)
    expect_true(all(obs$value[inside] >= obs$low[inside] &
                      obs$value[inside] <= obs$high[inside]), label = name)
  }
  deep <- duvrin_site("deep_sea")
  expect_gte(deep$grid$settings$depth, 50)
  expect_gt(deep$pressure, 400)
  expect_lt(deep$parameters$diffo2, duvrin_parameters()$diffo2)
  expect_error(duvrin_site("lake"), "'name' must be one of")
  expect_error(duvrin_site_year(duvrin_site("deep_sea")),
               "has no seasonal light")
})
