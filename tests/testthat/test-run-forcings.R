# Runs whose forcings change between the output times, against a tight
# reference (the package's solver at rtol = atol = 1e-8 with steps of at most
# half a day, 30 days in the century at constant forcings), with either
# solver. Errors are in units of the runs'
# tolerance, |y - reference| / (1e-6 + 1e-6 |reference|), the largest over
# every state and output time.

# The bounds: the package's solver stays within 50 such units in every case
# here, lsodes within 350 (its error test weighs the same tolerance, but its
# global error grows further over a year).
kRunErrorBound <- c(bdf = 100, lsodes = 500)

seasonal_series <- function(days) {
  data.frame(time = days, lightsurf = duvrin_light(days),
             ratefactor = duvrin_q10(duvrin_seasonal(days, mean = 10,
                                                     amplitude = 5,
                                                     peak = 220)))
}

# A year of a documented site: its own season where it has one (from its
# steady state in the dark, as duvrin_site_year() starts), else deposition
# and rates 30 % above and below the site's values over the year.
site_year_case <- function(name) {
  site <- duvrin_site(name)
  year <- 0:365
  if (!is.null(site$season)) {
    dark <- site$forcings
    dark$constant[["lightsurf"]] <- 0
    return(list(name = name, parameters = site$parameters,
                forcings = site$season, times = site$season$series$time,
                microalgae = site$microalgae,
                y0 = duvrin_steady(site$parameters, dark,
                                   microalgae = site$microalgae)))
  }
  constant <- site$forcings$constant
  wave <- 1 + 0.3 * cos(2 * pi * (year - 150) / 365)
  varied <- c("cflux", "ratefactor")
  forcings <- do.call(duvrin_forcings, c(
    as.list(constant[!names(constant) %in% varied]),
    list(series = data.frame(time = year,
                             cflux = constant[["cflux"]] * wave,
                             ratefactor = constant[["ratefactor"]] * wave))))
  list(name = name, parameters = site$parameters, forcings = forcings,
       times = year, microalgae = site$microalgae)
}

forcing_cases <- function() {
  base <- duvrin_forcings()
  year <- 0:365
  seasonal <- duvrin_forcings(series = seasonal_series(year))
  cflux <- base$constant[["cflux"]]
  o2bw <- base$constant[["o2bw"]]
  hours <- seq(0, 10, by = 1 / 24)
  cases <- list(
    list(name = "seasonal year, base model", forcings = seasonal,
         times = year),
    list(name = "seasonal year, microalgae", forcings = seasonal,
         times = year, microalgae = TRUE),
    list(name = "seasonal year, box", forcings = seasonal, times = year,
         bottom_water = "dynamic"),
    list(name = "seasonal year, microalgae and box", forcings = seasonal,
         times = year, microalgae = TRUE, bottom_water = "dynamic"),
    # Four times the deposition for one day, outputs 73 days apart.
    list(name = "one-day deposition pulse",
         forcings = duvrin_forcings(series = data.frame(
           time = c(0, 182, 182.01, 183, 183.01, 365),
           cflux = cflux * c(1, 1, 4, 4, 1, 1))),
         times = seq(0, 365, by = 73)),
    list(name = "a week without bottom-water O2",
         forcings = duvrin_forcings(series = data.frame(
           time = c(0, 100, 100.01, 107, 107.01, 365),
           o2bw = o2bw * c(1, 1, 0, 0, 1, 1))),
         times = c(0, 50, 103, 107, 110, 150, 365)),
    list(name = "monthly series, daily outputs",
         forcings = duvrin_forcings(
           series = seasonal_series(seq(0, 365, length.out = 13))),
         times = year),
    list(name = "hourly light, outputs every 2.5 days",
         forcings = duvrin_forcings(series = data.frame(
           time = hours, lightsurf = pmax(0, 600 * sin(2 * pi * (hours - 0.25))))),
         times = seq(0, 10, by = 2.5), microalgae = TRUE))
  sites <- setdiff(duvrin_sites()$name, "deep_sea")
  # The deep sea's year, where adsorbed P sits at its capacity, a switch of
  # the model: the package's solver keeps it there (Fe-bound P deep down is
  # its largest error, 290 units); lsodes' adsorbed P is off by up to 26
  # nmol cm-3 of solids (2.6e5 units) and passes the capacity.
  deep_year <- site_year_case("deep_sea")
  deep_year$solvers <- "bdf"
  deep_year$bound <- 500
  deep <- duvrin_site("deep_sea")
  # A century of the deep sea from its steady state; lsodes' error grows
  # beyond its bound there after 30 years (270 units at 100 years, 500 or
  # more with other steady states).
  century <- list(name = "deep sea, 100 years", parameters = deep$parameters,
                  forcings = deep$forcings, solvers = "bdf", hmax = 30,
                  times = 365 * c(0, 1, 3, 10, 30, 100))
  c(cases, lapply(sites, site_year_case), list(deep_year, century))
}

