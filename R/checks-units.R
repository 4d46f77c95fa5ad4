# Plausible ranges of the physical inputs, in the units the package takes,
# checked the same way wherever such a value is accepted. A value outside
# its range that lies inside it once read in another unit a user may have
# meant (kelvin for degC, pascals for bar, seconds for days) is named with
# that unit and the value it would have in the package's unit.

# One physical quantity: its unit, its plausible range and the units it is
# mistaken for, each with the function that converts a value given in it to
# the package's unit.
physical_quantity <- function(unit, lower, upper, lower_open = FALSE,
                              mistaken = list()) {
  list(unit = unit, lower = lower, upper = upper, lower_open = lower_open,
       mistaken = mistaken)
}

kSecondsPerDay <- 86400

kPhysicalQuantities <- list(
  # Bottom water from sea ice to warm shallow lagoons.
  temperature = physical_quantity(
    "degC", -2, 40, mistaken = list(K = function(v) v - 273.15)),
  # Practical salinity, from fresh water to hypersaline lagoons.
  salinity = physical_quantity("(practical salinity)", 0, 45),
  # From the surface to the deepest trenches (about 1100 bar at 11 km).
  pressure = physical_quantity(
    "bar", 0, 1100, lower_open = TRUE,
    mistaken = list(dbar = function(v) v / 10, Pa = function(v) v / 1e5)),
  # Days of simulated time; a million days is 2700 years.
  days = physical_quantity(
    "d", 0, 1e6, mistaken = list(s = function(v) v / kSecondsPerDay)),
  # Burial velocities reach a few cm yr-1 on deltas: 0.1 cm d-1 is 36 cm
  # yr-1. The literature gives them per year.
  burial = physical_quantity(
    "cm d-1", 0, 0.1, mistaken = list("cm yr-1" = function(v) v / 365)),
  # Bioturbation coefficients stay below some 100 cm2 yr-1 (Boudreau 1997):
  # 3 cm2 d-1 is 1100 cm2 yr-1.
  bioturbation = physical_quantity(
    "cm2 d-1", 0, 3, mistaken = list("cm2 yr-1" = function(v) v / 365)),
  # The factor on the rates at 15 degC: a Q10 of 2 gives 5.7 at 40 degC,
  # a Q10 of 4 32; a temperature in kelvin gives 1e8 and more.
  rate_factor = physical_quantity("(factor on the rates at 15 degC)", 0, 100)
)

# The forcings that have a plausible range beyond their valid one.
kPlausibleForcings <- c(wsed = "burial", biotcoef = "bioturbation",
                        ratefactor = "rate_factor")

# Whether each value lies in the plausible range of the physical quantity
# `quantity`.
physical_ok <- function(value, quantity) {
  q <- kPhysicalQuantities[[quantity]]
  !(value < q$lower | value > q$upper | (q$lower_open & value == q$lower))
}

# Refuses values of the physical quantity `quantity` outside its plausible
# range, naming the argument `name`, the value, the unit and range expected
# and, where the value fits another unit, that unit and the value converted.
check_physical <- function(value, name, quantity, caller) {
  q <- kPhysicalQuantities[[quantity]]
  bad <- which(!physical_ok(value, quantity))
  if (length(bad) == 0) return(invisible(value))
  v <- value[bad[1]]
  where <- if (length(value) > 1) paste0(" at position ", bad[1]) else ""
  fits <- vapply(q$mistaken, function(convert) {
    converted <- convert(v)
    converted >= q$lower && converted <= q$upper &&
      !(q$lower_open && converted == q$lower)
  }, NA)
  hint <- if (any(fits)) {
    unit <- names(q$mistaken)[which(fits)[1]]
    paste0("; it looks like ", unit_words(unit), ": ", format(v), " ", unit,
           " is ", format(signif(q$mistaken[[unit]](v), 6)), " ", q$unit)
  } else {
    ""
  }
  stop_duvrin(caller, "'", name, "' must lie in ",
              if (q$lower_open) "(" else "[", format(q$lower), ", ",
              format(q$upper), "] ", q$unit, "; got ", format(v), where, hint)
}

unit_words <- function(unit) {
  switch(unit, K = "kelvin", Pa = "pascals",
         dbar = "decibars", s = "seconds", unit)
}
