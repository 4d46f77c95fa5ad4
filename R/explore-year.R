# The explorer's seasonal year and the R code of what the page shows. The
# year starts as duvrin_site_year() starts a site's year: from the steady
# state of the base model in the dark, one year of spin-up, then the year
# shown, which then nearly repeats itself (the page says how nearly).

# Light and deposition follow cosines around the case's values (light with
# the mean and amplitude given, deposition with the amplitude in percent of
# the case's deposition and the day of maximum given); the other forcings
# stay at the case's values.
explorer_season_defaults <- list(light_mean = 300, light_amplitude = 220,
                                 cflux_amplitude = 50, cflux_peak = 120)

explorer_year_days <- 0:365
explorer_year_segments <- 12
# Years run before the year shown.
explorer_spinup_years <- 1

explorer_season <- function(case, season = explorer_season_defaults) {
  days <- explorer_year_days
  cflux <- explorer_cflux(case)
  series <- data.frame(
    time = days,
    lightsurf = duvrin_light(days, mean = season$light_mean,
                             amplitude = season$light_amplitude),
    cflux = duvrin_seasonal(days, mean = cflux,
                            amplitude = cflux * season$cflux_amplitude / 100,
                            peak = season$cflux_peak))
  constant <- explorer_forcings(case)$constant
  constant <- constant[setdiff(names(constant), c("lightsurf", "cflux"))]
  do.call(duvrin_forcings, c(as.list(constant), list(series = series)))
}

explorer_cflux <- function(case) {
  explorer_forcing_values(case)$cflux
}

# The case's forcings in the dark, from whose steady state the spin-up
# starts.
explorer_dark <- function(case) {
  values <- explorer_forcing_values(case)
  values$lightsurf <- 0
  do.call(duvrin_forcings, values)
}

# The year of a case after its spin-up, in monthly pieces; the days done
# (of the spin-up and the year together) are written to `progress` after
# each. Runs in the background process of the page.
explorer_year <- function(case, season, progress) {
  parameters <- explorer_parameters(case)
  forcings <- explorer_season(case, season)
  y0 <- duvrin_steady(parameters, explorer_dark(case),
                      bottom_water = case$bottom_water)
  days <- explorer_year_days
  for (year in 0:explorer_spinup_years) {
    done <- year * max(days)
    y0 <- duvrin_run(days, parameters, forcings, y0 = y0,
                     microalgae = case$microalgae,
                     bottom_water = case$bottom_water,
                     segments = explorer_year_segments,
                     progress = function(day) {
                       # Replaced whole, so that the page never reads a
                       # half-written file.
                       writeLines(format(done + day), paste0(progress, ".new"))
                       file.rename(paste0(progress, ".new"), progress)
                     })
  }
  y0
}

# Days the background process runs through, for the progress bar.
explorer_year_work <- function() {
  (explorer_spinup_years + 1) * max(explorer_year_days)
}

# How nearly the year repeats itself: the largest change of the surface
# fluxes from day 0 to its last day, relative to their range over the year.
explorer_year_closure <- function(year) {
  scalars <- duvrin_scalars(year)[explorer_fluxes]
  change <- vapply(scalars, function(v) {
    span <- diff(range(v))
    if (span == 0) 0 else abs(v[length(v)] - v[1]) / span
  }, 0)
  max(change)
}

# One line saying what the shown year is.
explorer_year_label <- function(case, season, seconds) {
  changed <- c(case$forcings,
               if (!is.null(case$temperature)) list(temperature = case$temperature))
  changed <- changed[setdiff(names(changed), c("cflux", "lightsurf"))]
  paste0(
    "One year at the site ", case$site, ", ",
    variant_label(model_variant(case$microalgae, case$bottom_water, "")),
    "; light ", explorer_number(season$light_mean), " \u00b1 ",
    explorer_number(season$light_amplitude),
    " \u00b5mol photons m\u207b\u00b2 s\u207b\u00b9 (highest on day 172); ",
    "deposition ", explorer_number(explorer_cflux(case)),
    " nmol C cm\u207b\u00b2 d\u207b\u00b9 \u00b1 ",
    explorer_number(season$cflux_amplitude), " % (highest on day ",
    explorer_number(season$cflux_peak), ")",
    if (length(changed) > 0) {
      paste0("; ", paste0(names(changed), " = ",
                          vapply(changed, explorer_number, ""),
                          collapse = ", "))
    },
    ". Computed in ", sprintf("%.1f", seconds), " s.")
}

