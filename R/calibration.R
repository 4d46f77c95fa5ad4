# Model and cost functions of a few free inputs, in the form that FME's
# sensitivity, fitting and Markov chain Monte Carlo routines take
# (sensFun, modCost, modFit, modMCMC, sensRange): a function of a named
# vector of values that solves the model for those values, all other inputs
# held fixed.
#
# Every call starts from the same initial state, chosen when the function is
# made, so that a call's result depends on its values only and not on the
# calls before it (a fit gives the same path when repeated).

#' Model and cost functions for FME
#'
#' `duvrin_model_function()` turns a model variant and its fixed inputs into
#' a function of the free inputs `p` that returns the model's outputs as a
#' data frame, as `FME::sensFun()` and `FME::sensRange()` take.
#' `duvrin_cost_function()` turns them, with observations, into a function
#' of `p` that returns the `FME::modCost()` object of the model against the
#' observations, as `FME::modFit()` and `FME::modMCMC()` take.
#'
#' The free inputs `p` are named as the columns of the runs of
#' [duvrin_ensemble()]: scalar parameters, forcings (a constant replaces a
#' time series) and arguments of [duvrin_grid()].
#'
#' The model function returns, for steady states, either `depth` (of the
#' layer centres, cm) and one column per name in `profiles` (map on depth:
#' `FME::sensFun(f, p, map = 1)`), or, with `outputs` and no `profiles`, one
#' row of the scalar outputs (`map = NULL`); for dynamic runs, `time` and one
#' column per scalar output.
#'
#' Observations are in FME's long format: a data frame whose first column
#' `name` is a species, a profile output or a scalar output, with a column
#' `value`, a column `depth` (cm, for profiles of a steady state) or `time`
#' (days, for scalar outputs of a dynamic run), and optionally a column of
#' errors named by `err`. The model is interpolated linearly to the observed
#' depths or times. Scalar observations of a steady state need no depth.
#' Profiles of dynamic runs cannot be fitted this way (FME takes a single
#' independent variable).
#'
#' A run that fails (inputs rejected by the checks, no steady state, a solver
#' error) stops the call with the error of [duvrin_steady()] or
#' [duvrin_run()]. For samples over wide ranges, [duvrin_ensemble()] runs
#' the same model for a whole table of values, in parallel, and reports
#' failures per run instead.
#'
#' @param parameters,forcings the fixed inputs, as made by
#'   [duvrin_parameters()] and [duvrin_forcings()].
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @param times `NULL` or one time for steady states (the time at which
#'   they take the forcings, 0 by default), or the output times of dynamic
#'   runs, days.
#' @param y0 the initial state of every call. For steady states `NULL`
#'   starts every call from the steady state of the fixed inputs, found once
#'   when the function is made; for dynamic runs `NULL` starts from the
#'   defaults of [duvrin_state()], and `"steady"` from each call's own
#'   steady state at `times[1]`.
#' @param profiles names of species or profile outputs to return.
#' @param outputs names of scalar outputs to return (see
#'   [duvrin_scalars()]).
#' @param ... solver settings passed to [duvrin_steady()] or [duvrin_run()].
#' @return `duvrin_model_function()`: a function of `p` returning a data
#'   frame. `duvrin_cost_function()`: a function of `p` returning a
#'   `modCost` object.
#' @examples
#' if (requireNamespace("FME", quietly = TRUE)) {
#'   f <- duvrin_model_function(profiles = c("o2", "nh3"))
#'   s <- FME::sensFun(f, c(rfdet = 0.05, ksoxico2 = 3), map = 1)
#'   print(summary(s))
#'
#'   obs <- data.frame(name = c("o2", "o2", "o2", "o2flux"),
#'                     depth = c(0.05, 0.2, 0.4, NA),
#'                     value = c(180, 90, 20, 650), err = c(10, 10, 5, 50))
#'   cost <- duvrin_cost_function(obs, err = "err")
#'   fit <- FME::modFit(cost, c(rfdet = 0.05), lower = 0.005, upper = 0.5)
#'   fit$par
#' }
#' @export
duvrin_model_function <- function(parameters = duvrin_parameters(),
                                  forcings = duvrin_forcings(),
                                  microalgae = FALSE,
                                  bottom_water = "prescribed", times = NULL,
                                  y0 = NULL, profiles = character(0),
                                  outputs = character(0), ...) {
  caller <- "duvrin_model_function"
  timing <- steady_or_dynamic(times, list(...), caller)
  times <- timing$times
  solve <- calibration_solver(parameters, forcings, microalgae, bottom_water,
                              times, y0, timing$solver, caller)
  variant <- model_variant(microalgae, bottom_water, caller)
  check_calibration_names(variant, times, profiles, outputs, caller)
  if (is.null(times) && length(profiles) > 0 && length(outputs) > 0) {
    stop_duvrin(caller, "give either 'profiles' or 'outputs' for steady ",
                "states (their rows differ: layers or one row); make two ",
                "functions for both")
  }
  if (length(profiles) == 0 && length(outputs) == 0) {
    stop_duvrin(caller, "name the outputs to return in 'profiles' or ",
                "'outputs'")
  }
  function(p) {
    result <- solve(p)
    if (length(profiles) > 0) {
      profile_frame(result, profiles)
    } else {
      scalar_frame(result, outputs, dynamic = !is.null(times))
    }
  }
}

#' @rdname duvrin_model_function
#' @param observations the observations, see Details.
#' @param err `NULL`, or the name of the column of `observations` with the
#'   error of each value; residuals are divided by it.
#' @param weight,scaleVar passed to `FME::modCost()`: the weighting of
#'   residuals when `err` is `NULL` (`"none"`, `"std"`, `"mean"`), and
#'   whether each variable's cost is divided by its number of observations.
#' @export
duvrin_cost_function <- function(observations,
                                 parameters = duvrin_parameters(),
                                 forcings = duvrin_forcings(),
                                 microalgae = FALSE,
                                 bottom_water = "prescribed", times = NULL,
                                 y0 = NULL, err = NULL, weight = "none",
                                 scaleVar = FALSE, ...) {
  caller <- "duvrin_cost_function"
  if (!requireNamespace("FME", quietly = TRUE)) {
    stop_duvrin(caller, "needs the package FME")
  }
  variant <- model_variant(microalgae, bottom_water, caller)
  timing <- steady_or_dynamic(times, list(...), caller)
  times <- timing$times
  x <- if (is.null(times)) "depth" else "time"
  observed <- check_observations(observations, variant, times, err, caller)
  solve <- calibration_solver(parameters, forcings, microalgae, bottom_water,
                              times, y0, timing$solver, caller)
  keep <- c("name", x, "value", err)
  by_profile <- observations[observed$profile, keep, drop = FALSE]
  by_scalar <- observations[!observed$profile,
                            setdiff(keep, if (is.null(times)) "depth"),
                            drop = FALSE]
  profiles <- unique(by_profile$name)
  outputs <- unique(by_scalar$name)
  function(p) {
    result <- solve(p)
    cost <- NULL
    if (nrow(by_profile) > 0) {
      cost <- FME::modCost(profile_frame(result, profiles), by_profile,
                           x = "depth", y = "value", err = err,
                           weight = weight, scaleVar = scaleVar)
    }
    if (nrow(by_scalar) > 0) {
      model <- scalar_frame(result, outputs, dynamic = !is.null(times))
      cost <- FME::modCost(model, by_scalar,
                           x = if (is.null(times)) NULL else "time",
                           y = "value", err = err, weight = weight,
                           scaleVar = scaleVar, cost = cost)
    }
    cost
  }
}

# A function of the free inputs that solves the model for them: a steady
# state or a run, from the initial state fixed here.
calibration_solver <- function(parameters, forcings, microalgae,
                               bottom_water, times, y0, solver, caller) {
  model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  common <- list(forcings = forcings, microalgae = microalgae,
                 bottom_water = bottom_water)
  if (is.null(times)) {
    if (is.null(y0)) {
      y0 <- do.call(duvrin_steady, c(list(parameters = parameters), common,
                                     solver))
    }
  } else {
    check_times(times, caller)
  }
  function(p) {
    inputs <- inputs_with_values(list(parameters = parameters,
                                      forcings = forcings), p, caller)
    settings <- c(list(parameters = inputs$parameters,
                       forcings = inputs$forcings, microalgae = microalgae,
                       bottom_water = bottom_water), solver)
    if (is.null(times)) {
      return(do.call(duvrin_steady, c(settings, list(y0 = y0))))
    }
    start <- y0
    if (identical(start, "steady")) {
      start <- do.call(duvrin_steady, c(settings[c("parameters", "forcings",
                                                   "microalgae",
                                                   "bottom_water")],
                                        list(times = times[1])))
    }
    do.call(duvrin_run, c(list(times = times, y0 = start), settings))
  }
}

check_calibration_names <- function(variant, times, profiles, outputs,
                                    caller) {
  check_result_names(variant, outputs, profiles, caller)
  if (!is.null(times) && length(profiles) > 0) {
    stop_duvrin(caller, "profiles of dynamic runs cannot be returned here ",
                "(one independent variable only); use steady states or ",
                "duvrin_ensemble(profiles = ...)")
  }
}

# Checks the observations and tells profile rows from scalar rows.
check_observations <- function(observations, variant, times, err, caller) {
  if (!is.data.frame(observations) || nrow(observations) == 0) {
    stop_duvrin(caller, "'observations' must be a data frame with at least ",
                "one row; got ", describe_value(observations))
  }
  if (names(observations)[1] != "name" ||
      !"value" %in% names(observations)) {
    stop_duvrin(caller, "'observations' must have 'name' as its first ",
                "column and a column 'value'")
  }
  x <- if (is.null(times)) "depth" else "time"
  if (!is.null(err) && !err %in% names(observations)) {
    stop_duvrin(caller, "'observations' has no error column '", err, "'")
  }
  bad <- which(!is.numeric(observations$value) |
                 !is.finite(observations$value))
  if (length(bad) > 0) {
    stop_duvrin(caller, "every observed 'value' must be a finite number; ",
                "got ", describe_value(observations$value[bad[1]]),
                " in row ", bad[1], " (", observations$name[bad[1]], ")",
                if (is.na(observations$value[bad[1]])) {
                  "; leave out rows without an observation"
                })
  }
  if (!is.null(err)) {
    errors <- observations[[err]]
    bad <- which(!is.numeric(errors) | !is.finite(errors) | errors <= 0)
    if (length(bad) > 0) {
      stop_duvrin(caller, "every error in column '", err, "' must be a ",
                  "positive number; got ", describe_value(errors[bad[1]]),
                  " in row ", bad[1])
    }
  }
  names <- as.character(observations$name)
  profile <- names %in% c(variant$species, profile_output_names(variant))
  check_calibration_names(variant, times,
                          unique(names[profile]), unique(names[!profile]),
                          caller)
  needs_x <- if (is.null(times)) profile else rep(TRUE, length(names))
  if (any(needs_x) && !x %in% names(observations)) {
    stop_duvrin(caller, "'observations' needs a column '", x, "'")
  }
  if (any(needs_x) && any(!is.finite(observations[[x]][needs_x]))) {
    stop_duvrin(caller, "every observation of '",
                names[needs_x][!is.finite(observations[[x]][needs_x])][1],
                "' needs a finite ", x)
  }
  list(profile = profile)
}

# Depth and the named profiles of a steady state, one row per layer.
profile_frame <- function(result, profiles) {
  frame <- data.frame(depth = result$parameters$depthmid)
  for (name in profiles) frame[[name]] <- as.numeric(
    duvrin_profile(result, name)[, 1])
  frame
}

# The named scalar outputs: one row for a steady state, and time and one row
# per output time for a run.
scalar_frame <- function(result, outputs, dynamic) {
  scalars <- duvrin_scalars(result)
  columns <- if (dynamic) c("time", outputs) else outputs
  frame <- scalars[, columns, drop = FALSE]
  rownames(frame) <- NULL
  frame
}
