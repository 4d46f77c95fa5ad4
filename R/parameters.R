# Parameter vector of the model: 78 scalars and the ten depth profiles of the
# grid, with the documented defaults of a coastal muddy site.

# The defaults with their sources, from parameter_default_entries
# (R/layout-defaults.R, generated from the layout table).
parameter_defaults <- function() {
  entries <- parameter_default_entries
  data.frame(
    name = unlist(entries[seq(1, length(entries), by = 3)]),
    value = unlist(entries[seq(2, length(entries), by = 3)]),
    source = unlist(entries[seq(3, length(entries), by = 3)]),
    stringsAsFactors = FALSE
  )
}

# Names of the ten grid profiles in the parameter vector.
profile_parameter_names <- function() {
  table <- layout_table("parameters")
  table$name[table$length > 1]
}

#' Model parameters
#'
#' The complete parameter vector of the model: 78 scalar parameters with the
#' defaults of a shallow muddy coastal site (16 m of water, temperate
#' shelf; the site `"coastal_mud"` of [duvrin_site()]) and the ten depth
#' profiles of a [duvrin_grid()]. Any parameter can be overridden by name.
#'
#' Names of forcings (such as `rfdet`, `cflux` or `o2bw`) belong to
#' [duvrin_forcings()]: giving one here is an error that says so, because
#' the compiled model reads them from the forcing vector, which may vary in
#' time. The profiles of the grid are overridden either through `grid` or by
#' giving a profile by name with its full length (100 values for layer
#' profiles, 101 for interface profiles).
#'
#' Concentrations are nmol cm-3 (= mmol m-3 = uM) of the carrying phase, pore
#' water for solutes and solids for solid species; rates are per day, lengths
#' in cm; light is in umol photons m-2 s-1 and chlorophyll in ng Chl. Each
#' default is given with its source, or "judgement" where it was chosen to
#' fit the site.
#'
#' @section The default site:
#' The defaults are the site `"coastal_mud"` of [duvrin_site()]: a shallow
#' muddy coastal sediment of the Aarhus Bay kind (16 m of water), at an
#' annual-mean bottom-water temperature of 10 degC and a salinity of 30
#' (both judgement), with the forcings of [duvrin_forcings()] and the grid of
#' [duvrin_grid()]. Its base-model steady state lies inside the observed
#' ranges listed by `duvrin_site("coastal_mud")$observations` (O2
#' penetration, diffusive O2 uptake, the ratio of total to diffusive O2
#' uptake, carbon oxidation, anoxic mineralisation, denitrification share,
#' nitrogen loss, NH4 and NO3 fluxes, NO3 penetration, surface TOC); the
#' package's tests check each of them, and [duvrin_compare()] shows them.
#'
#' @section Temperature and salinity:
#' The seven molecular diffusion coefficients are those of
#' `marelac::diffcoeff()` (Boudreau 1997) at `temperature`, `salinity` and
#' `pressure`, converted to cm2 d-1; NH3 takes the value of NH4, ODU that of
#' HS, PO4 that of HPO4 and DIC that of HCO3, the dominant forms at the pH of
#' sea water (judgement). A coefficient given by name in `...` replaces the
#' computed one.
#'
#' The rate constants are given at 15 degC. Their temperature dependence is
#' the forcing `ratefactor`, which multiplies detritus decay, the
#' mineralisation pathways, nitrification, anammox and both ODU oxidations:
#' `duvrin_forcings(temperature = t)` sets it to `duvrin_q10(t)`, a Q10 of 2
#' (the default forcings stand for 10 degC, `ratefactor` = 2^(-0.5)). For a
#' temperature that varies in time give `ratefactor = duvrin_q10(t)` as a
#' column of the forcing series. Phosphorus binding, ODU removal as a solid
#' and the dynamic microalgae keep their rates at every temperature.
#'
#' @param ... parameters to override, by name, e.g. `nh3adsorp = 1.3`.
#' @param grid a [duvrin_grid()] that provides the ten profiles.
#' @param temperature,salinity,pressure bottom-water temperature (degC),
#'   salinity and pressure (bar) at which the diffusion coefficients are
#'   computed. Defaults 10 degC and 30, those of the default site
#'   (judgement), and 1.013253 bar (one atmosphere; add about 1 bar per 10 m
#'   of water). Each must lie in its plausible range, -2 to 40 degC, 0 to 45
#'   and up to 1100 bar; the error for a value outside names the unit it
#'   would fit (283.15 is 10 degC in kelvin, 101325 one atmosphere in
#'   pascals).
#' @return An object of class `duvrin_parameters`: a named list of the 78
#'   scalars and 10 profiles in the order of the compiled parameter vector.
#' @seealso [duvrin_forcings()] for the 20 forcings, [duvrin_steady()] and
#'   [duvrin_run()].
#' @examples
#' p <- duvrin_parameters(nh3adsorp = 1.3, ksoxico2 = 2)
#' p$nh3adsorp
#' duvrin_parameters(temperature = 2, salinity = 35, pressure = 400)$diffo2
#' try(duvrin_parameters(rfdet = 0.03))
#' @export
duvrin_parameters <- function(..., grid = duvrin_grid(), temperature = 10,
                              salinity = 30, pressure = 1.013253) {
  caller <- "duvrin_parameters"
  # The default set, built once per session.
  if (nargs() == 0) return(session_default("parameters", function() {
    duvrin_parameters(grid = duvrin_grid())
  }))
  if (!inherits(grid, "duvrin_grid")) {
    stop_duvrin(caller, "'grid' must be made by duvrin_grid(); got ",
                describe_value(grid))
  }
  table <- layout_table("parameters")
  defaults <- parameter_defaults()
  values <- stats::setNames(vector("list", nrow(table)), table$name)
  values[defaults$name] <- as.list(defaults$value)
  diffusion <- diffusion_coefficients(temperature, salinity, pressure, caller)
  values[names(diffusion)] <- as.list(diffusion)
  values[profile_parameter_names()] <- grid[profile_parameter_names()]
  overrides <- list(...)
  check_override_names(overrides, caller)
  forcing_names <- layout_table("forcings")$name
  for (name in names(overrides)) {
    if (name %in% forcing_names) {
      stop_duvrin(caller, "'", name, "' is a forcing, not a parameter; ",
                  "give it to duvrin_forcings(", name, " = ...)")
    }
    if (!name %in% table$name) {
      stop_unknown(caller, "parameter", name,
                   c(table$name, setdiff(names(formals()), "...")))
    }
    values[[name]] <- overrides[[name]]
  }
  check_parameters(structure(values, class = "duvrin_parameters"), caller)
}

