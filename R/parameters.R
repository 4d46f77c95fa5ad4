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
#' defaults of a typical coastal muddy site (about 10 m of water, temperate
#' shelf) and the ten depth profiles of a [duvrin_grid()]. Any parameter can
#' be overridden by name.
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
#' With the default parameters and forcings the base model's steady state
#' has an O2 penetration depth (O2 below 1 uM) of about 5.6 mm, an O2 uptake
#' of about 700 nmol cm-2 d-1 (7 mmol m-2 d-1), a DIC release of about 800
#' and releases of NH3 (about 20), NO3 (about 25) and PO4 (about 8 nmol cm-2
#' d-1); 21% of the mineralisation is oxic, 7% by denitrification and 72%
#' anoxic. These lie in the ranges reported for coastal muddy sediments:
#' O2 penetration of 1 to 10 mm and O2 uptake of 5 to 30 mmol m-2 d-1 (Glud
#' 2008, Oxygen dynamics of marine sediments, Marine Biology Research 4:243),
#' with a DIC:O2 flux ratio near 1 when the reduced products are reoxidised.
#' The package's tests check the O2 penetration (1 to 10 mm), the O2 uptake
#' (500 to 3000 nmol cm-2 d-1) and a DIC:O2 ratio of 0.7 to 1.5.
#'
#' @param ... parameters to override, by name, e.g. `nh3adsorp = 1.3`.
#' @param grid a [duvrin_grid()] that provides the ten profiles.
#' @return An object of class `duvrin_parameters`: a named list of the 78
#'   scalars and 10 profiles in the order of the compiled parameter vector.
#' @seealso [duvrin_forcings()] for the 20 forcings, [duvrin_steady()] and
#'   [duvrin_run()].
#' @examples
#' p <- duvrin_parameters(nh3adsorp = 1.3, ksoxico2 = 2)
#' p$nh3adsorp
#' try(duvrin_parameters(rfdet = 0.03))
#' @export
duvrin_parameters <- function(..., grid = duvrin_grid()) {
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

check_override_names <- function(overrides, caller) {
  if (length(overrides) == 0) return(invisible())
  given <- names(overrides)
  if (is.null(given) || any(given == "")) {
    stop_duvrin(caller, "every value must be named")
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
# microalgal N:C range not empty. Vectorised over the 1083 values, as it runs
# before every solve.
check_parameters <- function(parameters, caller) {
  if (passed_before("parameters", parameters)) return(parameters)
  if (!inherits(parameters, "duvrin_parameters")) {
    stop_duvrin(caller, "'parameters' must be made by duvrin_parameters(); ",
                "got ", describe_value(parameters))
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
  if (!(parameters$mpbncmin < parameters$mpbncmax)) {
    stop_duvrin(caller, "'mpbncmin' (", format(parameters$mpbncmin),
                ") must be smaller than 'mpbncmax' (",
                format(parameters$mpbncmax), ")")
  }
  remember_passed("parameters", parameters)
  parameters
}

# The table row of each of the 1083 positions.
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

# The 1083 values in the order of the compiled parameter vector.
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
