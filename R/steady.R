# Steady states with rootSolve's sparse Newton solver and the compiled
# derivative routines.

#' Steady state of the sediment
#'
#' Finds the steady state of a model variant with constant forcings (the
#' forcings at `times`), by rootSolve's `steady.1D` with the compiled
#' derivative routine and the sparse solver `stodes`. Iterates are kept
#' non-negative.
#'
#' When the solver does not reach the steady state, the function stops with
#' an error that gives the precision reached, unless `check = FALSE`, in which
#' case the result is returned with `converged = FALSE` and printed as "NOT a
#' steady state".
#'
#' @param parameters a [duvrin_parameters()] set.
#' @param forcings a [duvrin_forcings()] set; a time series is evaluated at
#'   `times`.
#' @param microalgae `FALSE` for the base model (microalgal production
#'   prescribed by light), `TRUE` for dynamic microalgae.
#' @param bottom_water `"prescribed"`: the bottom-water concentrations are the
#'   forcings; `"dynamic"`: a well-mixed bottom-water box of height `bwheight`
#'   relaxes towards them.
#' @param y0 initial guess: `NULL` (the defaults of [duvrin_state()]), a
#'   `duvrin_state`, or a result of [duvrin_steady()] or [duvrin_run()] of any
#'   variant.
#' @param times the time at which the forcings are taken, days (one value;
#'   named as the output times of [duvrin_run()]; the former name `time`
#'   still works, with a message).
#' @param check logical: stop with an error when no steady state is found.
#' @param jacobian the sparsity pattern of the Jacobian given to the solver,
#'   which decides how many derivative calls a Jacobian costs, how much the
#'   sparse factorisation fills in and how well the Newton iteration
#'   converges; every choice solves the same equations. `"exact"`: the
#'   structural pattern of [duvrin_jacobian_pattern()]. `"generic"`: the 1-D
#'   pattern of `steady.1D` (the species of a layer and the neighbouring
#'   layers of a species), which misses irrigation, the box, the remote ODU
#'   oxidation and the light. `"probed"`: determined numerically by the
#'   solver at the initial guess. `NULL` (the default) takes `"exact"`,
#'   except with dynamic microalgae and no remote ODU oxidation
#'   (`oduremoterate` = 0): there it takes `"generic"`, because the light
#'   couples the light-driven rates of every layer to the chlorophyll of all
#'   layers above, a dense triangle that makes the exact pattern several
#'   times slower, and the 1-D pattern converges. With remote ODU oxidation
#'   only the exact pattern reliably converges.
#' @param ... passed to `rootSolve::steady.1D` and `stodes`, e.g. `maxiter`,
#'   `rtol`, `atol`, `ctol`, `verbose`; they replace the package's settings.
#' @return An object of class `duvrin_steady`: a list with the state `y`
#'   (named by species and layer), `outputs` (all output values, named as in
#'   the layout), `derivative` (the derivatives at `y`), `converged`,
#'   `precision` (the precision after each iteration), the `variant`, the
#'   `parameters`, the `forcings` and `time`. Read it with
#'   [duvrin_profile()], [duvrin_scalars()], [duvrin_outputs()] and
#'   [duvrin_budget()]; plot it with [plot.duvrin_steady()].
#' @examples
#' st <- duvrin_steady()
#' st
#' duvrin_penetration(st)
#' @export
duvrin_steady <- function(parameters = duvrin_parameters(),
                          forcings = duvrin_forcings(), y0 = NULL,
                          microalgae = FALSE, bottom_water = "prescribed",
                          ..., times = 0, check = TRUE, jacobian = NULL) {
  caller <- "duvrin_steady"
  settings <- list(...)
  if ("time" %in% names(settings)) {
    message("duvrin_steady: the argument 'time' is deprecated; use 'times'")
    times <- settings$time
    settings$time <- NULL
  }
  check_dots(settings, kPassedOn$steady, caller)
  time <- times
  variant <- model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  check_number(time, "times", caller)
  check_flag(check, "check", caller)
  if (is.null(jacobian)) jacobian <- default_jacobian(variant, parameters)
  check_choice(jacobian, "jacobian", kJacobians, caller)
  forcing_now <- forcing_values(forcings, time)
  check_box_height(variant, forcing_now[["bwheight"]], caller)
  y <- initial_state(y0, variant, parameters, forcings, caller)
  settings <- merge_settings(solver_settings("steady"), settings)
  settings$jacobian <- jacobian
  solution <- if (variant$box) {
    steady_with_box(variant, parameters, forcing_now, y, time, settings,
                    caller)
  } else {
    steady_sediment(variant, parameters, forcing_now, y, time, settings)
  }
  if (!solution$converged && check) {
    stop_duvrin(caller, "no steady state found for the ",
                variant_label(variant), ": ", solution$failure,
                "; try another y0, more iterations (maxiter), ",
                if (jacobian != "exact") "jacobian = \"exact\", ",
                "or duvrin_run() towards it")
  }
  evaluation <- evaluate_model(variant, parameters, forcing_now, solution$y,
                               time)
  structure(
    list(y = solution$y, outputs = evaluation$outputs,
         derivative = evaluation$derivative,
         converged = solution$converged, precision = solution$precision,
         spinup = solution$spinup, variant = variant,
         parameters = parameters, forcings = forcings, time = time),
    class = "duvrin_steady"
  )
}

