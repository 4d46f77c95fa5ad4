# Forcing vector of the model: 20 values that the host writes before every
# derivative call, constant or as time series.

# The defaults with their sources, from forcing_default_entries
# (R/layout-defaults.R, generated from the layout table).
forcing_defaults <- function() {
  entries <- forcing_default_entries
  data.frame(
    name = unlist(entries[seq(1, length(entries), by = 3)]),
    value = unlist(entries[seq(2, length(entries), by = 3)]),
    source = unlist(entries[seq(3, length(entries), by = 3)]),
    stringsAsFactors = FALSE
  )
}

#' Model forcings
#'
#' The 20 forcings of the model by name, each constant or varying in time.
#' Constant values are given by name in `...`; forcings that vary are the
#' columns of `series`, a data frame with a `time` column (days, increasing)
#' and one column per varying forcing. The model interpolates the series
#' linearly in time (deSolve's forcing functions).
#'
#' Names of parameters (such as `nh3adsorp`) belong to [duvrin_parameters()]:
#' giving one here is an error that says so.
#'
#' Fluxes are positive downward, into the sediment. Units as in
#' [duvrin_parameters()]. The defaults are those of the site
#' `"coastal_mud"` of [duvrin_site()]. Beyond its valid range, the burial
#' velocity `wsed` must be at most 0.1 cm d-1 (36 cm yr-1) and the
#' bioturbation coefficient `biotcoef` at most 3 cm2 d-1 (1100 cm2 yr-1);
#' the error for a larger value says when it would fit as a value per year,
#' the unit of most published rates. `ratefactor` must be at most 100 (a
#' Q10 of 2 gives 5.7 at 40 degC) and `temperature` lie in -2 to 40 degC.
#'
#' `temperature` sets `ratefactor` to `duvrin_q10(temperature)`: the rate
#' constants are given at 15 degC and change by a Q10 of 2 (see
#' [duvrin_q10()]); the default `ratefactor` stands for the 10 degC of the
#' default site.
#'
#' @param ... constant forcings to override, by name, e.g. `cflux = 1000`.
#' @param series `NULL` or a data frame with a `time` column and one column
#'   for each forcing that varies in time.
#' @param temperature `NULL`, or the bottom-water temperature in degC that
#'   sets `ratefactor`.
#' @return An object of class `duvrin_forcings`: a list with `constant`, the
#'   20 values by name (for a varying forcing its first value), and `series`.
#' @seealso [duvrin_light()], [duvrin_seasonal()] and [duvrin_q10()] for
#'   seasonal series.
#' @examples
#' f <- duvrin_forcings(cflux = 1000)
#' days <- seq(0, 365, by = 5)
#' f <- duvrin_forcings(series = data.frame(time = days,
#'                                          lightsurf = duvrin_light(days)))
#' try(duvrin_forcings(nh3adsorp = 1.3))
#' @export
duvrin_forcings <- function(..., series = NULL, temperature = NULL) {
  caller <- "duvrin_forcings"
  # The default set, built once per session.
  if (nargs() == 0) return(session_default("forcings", function() {
    duvrin_forcings(series = NULL)
  }))
  table <- layout_table("forcings")
  defaults <- forcing_defaults()
  constant <- stats::setNames(defaults$value, defaults$name)
  overrides <- list(...)
  check_override_names(overrides, caller)
  if (!is.null(temperature)) {
    if ("ratefactor" %in% c(names(overrides), names(series))) {
      stop_duvrin(caller, "give either 'temperature' or 'ratefactor', ",
                  "not both")
    }
    check_number(temperature, "temperature", caller)
    check_physical(temperature, "temperature", "temperature", caller)
    overrides$ratefactor <- duvrin_q10(temperature)
  }
  parameter_names <- layout_table("parameters")$name
  for (name in names(overrides)) {
    if (name %in% parameter_names) {
      stop_duvrin(caller, "'", name, "' is a parameter, not a forcing; ",
                  "give it to duvrin_parameters(", name, " = ...)")
    }
    if (!name %in% table$name) {
      stop_unknown(caller, "forcing", name,
                   c(table$name, setdiff(names(formals()), "...")))
    }
    check_number(overrides[[name]], name, caller)
    constant[[name]] <- overrides[[name]]
  }
  if (!is.null(series)) {
    check_series(series, caller)
    both <- intersect(names(overrides), names(series))
    if (length(both) > 0) {
      stop_duvrin(caller, "'", both[1], "' is given both as a constant and in ",
                  "'series'")
    }
    series <- as.data.frame(lapply(series, as.numeric))
    for (name in setdiff(names(series), "time")) {
      constant[[name]] <- series[[name]][1]
    }
  }
  check_forcings(structure(list(constant = constant, series = series),
                           class = "duvrin_forcings"), caller)
}

