# Forcing vector of the model: 20 values that the host writes before every
# derivative call, constant or as time series.

# Default value and its source for every forcing, in the order of the forcing
# vector: name, value, source.
forcing_default_entries <- list(
  "cflux", 2000, "judgement: carbon oxidation of shallow coastal muds, 1480-1830 (Buzzards Bay; Banta et al. 1995) to 2770 (Aarhus Bay total O2 uptake; Glud et al. 2003 [second-hand])",
  "wsed", 5.5e-4, "2 mm yr-1, Baltic muds 1.5-2.5 mm yr-1 (Larsen and Jensen 1996)",
  "biotcoef", 0.03, "about 11 cm2 yr-1, within 0.7-40 cm2 yr-1 (Massachusetts Bay; Crusius et al. 2004 [second-hand])",
  "irrigrate", 0.4, "judgement: 0.1-1 d-1 (Boudreau 1997 [second-hand]); with irrigation_scale 5 cm, total to diffusive O2 uptake 1.3 (Aarhus Bay 1.6; Glud et al. 2003 [second-hand])",
  "rfdet", 0.05, "Westrich and Berner 1984 (0.01-0.1 d-1)",
  "rsdet", 0.001, "Westrich and Berner 1984; Arndt et al. 2013",
  "pfast", 0.8, "judgement within 0.7-0.9",
  "lightsurf", 0, "judgement: dark; see duvrin_light() for a seasonal series",
  "capflux", 0.5, "judgement",
  "fepflux", 1, "judgement",
  "airexch", 0, "judgement: submerged sediment, bcupliquid applies",
  "o2bw", 250, "judgement (temperate shelf, 250-300 uM)",
  "no3bw", 13, "judgement (5-30 uM)",
  "no2bw", 0.5, "judgement (0.1-1 uM)",
  "nh3bw", 2, "judgement (1-10 uM)",
  "odubw", 0, "judgement",
  "po4bw", 1, "judgement (0.3-2 uM)",
  "dicbw", 2100, "judgement (2000-2300 uM)",
  "bwheight", 500, "judgement: 5 m of water",
  "ratefactor", 2^((10 - 15) / 10), "duvrin_q10(10): the default site at 10 degC, rates given at 15 degC"
)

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
#' `"coastal_mud"` of [duvrin_site()].
#'
#' `temperature` sets `ratefactor` to `duvrin_q10(temperature)`: the rate
#' constants are given at 15 degC and change by a Q10 of 2 (see
#' [duvrin_q10()]); the default `ratefactor` stands for the 10 degC of the
#' default site.
#'
#' @section Default values:
#' Each entry: name, default value and unit, meaning, and the source of
#' the default.
#'
#' - `cflux` = 2000 nmol C cm-2 d-1: total organic carbon deposition flux, split
#'   into fast and slow detritus by pfast. Source: judgement: carbon oxidation
#'   of shallow coastal muds, 1480-1830 (Buzzards Bay; Banta et al. 1995) to
#'   2770 (Aarhus Bay total O2 uptake; Glud et al. 2003 [second-hand]).
#' - `wsed` = 0.00055 cm d-1: advection (burial) velocity of solids and solutes.
#'   Source: 2 mm yr-1, Baltic muds 1.5-2.5 mm yr-1 (Larsen and Jensen 1996).
#' - `biotcoef` = 0.03 cm2 d-1: bioturbation coefficient, multiplies
#'   bioturbprof. Source: about 11 cm2 yr-1, within 0.7-40 cm2 yr-1
#'   (Massachusetts Bay; Crusius et al. 2004 [second-hand]).
#' - `irrigrate` = 0.4 d-1: irrigation rate, multiplies irrigprof. Source:
#'   judgement: 0.1-1 d-1 (Boudreau 1997 [second-hand]); with irrigation_scale 5
#'   cm, total to diffusive O2 uptake 1.3 (Aarhus Bay 1.6; Glud et al. 2003
#'   [second-hand]).
#' - `rfdet` = 0.05 d-1: first-order decay rate of fast-decaying detritus.
#'   Source: Westrich and Berner 1984 (0.01-0.1 d-1).
#' - `rsdet` = 0.001 d-1: first-order decay rate of slow-decaying detritus.
#'   Source: Westrich and Berner 1984; Arndt et al. 2013.
#' - `pfast` = 0.8: fraction of cflux that is fast-decaying detritus. Source:
#'   judgement within 0.7-0.9.
#' - `lightsurf` = 0 umol photons m-2 s-1: light at the water surface: scale of
#'   prescribed microalgal production (which is off unless lightsurf > 0) and
#'   light input of the dynamic microalgal model. Source: judgement: dark; see
#'   duvrin_light() for a seasonal series.
#' - `capflux` = 0.5 nmol P cm-2 d-1: deposition flux of Ca-bound P (onto the
#'   sediment, or into the bottom-water box). Source: judgement.
#' - `fepflux` = 1 nmol P cm-2 d-1: deposition flux of Fe-bound P (onto the
#'   sediment, or into the bottom-water box). Source: judgement.
#' - `airexch` = 0 cm d-1: surface exchange velocity: when greater than 0, O2
#'   and DIC exchange across the sediment surface at this velocity with their
#'   bottom-water values and the other five solutes have no surface flux;
#'   otherwise bcupliquid applies. Source: judgement: submerged sediment,
#'   bcupliquid applies.
#' - `o2bw` = 250 nmol cm-3: bottom-water O2. Source: judgement (temperate
#'   shelf, 250-300 uM).
#' - `no3bw` = 13 nmol cm-3: bottom-water NO3. Source: judgement (5-30 uM).
#' - `no2bw` = 0.5 nmol cm-3: bottom-water NO2. Source: judgement (0.1-1 uM).
#' - `nh3bw` = 2 nmol cm-3: bottom-water NH3. Source: judgement (1-10 uM).
#' - `odubw` = 0 nmol cm-3: bottom-water ODU. Source: judgement.
#' - `po4bw` = 1 nmol cm-3: bottom-water PO4. Source: judgement (0.3-2 uM).
#' - `dicbw` = 2100 nmol cm-3: bottom-water DIC. Source: judgement (2000-2300
#'   uM).
#' - `bwheight` = 500 cm: height of the overlying water column: depth of the
#'   bottom-water box, and path length of light through the water. Source:
#'   judgement: 5 m of water.
#' - `ratefactor` = 0.7071: multiplier of detritus decay and mineralisation with
#'   its three pathways, nitrification, anammox, both ODU oxidations and
#'   prescribed microalgal production; the value 1 leaves them unchanged;
#'   phosphorus binding, ODU removal as a solid and the dynamic microalgal model
#'   do not use it. Source: duvrin_q10(10) = 0.7071: the default site at 10
#'   degC, rates given at 15 degC.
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
    overrides$ratefactor <- duvrin_q10(temperature)
  }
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
  if (passed_before("forcings", forcings)) return(forcings)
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
  remember_passed("forcings", forcings)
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
#'   Default 15, the temperature at which the rate constants of the
#'   package are given.
#' @export
duvrin_q10 <- function(temperature, q10 = 2, reference = 15) {
  caller <- "duvrin_q10"
  check_vector(temperature, "temperature", length(temperature), caller)
  check_number(q10, "q10", caller)
  check_number(reference, "reference", caller)
  if (q10 <= 0) stop_duvrin(caller, "'q10' must be positive; got ", q10)
  q10^((temperature - reference) / 10)
}