# Steady state of the sediment with prescribed bottom water by the sparse
# Newton solver. When it fails from the given state, the model is first run
# for `spinup` days with the same constant forcings and the solver tried
# again from there.
steady_sediment <- function(variant, parameters, forcing_now, y, time,
                            settings) {
  spinup <- settings$spinup
  settings$spinup <- NULL
  attempt <- newton_steady(variant, parameters, forcing_now, y, time,
                           settings)
  attempt$spinup <- FALSE
  if (!attempt$converged && spinup > 0) {
    constant <- do.call(duvrin_forcings, as.list(forcing_now))
    # A spin-up that fails leaves no steady state, like a failed solve.
    run <- tryCatch(
      duvrin_run(time + c(0, spinup / 10, spinup), parameters, constant, y,
                 microalgae = variant$microalgae,
                 bottom_water = variant$bottom_water,
                 jacobian = settings$jacobian, segments = 1,
                 progress = FALSE),
      error = function(e) conditionMessage(e))
    if (is.character(run)) {
      attempt$failure <- paste0(attempt$failure, ", and the spin-up run ",
                                "towards it failed: ",
                                sub("^duvrin_run: ", "", run))
      return(attempt)
    }
    attempt <- newton_steady(variant, parameters, forcing_now,
                             run$y[nrow(run$y), ], time, settings)
    attempt$spinup <- TRUE
  }
  attempt
}

newton_steady <- function(variant, parameters, forcing_now, y, time,
                          settings) {
  pattern <- jacobian_settings("steady", variant, parameters,
                               settings$jacobian)
  settings$jacobian <- NULL
  settings <- merge_settings(pattern, settings)
  # An error inside the solver (a singular Jacobian, for instance) is a
  # failure to converge like any other, reported with the solver's message.
  stopped <- NULL
  solution <- tryCatch(withCallingHandlers(
    do.call(rootSolve::steady.1D, c(list(
      y = y, time = time, func = variant$func,
      parms = parameter_vector(parameters), nspec = variant$nspec,
      dimens = variant$dimens, names = variant$species, dllname = "DUVRIN",
      initfunc = variant$initfunc, initforc = variant$initforc,
      forcings = unname(forcing_now), nout = variant$nout,
      outnames = output_names(variant)), settings)),
    warning = function(w) {
      if (grepl("steady-state not reached", conditionMessage(w))) {
        invokeRestart("muffleWarning")
      }
    }),
    error = function(e) {
      stopped <<- conditionMessage(e)
      NULL
    })
  if (!is.null(stopped)) {
    return(list(y = stats::setNames(as.numeric(y), state_names(variant)),
                converged = FALSE, precision = NA_real_,
                failure = paste0("the solver stopped: ", stopped)))
  }
  precision <- attr(solution, "precis")
  ysteady <- as.numeric(solution$y)
  names(ysteady) <- state_names(variant)
  converged <- isTRUE(attr(solution, "steady")) && all(is.finite(ysteady))
  list(y = ysteady, converged = converged, precision = precision,
       failure = paste0("after ", length(precision),
                        " iterations the precision is ",
                        format(utils::tail(precision, 1), digits = 3),
                        " (needed ", format(settings$ctol), ")"))
}

