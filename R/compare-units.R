# Units of observations: duvrin_compare() takes observed ranges in the units
# of its quantities (compare.R) or in the units below, which it converts;
# a unit it does not know is refused, never ignored.

# For each unit of the quantities, the other units it converts and the
# factor from each to it.
kUnitConversions <- list(
  "nmol cm-2 d-1" = c("umol cm-2 d-1" = 1e3, "mmol m-2 d-1" = 100,
                      "umol m-2 d-1" = 0.1, "mmol m-2 h-1" = 2400,
                      "umol m-2 h-1" = 2.4, "nmol cm-2 h-1" = 24,
                      "mmol m-2 yr-1" = 100 / 365,
                      "mol m-2 yr-1" = 1e5 / 365,
                      "nmol cm-2 yr-1" = 1 / 365),
  cm = c(mm = 0.1, m = 100, um = 1e-4),
  "-" = c("%" = 0.01, percent = 0.01),
  "% dry weight" = c("%" = 1, "wt%" = 1, "mg g-1" = 0.1, "g kg-1" = 0.1),
  "mg Chl m-2" = c("mg m-2" = 1, "ug cm-2" = 10, "ug Chl cm-2" = 10,
                   "g m-2" = 1000),
  "d-1" = c("h-1" = 24, "yr-1" = 1 / 365)
)

# A unit as written by hand, in the form of the tables: spaces collapsed,
# the micro sign as "u", exponents without "^", "y-1" and "a-1" for years.
normalise_unit <- function(unit) {
  unit <- gsub("\\s+", " ", trimws(unit))
  unit <- gsub("\u00b5|\u03bc", "u", unit)
  unit <- gsub("\\^", "", unit)
  gsub("\\b(y|a|year)-1\\b", "yr-1", unit)
}

# The factor that turns values in `unit` into the quantity's unit `target`;
# refuses a unit with no known conversion.
unit_factor <- function(unit, target, quantity, caller) {
  if (is.na(unit) || !nzchar(trimws(unit))) return(1)
  given <- normalise_unit(unit)
  if (identical(given, target)) return(1)
  known <- kUnitConversions[[target]]
  if (given %in% names(known)) return(known[[given]])
  stop_duvrin(caller, "the unit '", unit, "' of the observation of '",
              quantity, "' is not one duvrin_compare() converts; give it ",
              "in ", paste0("'", c(target, names(known)), "'",
                            collapse = ", "))
}

# The observed ranges (and values) converted to the units of their
# quantities; the `unit` column then gives those.
convert_observation_units <- function(observations, units, caller) {
  if (is.null(observations$unit)) return(observations)
  given <- as.character(observations$unit)
  for (k in seq_len(nrow(observations))) {
    factor <- unit_factor(given[k], units[k], observations$quantity[k],
                          caller)
    for (column in intersect(c("low", "high", "value"), names(observations))) {
      observations[[column]][k] <- observations[[column]][k] * factor
    }
  }
  observations$unit <- units
  observations
}