# Marelac's species for the seven solutes of the model.
diffusing_species <- c(diffo2 = "O2", diffno3 = "NO3", diffno2 = "NO2",
                       diffnh3 = "NH4", diffodu = "HS", diffpo4 = "HPO4",
                       diffdic = "HCO3")

# Molecular diffusion coefficients of the seven solutes, cm2 d-1, from
# marelac (m2 s-1).
diffusion_coefficients <- function(temperature, salinity, pressure, caller) {
  check_number(temperature, "temperature", caller)
  check_number(salinity, "salinity", caller)
  check_number(pressure, "pressure", caller)
  check_physical(temperature, "temperature", "temperature", caller)
  check_physical(salinity, "salinity", "salinity", caller)
  check_physical(pressure, "pressure", "pressure", caller)
  diffusion_coefficient_table(temperature, salinity, pressure)[1, ]
}

# The coefficients for vectors of temperature, salinity and pressure: a
# matrix with one row per value and one column per coefficient, cm2 d-1.
diffusion_coefficient_table <- function(temperature, salinity, pressure) {
  coefficients <- marelac::diffcoeff(S = salinity, t = temperature,
                                     P = pressure,
                                     species = unname(diffusing_species))
  kSecondsPerDay <- 86400
  kSquareCentimetresPerSquareMetre <- 1e4
  table <- as.matrix(coefficients[diffusing_species]) * kSecondsPerDay *
    kSquareCentimetresPerSquareMetre
  dimnames(table) <- list(NULL, names(diffusing_species))
  table
}

# Values given in `...` are named. An unnamed one is most often an object
# meant for an argument of the function, given by position: that argument
# is named when the function has it.
check_override_names <- function(overrides, caller) {
  if (length(overrides) == 0) return(invisible())
  given <- names(overrides)
  if (is.null(given)) given <- rep("", length(overrides))
  if (any(given == "")) {
    k <- which(given == "")[1]
    value <- overrides[[k]]
    own <- names(formals(sys.function(sys.parent())))
    meant <- intersect(argument_for_object(value), own)
    stop_duvrin(caller, "value ", k, " of '...' has no name (",
                describe_value(value), "); ", if (length(meant) > 0) {
                  paste0("give it by name: ", meant[1], " = ...")
                } else {
                  "values are given by name, e.g. name = value"
                })
  }
  doubled <- given[duplicated(given)]
  if (length(doubled) > 0) {
    stop_duvrin(caller, "'", doubled[1], "' is given more than once")
  }
  invisible()
}