# Steady state with a bottom-water box. The box solids settle at the rate
# they are deposited, so the sediment receives the deposition; the box
# solutes satisfy (bw - box) * bwexchrate = flux / bwheight. The sediment is
# therefore the steady state of the prescribed variant with the box
# concentrations as bottom water, and those follow by fixed-point iteration
# on the surface fluxes. The box value of adsorbed P, EPS and PSII are never
# read and stay 0.
steady_with_box <- function(variant, parameters, forcing_now, y, time,
                            settings, caller) {
  p <- parameters
  if (!(p$bwexchrate > 0)) {
    stop_duvrin(caller, "a steady state with dynamic bottom water needs ",
                "'bwexchrate' > 0; got ", format(p$bwexchrate))
  }
  for (name in c("detsettle", "fepsettle", "capsettle",
                 if (variant$microalgae) "mpbsettle")) {
    if (!(p[[name]] > 0)) {
      stop_duvrin(caller, "a steady state with dynamic bottom water needs ",
                  "'", name, "' > 0; got ", format(p[[name]]))
    }
  }
  sediment <- model_variant(variant$microalgae, "prescribed", caller)
  solutes <- c(o2 = "o2bw", no3 = "no3bw", no2 = "no2bw", nh3 = "nh3bw",
               odu = "odubw", po4 = "po4bw", dic = "dicbw")
  fluxes <- c(o2 = "o2flux", no3 = "no3flux", no2 = "no2flux",
              nh3 = "nh3flux", odu = "oduflux", po4 = "po4flux",
              dic = "dicflux")
  h <- forcing_now[["bwheight"]]
  boxes <- vapply(names(solutes), function(s) {
    y[state_positions(variant, s)$box]
  }, 0)
  ysed <- y[unlist(lapply(sediment$species, function(s) {
    state_positions(variant, s)$layers
  }))]
  precision <- numeric(0)
  for (iteration in seq_len(50)) {
    bottom <- forcing_now
    bottom[solutes] <- boxes
    attempt <- steady_sediment(sediment, parameters, bottom, ysed, time,
                               settings)
    if (!attempt$converged) {
      attempt$y <- box_state(variant, sediment, attempt$y, boxes,
                             parameters, forcing_now)
      attempt$failure <- paste("the sediment below the box:",
                               attempt$failure)
      return(attempt)
    }
    ysed <- attempt$y
    outputs <- evaluate_model(sediment, parameters, bottom, ysed,
                              time)$outputs
    updated <- forcing_now[solutes] -
      outputs[fluxes] / (h * p$bwexchrate)
    step <- max(abs(updated - boxes) / pmax(abs(updated), 1))
    precision <- c(precision, step)
    boxes <- stats::setNames(as.numeric(updated), names(solutes))
    if (step < 1e-12) break
  }
  full <- box_state(variant, sediment, ysed, boxes, parameters, forcing_now)
  derivative <- evaluate_model(variant, parameters, forcing_now, full,
                               time)$derivative
  residual <- mean(abs(derivative))
  list(y = full, converged = utils::tail(precision, 1) < 1e-9 &&
         residual < 1e-6,
       precision = c(precision, residual), spinup = attempt$spinup,
       failure = paste0("the box iteration stopped at a relative change of ",
                        format(utils::tail(precision, 1), digits = 3),
                        " with a mean residual of ",
                        format(residual, digits = 3)))
}

# The state of a box variant from the sediment state of its prescribed
# variant and the box solutes; the box solids are those that settle at the
# rate of deposition, and the box value of adsorbed P stays 0.
box_state <- function(variant, sediment, ysed, boxes, parameters,
                      forcing_now) {
  full <- numeric(variant$neq)
  for (s in sediment$species) {
    full[state_positions(variant, s)$layers] <-
      ysed[state_positions(sediment, s)$layers]
  }
  settled <- default_box_values(parameters, do.call(duvrin_forcings,
    as.list(forcing_now)))
  for (s in variant$species) {
    full[state_positions(variant, s)$box] <-
      if (s %in% names(boxes)) boxes[[s]] else settled[[s]]
  }
  full[state_positions(variant, "pads")$box] <- 0
  names(full) <- state_names(variant)
  full
}

# With a bottom-water box the box equations divide by its height.
check_box_height <- function(variant, bwheight, caller) {
  if (variant$box && !(bwheight > 0)) {
    stop_duvrin(caller, "dynamic bottom water needs a box height ",
                "'bwheight' > 0; got ", format(bwheight))
  }
}

# One derivative evaluation of the compiled model with the 20 forcing values
# given: derivatives and every output value, named.
evaluate_model <- function(variant, parameters, forcing_now, y, time) {
  names(y) <- state_names(variant)
  result <- deSolve::DLLfunc(
    func = variant$func, times = time, y = y,
    parms = parameter_vector(parameters), dllname = "DUVRIN",
    initfunc = variant$initfunc, nout = variant$nout,
    outnames = output_names(variant),
    forcings = lapply(unname(forcing_now), function(value) {
      cbind(time = c(time, time + 1), value = c(value, value))
    }),
    initforc = variant$initforc)
  derivative <- as.numeric(result$dy)
  names(derivative) <- state_names(variant)
  outputs <- as.numeric(result$var)
  names(outputs) <- output_names(variant)
  list(derivative = derivative, outputs = outputs)
}

#' @export
print.duvrin_steady <- function(x, ...) {
  cat("DUVRIN steady state, ", variant_label(x$variant), "\n", sep = "")
  if (!x$converged) {
    cat("NOT a steady state: the solver stopped at precision ",
        format(utils::tail(x$precision, 1), digits = 3), "\n", sep = "")
  } else {
    cat("converged in ", length(x$precision), " iterations\n", sep = "")
  }
  print_summary_table(x)
  invisible(x)
}
