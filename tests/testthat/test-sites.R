# Science regression tests: every site lands in its observed ranges. A
# failure names each quantity outside its range and by how much.
expect_in_observations <- function(comparison, site) {
  outside <- comparison[!comparison$inside, ]
  detail <- sprintf("%s = %s %s (observed %s to %s): off by %s",
                    outside$quantity,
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