# A forcing series: a data frame with a 'time' column, finite, not negative
# and increasing, and one finite column per known forcing. Checked when the
# forcings are made and again where they are used, so that a series edited
# afterwards (times reversed or repeated, a NaN) is refused too.
check_series <- function(series, caller) {
  if (!is.data.frame(series)) {
    stop_duvrin(caller, "'series' must be a data frame; got ",
                describe_value(series))
  }
  if (!"time" %in% names(series)) {
    stop_duvrin(caller, "'series' must have a 'time' column")
  }
  table <- layout_table("forcings")
  parameter_names <- layout_table("parameters")$name
  for (name in setdiff(names(series), "time")) {
    if (name %in% parameter_names) {
      stop_duvrin(caller, "series column '", name, "' is a parameter, not a ",
                  "forcing; give it to duvrin_parameters(", name, " = ...)")
    }
    if (!name %in% table$name) {
      stop_duvrin(caller, "unknown forcing '", name, "' in 'series'; did you ",
                  "mean '", nearest_name(name, table$name), "'?")
    }
  }
  if (anyDuplicated(names(series))) {
    stop_duvrin(caller, "series column '",
                names(series)[anyDuplicated(names(series))],
                "' is given more than once")
  }
  if (nrow(series) < 2) {
    stop_duvrin(caller, "'series' needs at least two times; got ",
                nrow(series))
  }
  for (name in names(series)) {
    check_vector(series[[name]], paste0("series$", name), nrow(series),
                 caller)
  }
  if (any(series$time < 0)) {
    stop_duvrin(caller, "series$time must not be negative; got ",
                format(series$time[series$time < 0][1]), " in row ",
                which(series$time < 0)[1])
  }
  check_physical(max(series$time), "series$time", "days", caller)
  steps <- diff(series$time)
  if (any(steps <= 0)) {
    stop_duvrin(caller, "series$time must increase; it does not after row ",
                which(steps <= 0)[1])
  }
  invisible(series)
}