# Checks a complete parameter set: every name present with its length, every
# value finite and inside the valid range of the layout table, the values at
# the lower boundary not negative where they are concentrations, and the
# microalgal N:C range not empty. Vectorised over the whole vector, as it runs
# before every solve.
check_parameters <- function(parameters, caller) {
  if (passed_before("parameters", parameters)) return(parameters)
  if (!inherits(parameters, "duvrin_parameters")) {
    stop_duvrin(caller, "'parameters' must be made by duvrin_parameters(); ",
                "got ", describe_value(parameters),
                belongs_elsewhere(parameters, "parameters"))
  }
  table <- layout_table("parameters")
  if (!identical(names(parameters), table$name)) {
    missing <- setdiff(table$name, names(parameters))
    if (length(missing) > 0) {
      stop_duvrin(caller, "parameter '", missing[1], "' is missing")
    }
    extra <- setdiff(names(parameters), table$name)
    if (length(extra) > 0) {
      stop_unknown(caller, "parameter", extra[1], table$name)
    }
    parameters <- structure(unclass(parameters)[table$name],
                            class = "duvrin_parameters")
  }
  entries <- unclass(parameters)
  numeric <- vapply(entries, is.numeric, NA, USE.NAMES = FALSE)
  if (!all(numeric)) {
    k <- which(!numeric)[1]
    stop_duvrin(caller, "'", table$name[k], "' must be numeric; got ",
                describe_value(entries[[k]]))
  }
  values <- unlist(entries, use.names = FALSE)
  if (!identical(lengths(entries, use.names = FALSE), table$length)) {
    k <- which(lengths(entries, use.names = FALSE) != table$length)[1]
    stop_duvrin(caller, "'", table$name[k], "' must have length ",
                table$length[k], "; got ", length(entries[[k]]))
  }
  rows <- parameter_rows()
  bad <- which(!is.finite(values))
  if (length(bad) > 0) {
    k <- rows[bad[1]]
    stop_duvrin(caller, "'", table$name[k], "' must be finite; got ",
                format(values[bad[1]]),
                if (table$length[k] > 1) {
                  paste0(" at position ", bad[1] - table$position[k] + 1)
                })
  }
  bad <- outside_layout_range(values, "parameters")
  if (length(bad) > 0) {
    k <- rows[bad[1]]
    stop_duvrin(caller, "'", table$name[k], "' must ",
                range_words(table$range[k]), "; got ",
                format(values[bad[1]]), parameter_where(bad[1]))
  }
  deep <- c("o2deep", "no3deep", "no2deep", "nh3deep", "odudeep", "po4deep",
            "dicdeep")
  negative <- deep[unlist(parameters[deep], use.names = FALSE) < 0]
  if (length(negative) > 0 && parameters$bcdownliquid %in% c(2, 4)) {
    stop_duvrin(caller, "'", negative[1], "' must not be negative: with ",
                "bcdownliquid = ", parameters$bcdownliquid, " it is a ",
                "concentration; got ", format(parameters[[negative[1]]]))
  }
  check_grid_geometry(parameters, caller)
  if (!(parameters$mpbncmin < parameters$mpbncmax)) {
    stop_duvrin(caller, "'mpbncmin' (", format(parameters$mpbncmin),
                ") must be smaller than 'mpbncmax' (",
                format(parameters$mpbncmax), ")")
  }
  remember_passed("parameters", parameters)
  parameters
}

# The table row of each position of the parameter vector.
parameter_rows <- function() {
  if (is.null(layout_cache$parameter_rows)) {
    table <- layout_table("parameters")
    layout_cache$parameter_rows <- rep(seq_len(nrow(table)), table$length)
  }
  layout_cache$parameter_rows
}

# Where position `at` of the parameter vector lies in its profile, in words:
# nothing for a scalar, else the layer or interface.
parameter_where <- function(at) {
  table <- layout_table("parameters")
  k <- parameter_rows()[at]
  if (table$length[k] == 1) return("")
  paste0(" at ", if (table$length[k] == kLayers) "layer " else "interface ",
         at - table$position[k] + 1)
}

# The values in the order of the compiled parameter vector.
parameter_vector <- function(parameters) {
  table <- layout_table("parameters")
  values <- unlist(parameters[table$name], use.names = FALSE)
  names(values) <- expand_names(table)
  values
}

#' @export
print.duvrin_parameters <- function(x, ...) {
  table <- layout_table("parameters")
  scalars <- table[table$length == 1, ]
  cat("DUVRIN parameters: ", nrow(scalars), " scalars and ",
      sum(table$length > 1), " profiles of ", kLayers, " layers\n", sep = "")
  shown <- data.frame(name = scalars$name,
                      value = vapply(x[scalars$name], format, "",
                                     digits = 4),
                      unit = scalars$unit, stringsAsFactors = FALSE)
  print(shown, row.names = FALSE, right = FALSE)
  invisible(x)
}
