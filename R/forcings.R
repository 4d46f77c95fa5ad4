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
#' [duvrin_parameters()].
#'
#' @param ... constant forcings to override, by name, e.g. `cflux = 1000`.
#' @param series `NULL` or a data frame with a `time` column and one column
#'   for each forcing that varies in time.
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
duvrin_forcings <- function(..., series = NULL) {
  caller <- "duvrin_forcings"
  table <- layout_table("forcings")
  defaults <- forcing_defaults()
  constant <- stats::setNames(defaults$value, defaults$name)
  overrides <- list(...)
  check_override_names(overrides, caller)
  parameter_names <- layout_table("parameters")$name
  for (name in names(overrides)) {
    if (name %in% parameter_names) {
      stop_duvrin(caller, "'", name, "' is a parameter, not a forcing; ",
                  "give it to duvrin_parameters(", name, " = ...)")
    }
    if (!name %in% table$name) {
      stop_duvrin(caller, "unknown forcing '", name, "'")
    }
    check_number(overrides[[name]], name, caller)
    constant[[name]] <- overrides[[name]]
  }
  if (!is.null(series)) {
    series <- check_series(series, names(overrides), caller)
    for (name in setdiff(names(series), "time")) {
      constant[[name]] <- series[[name]][1]
    }
  }
  check_forcings(structure(list(constant = constant, series = series),
                           class = "duvrin_forcings"), caller)
}

check_series <- function(series, constant_names, caller) {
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
      stop_duvrin(caller, "unknown forcing '", name, "' in 'series'")
    }
    if (name %in% constant_names) {
      stop_duvrin(caller, "'", name, "' is given both as a constant and in ",
                  "'series'")
    }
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
  steps <- diff(series$time)
  if (any(steps <= 0)) {
    stop_duvrin(caller, "series$time must increase; it does not after row ",
                which(steps <= 0)[1])
  }
  as.data.frame(lapply(series, as.numeric))
}

# Ranges of the forcings that have one: a value outside gives an error.
forcing_limits <- list(
  cflux = c(0, Inf), biotcoef = c(0, Inf), irrigrate = c(0, Inf),
  rfdet = c(0, Inf), rsdet = c(0, Inf), pfast = c(0, 1),
  lightsurf = c(0, Inf), capflux = c(0, Inf), fepflux = c(0, Inf),
  airexch = c(0, Inf), o2bw = c(0, Inf), no3bw = c(0, Inf),
  no2bw = c(0, Inf), nh3bw = c(0, Inf), odubw = c(0, Inf),
  po4bw = c(0, Inf), dicbw = c(0, Inf), bwheight = c(0, Inf),
  ratefactor = c(0, Inf)
)

check_forcings <- function(forcings, caller) {
  if (!inherits(forcings, "duvrin_forcings")) {
    stop_duvrin(caller, "'forcings' must be made by duvrin_forcings(); got ",
                describe_value(forcings))
  }
  table <- layout_table("forcings")
  check_vector(forcings$constant, "forcings", nrow(table), caller)
  if (!identical(names(forcings$constant), table$name)) {
    stop_duvrin(caller, "'forcings' must hold the ", nrow(table),
                " forcings in their order")
  }
  for (name in names(forcing_limits)) {
    values <- if (!is.null(forcings$series[[name]])) {
      forcings$series[[name]]
    } else {
      forcings$constant[[name]]
    }
    limits <- forcing_limits[[name]]
    bad <- which(values < limits[1] | values > limits[2])
    if (length(bad) > 0) {
      range_text <- if (is.finite(limits[2])) {
        paste0("lie in [", limits[1], ", ", limits[2], "]")
      } else {
        paste0("not be negative")
      }
      where <- if (length(values) > 1) {
        paste0(" at time ", format(forcings$series$time[bad[1]]))
      } else {
        ""
      }
      stop_duvrin(caller, "forcing '", name, "' must ", range_text, "; got ",
                  format(values[bad[1]]), where)
    }
  }
  forcings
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
  if (length(varying) > 0) {
    covered <- range(forcings$series$time)
    if (span[1] < covered[1] || span[2] > covered[2]) {
      stop_duvrin(caller, "the forcing series covers times ",
                  format(covered[1]), " to ", format(covered[2]),
                  "; the run needs ", format(span[1]), " to ",
                  format(span[2]))
    }
  }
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
                            period = 365) {
  caller <- "duvrin_seasonal"
  check_vector(times, "times", length(times), caller)
  check_number(mean, "mean", caller)
  check_number(amplitude, "amplitude", caller)
  check_number(peak, "peak", caller)
  check_number(period, "period", caller)
  mean + amplitude * cos(2 * pi * (times - peak) / period)
}

#' @rdname duvrin_seasonal
#' @export
duvrin_light <- function(times, mean = 300, amplitude = 220, peak = 172,
                         period = 365) {
  pmax(duvrin_seasonal(times, mean, amplitude, peak, period), 0)
}

#' @rdname duvrin_seasonal
#' @param temperature degrees C.
#' @param q10 factor by which the rates rise per 10 degrees. Default 2
#'   (judgement; the common value for microbial mineralisation).
#' @param reference temperature at which the rate parameters apply, degrees C.
#'   Default 15, the temperature of the default diffusion coefficients.
#' @export
duvrin_q10 <- function(temperature, q10 = 2, reference = 15) {
  caller <- "duvrin_q10"
  check_vector(temperature, "temperature", length(temperature), caller)
  check_number(q10, "q10", caller)
  check_number(reference, "reference", caller)
  if (q10 <= 0) stop_duvrin(caller, "'q10' must be positive; got ", q10)
  q10^((temperature - reference) / 10)
}