# Checks a complete forcing set: the 20 constants by name, the series, and
# every value, constant or in the series, inside the valid range of the
# layout table.
check_forcings <- function(forcings, caller) {
  if (passed_before("forcings", forcings)) return(forcings)
  if (!inherits(forcings, "duvrin_forcings")) {
    stop_duvrin(caller, "'forcings' must be made by duvrin_forcings(); got ",
                describe_value(forcings),
                belongs_elsewhere(forcings, "forcings"))
  }
  table <- layout_table("forcings")
  check_vector(forcings$constant, "forcings", nrow(table), caller)
  if (!identical(names(forcings$constant), table$name)) {
    stop_duvrin(caller, "'forcings' must hold the ", nrow(table),
                " forcings in their order")
  }
  ranges <- layout_ranges("forcings")
  bad <- outside_layout_range(forcings$constant, "forcings")
  varying <- NULL
  if (!is.null(forcings$series)) {
    check_series(forcings$series, caller)
    varying <- match(setdiff(names(forcings$series), "time"), table$name)
    bad <- setdiff(bad, varying)
  }
  if (length(bad) > 0) {
    stop_forcing_range(caller, table$name[bad[1]], table$range[bad[1]],
                       forcings$constant[[bad[1]]], "")
  }
  for (k in varying) {
    values <- forcings$series[[table$name[k]]]
    # The constant of a varying forcing is its first value, as
    # duvrin_forcings() sets it; an edited constant would go unused.
    if (!isTRUE(forcings$constant[[k]] == values[1])) {
      stop_duvrin(caller, "forcing '", table$name[k], "' varies in 'series' ",
                  "(first value ", format(values[1]), "), but its constant ",
                  "is ", format(forcings$constant[[k]]), ": a forcing in ",
                  "'series' takes its values from there; edit series$",
                  table$name[k], ", or make the forcings again with ",
                  "duvrin_forcings()")
    }
    outside <- outside_range(values, ranges, rep(k, length(values)))
    if (length(outside) > 0) {
      stop_forcing_range(caller, table$name[k], table$range[k],
                         values[outside[1]], paste0(
                           " at time ",
                           format(forcings$series$time[outside[1]])))
    }
  }
  for (name in names(kPlausibleForcings)) {
    values <- if (name %in% varying_forcings(forcings)) {
      forcings$series[[name]]
    } else {
      forcings$constant[[name]]
    }
    check_physical(values, name, kPlausibleForcings[[name]], caller)
  }
  remember_passed("forcings", forcings)
}

# A forcing series must cover the times at which the forcings are taken
# (`needed` says what takes them): beyond its ends it has no values.
check_series_covers <- function(forcings, times, needed, caller) {
  if (length(varying_forcings(forcings)) == 0) return(invisible())
  covered <- range(forcings$series$time)
  span <- range(times)
  if (span[1] < covered[1] || span[2] > covered[2]) {
    stop_duvrin(caller, "the forcing series covers times ",
                format(covered[1]), " to ", format(covered[2]), " d; ",
                needed, " ", format(span[1]),
                if (span[2] > span[1]) paste(" to", format(span[2])))
  }
  invisible()
}

stop_forcing_range <- function(caller, name, range, value, where) {
  stop_duvrin(caller, "forcing '", name, "' must ", range_words(range),
              "; got ", format(value), where)
}

# Names of the forcings that vary in time.
varying_forcings <- function(forcings) {
  setdiff(names(forcings$series), "time")
}

# The forcings as deSolve expects them: one two-column (time, value) matrix
# per forcing, in the order of the forcing vector. Constant forcings span the
# run; a series must cover the run.
forcing_matrices <- function(forcings, times, caller) {
  span <- range(times)
  varying <- varying_forcings(forcings)
  check_series_covers(forcings, times, "the run needs", caller)
  if (span[2] == span[1]) span[2] <- span[1] + 1
  lapply(names(forcings$constant), function(name) {
    if (name %in% varying) {
      cbind(time = forcings$series$time, value = forcings$series[[name]])
    } else {
      value <- forcings$constant[[name]]
      cbind(time = span, value = c(value, value))
    }
  })
}

# The 20 forcing values at one time, interpolated linearly in the series.
forcing_values <- function(forcings, time) {
  values <- forcings$constant
  for (name in varying_forcings(forcings)) {
    values[[name]] <- stats::approx(forcings$series$time,
                                    forcings$series[[name]], xout = time,
                                    rule = 2)$y
  }
  values
}

