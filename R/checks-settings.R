# Checks of the solver settings a user gives in `...` of duvrin_steady(),
# duvrin_run(), duvrin_ensemble() and the calibration functions, for every
# solver, before any solving: a setting the solvers would read as something
# else (a negative tolerance makes every state converged, a text is read as
# NA, a vector is cut to its first value) is refused by its name.

# What each setting must be.
kSettingRules <- list(
  rtol = "tolerance", atol = "tolerance", ctol = "tolerance",
  maxiter = "iterations", maxsteps = "count", krylov = "count",
  spinup = "days", positive = "flag", verbose = "flag",
  pseudo_step = "positive", hmax = "largest step", hmin = "not negative",
  hini = "not negative", maxord = "order", tcrit = "number")

# Settings in words, for the messages.
kSettingWords <- c(
  tolerance = "a single number, at least 0 and below 1",
  count = "a single whole number >= 1",
  iterations = "a single whole number >= 0 (0: the start is only judged)",
  days = "a single number of days >= 0",
  flag = "TRUE or FALSE",
  positive = "a single positive number",
  "largest step" = "a single positive number of days (Inf: no limit)",
  "not negative" = "a single finite number >= 0",
  order = "a whole number from 1 to 5",
  number = "a single finite number")

# Refuses a setting in `settings` that its rule does not allow, and
# tolerances that are both 0 (the error weights atol + rtol |y| would
# vanish). `neq`: the tolerances may also have one value per state (deSolve's
# lsodes); NULL: one value each.
check_solver_settings <- function(settings, caller, neq = NULL) {
  for (name in intersect(names(settings), names(kSettingRules))) {
    rule <- kSettingRules[[name]]
    value <- settings[[name]]
    lengths <- if (rule == "tolerance" && !is.null(neq)) c(1, neq) else 1
    if (!setting_allowed(value, rule, lengths)) {
      stop_duvrin(caller, "solver setting '", name, "' must be ",
                  kSettingWords[[rule]],
                  if (length(lengths) > 1) {
                    paste0(" (or ", neq, " values, one per state)")
                  }, "; got ", describe_setting(value))
    }
    if (rule == "days") check_physical(value, name, "days", caller)
  }
  zero <- function(name) {
    !is.null(settings[[name]]) && all(settings[[name]] == 0)
  }
  if (zero("rtol") && zero("atol")) {
    stop_duvrin(caller, "solver settings 'rtol' and 'atol' are both 0: the ",
                "error weights atol + rtol |y| vanish; give one of them > 0")
  }
  invisible(settings)
}

setting_allowed <- function(value, rule, lengths = 1) {
  if (rule == "flag") {
    return(is.logical(value) && length(value) == 1 && !is.na(value))
  }
  if (!is.numeric(value) || !length(value) %in% lengths || anyNA(value)) {
    return(FALSE)
  }
  finite <- all(is.finite(value))
  switch(rule,
    tolerance = finite && all(value >= 0 & value < 1),
    count = finite && value >= 1 && value == round(value),
    iterations = finite && value >= 0 && value == round(value),
    days = finite && value >= 0,
    positive = finite && value > 0,
    "largest step" = value > 0,
    "not negative" = finite && value >= 0,
    order = value %in% 1:5,
    number = finite)
}

describe_setting <- function(value) {
  if (is.numeric(value) && length(value) == 1) return(format(value))
  describe_value(value)
}