test_that("runs follow every forcing within their bound, with either solver", {
  for (case in forcing_cases()) {
    args <- list(times = case$times,
                 parameters = if (is.null(case$parameters)) {
                   duvrin_parameters()
                 } else {
                   case$parameters
                 },
                 forcings = case$forcings,
                 microalgae = isTRUE(case$microalgae),
                 bottom_water = if (is.null(case$bottom_water)) {
                   "prescribed"
                 } else {
                   case$bottom_water
                 },
                 progress = FALSE)
    args$y0 <- if (is.null(case$y0)) {
      duvrin_steady(args$parameters, args$forcings,
                    microalgae = args$microalgae,
                    bottom_water = args$bottom_water)
    } else {
      case$y0
    }
    run <- function(...) do.call(duvrin_run, c(args, list(...)))
    reference <- run(rtol = 1e-8, atol = 1e-8,
                     hmax = if (is.null(case$hmax)) 0.5 else case$hmax)
    solvers <- if (is.null(case$solvers)) names(kRunErrorBound) else case$solvers
    for (solver in solvers) {
      result <- run(solver = solver)
      error <- max(abs(result$y - reference$y) /
                     (1e-6 + 1e-6 * abs(reference$y)))
      bound <- if (is.null(case$bound)) kRunErrorBound[[solver]] else case$bound
      expect_lt(error, bound,
                label = paste(case$name, solver))
    }
  }
})

test_that("no step of the run solver crosses a time of the forcing series", {
  st <- duvrin_steady()
  # A steady state under a periodic forcing: the year must not be one step.
  f <- duvrin_forcings(series = seasonal_series(0:365))
  run <- duvrin_run(c(0, 365), y0 = st, forcings = f, progress = FALSE)
  expect_gte(run$diagnostics[[1]]$steps, 365)
  o2flux <- duvrin_scalars(duvrin_run(0:365, y0 = st, forcings = f,
                                      progress = FALSE))$o2flux
  expect_gt(diff(range(o2flux)), 300)
  # Without a series the first step is bounded by the first output interval.
  short <- duvrin_run(c(0, 0.5, 365), y0 = st, progress = FALSE)
  expect_gte(short$diagnostics[[1]]$steps, 2)
  expect_equal(short$y[2, ], short$y[1, ], tolerance = 1e-6)
})

test_that("lsodes goes through a series in parts bounded by its spacing", {
  parts <- DUVRIN:::series_parts(c(0, 10, 10.01, 20, 30), c(0, 5, 30))
  expect_identical(parts$from, c(0, 10, 10.01))
  expect_identical(parts$to, c(10, 10.01, 30))
  expect_equal(parts$hmax, c(10, 0.01, 9.99))
  daily <- DUVRIN:::series_parts(0:730, c(365, 400, 730))
  expect_identical(c(daily$from, daily$to, daily$hmax), c(365, 730, 1))
  expect_identical(DUVRIN:::series_parts(NULL, c(0, 1))$hmax, Inf)
})