#' @export
print.duvrin_forcings <- function(x, ...) {
  table <- layout_table("forcings")
  varying <- varying_forcings(x)
  value <- vapply(table$name, function(name) {
    if (name %in% varying) {
      r <- range(x$series[[name]])
      paste0(format(r[1], digits = 4), " to ", format(r[2], digits = 4),
             " (series)")
    } else {
      format(x$constant[[name]], digits = 4)
    }
  }, "")
  cat("DUVRIN forcings", if (length(varying) > 0) {
    paste0(", ", length(varying), " varying over times ",
           format(min(x$series$time)), " to ", format(max(x$series$time)))
  }, "\n", sep = "")
  print(data.frame(name = table$name, value = value, unit = table$unit,
                   stringsAsFactors = FALSE), row.names = FALSE, right = FALSE)
  invisible(x)
}

#' Seasonal forcing series
#'
#' Helpers for time series of forcings over a year. `duvrin_seasonal()` is a
#' cosine with its maximum at day `peak`; `duvrin_light()` is a seasonal
#' daily-mean light at the water surface, never below 0; `duvrin_q10()`
#' turns a temperature into the forcing `ratefactor`.
#'
#' The default light, a daily mean of 300 umol photons m-2 s-1 varying by
#' 220 with a maximum at midsummer (day 172), gives 7 to 45 mol photons m-2
#' d-1, the daily photosynthetically active radiation of a temperate coast
#' near 50 degrees N (judgement).
#'
#' @param times days.
#' @param mean,amplitude mean and amplitude of the cosine.
#' @param peak day of the maximum.
#' @param period length of the cycle, days.
#' @param ... nothing: an argument the function does not know is an error
#'   that names the nearest known one.
#' @return A numeric vector with one value per time.
#' @examples
#' days <- seq(0, 365, by = 1)
#' light <- duvrin_light(days)
#' temperature <- duvrin_seasonal(days, mean = 12, amplitude = 6, peak = 220)
#' series <- data.frame(time = days, lightsurf = light,
#'                      ratefactor = duvrin_q10(temperature))
#' f <- duvrin_forcings(series = series)
#' @export
duvrin_seasonal <- function(times, mean, amplitude, peak = 172,
                            period = 365, ...) {
  check_dots(list(...), character(0), "duvrin_seasonal")
  seasonal_cosine(times, mean, amplitude, peak, period, "duvrin_seasonal")
}

# The cosine of duvrin_seasonal(), its inputs checked in the name of the
# function the user called.
seasonal_cosine <- function(times, mean, amplitude, peak, period, caller) {
  check_vector(times, "times", length(times), caller)
  check_number(mean, "mean", caller)
  check_number(amplitude, "amplitude", caller)
  check_number(peak, "peak", caller)
  check_number(period, "period", caller)
  if (!(period > 0)) {
    stop_duvrin(caller, "'period' must be a positive number of days; got ",
                format(period))
  }
  mean + amplitude * cos(2 * pi * (times - peak) / period)
}

#' @rdname duvrin_seasonal
#' @export
duvrin_light <- function(times, mean = 300, amplitude = 220, peak = 172,
                         period = 365, ...) {
  check_dots(list(...), character(0), "duvrin_light")
  pmax(seasonal_cosine(times, mean, amplitude, peak, period, "duvrin_light"),
       0)
}

#' @rdname duvrin_seasonal
#' @param temperature degrees C.
#' @param q10 factor by which the rates rise per 10 degrees. Default 2
#'   (judgement; the common value for microbial mineralisation).
#' @param reference temperature at which the rate parameters apply, degrees C.
#'   Default 15, the temperature at which the rate constants of the
#'   package are given.
#' @export
duvrin_q10 <- function(temperature, q10 = 2, reference = 15, ...) {
  caller <- "duvrin_q10"
  check_dots(list(...), character(0), caller)
  check_vector(temperature, "temperature", length(temperature), caller)
  check_number(q10, "q10", caller)
  check_number(reference, "reference", caller)
  check_physical(temperature, "temperature", "temperature", caller)
  check_physical(reference, "reference", "temperature", caller)
  if (q10 <= 0) stop_duvrin(caller, "'q10' must be positive; got ", q10)
  q10^((temperature - reference) / 10)
}