# What the plots of the year say about where it starts.
explorer_year_caption <- function(year) {
  sprintf(paste("After %d year of spin-up from the steady state in the",
                "dark, as duvrin_site_year(); fluxes on the last day within",
                "%.1f %% of their yearly range of day 0."),
          explorer_spinup_years, 100 * explorer_year_closure(year))
}

# The R code that reproduces the steady state of a case and, with `season`,
# its year. Only numbers and the fixed names of the variant enter the code.
# The observations of the quantities `skipped` (which the variant does not
# compute) are left out of the comparison.
explorer_code <- function(case, season = NULL, skipped = character(0)) {
  variant <- paste0("microalgae = ", deparse(case$microalgae),
                    ", bottom_water = ", deparse(case$bottom_water))
  changed <- case$forcings
  if (!is.null(case$temperature)) {
    changed$ratefactor <- paste0("duvrin_q10(",
                                 explorer_number(case$temperature), ")")
  }
  code <- c(
    "library(DUVRIN)",
    paste0("site <- duvrin_site(", deparse(case$site), ")"),
    if (is.null(case$temperature)) {
      "parameters <- site$parameters"
    } else {
      c("keep <- setdiff(names(site$parameters), c(names(site$grid),",
        paste0("  ", paste0("\"", explorer_diffusion, "\"", collapse = ", "),
               "))"),
        "parameters <- do.call(duvrin_parameters, c(site$parameters[keep],",
        paste0("  list(grid = site$grid, temperature = ",
               explorer_number(case$temperature), ","),
        "       salinity = site$salinity, pressure = site$pressure)))")
    },
    if (length(changed) == 0) {
      "forcings <- site$forcings"
    } else {
      c("forcings <- as.list(site$forcings$constant)",
        paste0("forcings[c(", paste0("\"", names(changed), "\"",
                                     collapse = ", "), ")] <- list(",
               paste0(vapply(changed, function(v) {
                 if (is.character(v)) v else explorer_number(v)
               }, ""), collapse = ", "), ")"),
        "forcings <- do.call(duvrin_forcings, forcings)")
    },
    paste0("steady <- duvrin_steady(parameters, forcings, ", variant, ")"),
    "duvrin_penetration(steady)",
    paste0("duvrin_scalars(steady)[, c(",
           paste0("\"", explorer_fluxes, "\"", collapse = ", "), ")]"),
    "duvrin_budget(steady)",
    if (length(skipped) == 0) {
      "duvrin_compare(steady, site)"
    } else {
      c("observed <- site$observations",
        paste0("duvrin_compare(steady, observed[!observed$quantity %in% c(",
               paste0("\"", skipped, "\"", collapse = ", "), "), ])"))
    },
    "plot(steady)")
  if (is.null(season)) return(code)
  c(code, "", explorer_year_code(case, season, variant))
}

# The year's part of explorer_code(): the seasonal forcings, the steady
# state in the dark, the spin-up and the year.
explorer_year_code <- function(case, season, variant) {
  number <- explorer_number
  c(paste0("days <- ", deparse(explorer_year_days)),
    "series <- data.frame(time = days,",
    paste0("  lightsurf = duvrin_light(days, mean = ",
           number(season$light_mean), ", amplitude = ",
           number(season$light_amplitude), "),"),
    paste0("  cflux = duvrin_seasonal(days, mean = ",
           number(explorer_cflux(case)), ", amplitude = ",
           number(explorer_cflux(case)), " * ",
           number(season$cflux_amplitude), " / 100, peak = ",
           number(season$cflux_peak), "))"),
    "constant <- forcings$constant[setdiff(names(forcings$constant),",
    "                                      c(\"lightsurf\", \"cflux\"))]",
    paste0("season <- do.call(duvrin_forcings, c(as.list(constant), ",
           "list(series = series)))"),
    "# The year starts as duvrin_site_year() starts a site's year: from the",
    "# steady state in the dark, after a year of spin-up.",
    "dark <- as.list(forcings$constant)",
    "dark$lightsurf <- 0",
    paste0("year <- duvrin_steady(parameters, do.call(duvrin_forcings, dark),",
           " bottom_water = ", deparse(case$bottom_water), ")"),
    paste0("for (k in 1:", explorer_spinup_years + 1, ") {"),
    paste0("  year <- duvrin_run(days, parameters, season, y0 = year, ",
           variant, ", segments = ", explorer_year_segments, ")"),
    "}",
    "plot(year, type = \"fluxes\")",
    "plot(year, type = \"image\")")
}

# A number as the shortest literal that reads back as the same double.
explorer_number <- function(x) {
  for (digits in 15:17) {
    text <- formatC(x, digits = digits, format = "g")
    if (as.numeric(text) == x) break
  }
  trimws(text)
}
