# Steady states of the compiled model: by the package's Newton solver
# (R/newton.R, src/solvers) or by rootSolve's sparse solver stodes, judged by
# one criterion.

#' Steady state of the sediment
#'
#' Finds the steady state of a model variant with constant forcings (the
#' forcings at `times`): the state at which every derivative of the compiled
#' model vanishes. Iterates are kept non-negative.
#'
#' @section Convergence criterion:
#' One criterion decides `converged` for every solver and variant. The
#' derivatives and the state must both be within tolerance:
#' * the scaled residual
#'   \deqn{\max_i |f_i| / (atol + rtol |y_i|)}{max_i |f_i| / (atol + rtol |y_i|)}
#'   of the derivatives \eqn{f}{f} (state units per day) at the returned
#'   state \eqn{y}{y} must not exceed 1, with `atol` and `rtol` from `...`
#'   (defaults `r as.character(solver_settings("newton")$atol)` and
#'   `r as.character(solver_settings("newton")$rtol)`). This quantity is the
#'   `precision` of the
#'   result, of `print()` and of the error message;
#' * the scaled Newton update
#'   \deqn{\max_i |\Delta y_i| / (atol + rtol |y_i|)}{max_i |dy_i| / (atol + rtol |y_i|)}
#'   from the returned state, by a freshly estimated Newton matrix of the
#'   package's solver (also for `solver = "stodes"`), must not exceed 1: it
#'   is the result's `update`. A pool that changes by little per day but
#'   has a long time scale of its own (phosphorus buried through a deep
#'   column, say) meets the first test far from its steady value;
#' * the column inventory of carbon, nitrogen and phosphorus must change by
#'   at most 0.1 % of that element's largest budget term
#'   ([duvrin_budget()]).
#'
#' A result that fails any of them has `converged = FALSE`, and its message
#' names the test, the value reached and the species and layer where it was
#' reached.
#'
#' @section Method of the default solver (`solver = "newton"`):
#' The package's own compiled Newton solver, which calls the model's
#' derivative routine through the same protocol as deSolve and rootSolve.
#' * The Jacobian is estimated by forward differences, one derivative
#'   evaluation per group of state values whose columns share no row of the
#'   local pattern of [duvrin_jacobian_pattern()] (transport between
#'   neighbouring layers, reactions within a layer, the box's exchange with
#'   every layer): 15 groups for the base model, 24 with dynamic microalgae.
#' * The unknowns are ordered layer by layer, so that the matrix is block
#'   tridiagonal (blocks of 12 or 17 species); it is factored by block
#'   Gaussian elimination in about 0.1 ms. The bottom-water box is the border
#'   of that matrix, solved with the sediment in one Newton iteration through
#'   its Schur complement; the box rows enter as products with a vector, one
#'   directional difference each.
#' * The couplings outside the local pattern (the light, attenuated by the
#'   chlorophyll of all layers above, and the remote ODU oxidation by the O2
#'   of the whole column) differ from it by a matrix of low rank. With dynamic
#'   microalgae or `oduremoterate` > 0 the Newton step is therefore found by
#'   GMRES preconditioned with the factored matrix (at most `krylov`
#'   iterations, default 20, each one derivative evaluation). Without it the
#'   microalgal iteration from the default initial state does not converge.
#' * The step is the full Newton step, halved until the weighted residual
#'   falls; every iterate is projected onto non-negative values. Where no
#'   halving lowers it, or five iterations in a row only to a few per cent of
#'   the step (far from the steady state, as for the microalgae from the
#'   default initial state, or at a switch of the model such as the phosphate
#'   adsorption capacity, which the linearisation steps across), the
#'   iteration continues by pseudo-transient continuation: implicit Euler
#'   steps of the model's own dynamics whose time step (first `pseudo_step`
#'   = 1e-3 d) grows as the residual falls, until they are Newton steps.
#'   With dynamic microalgae the time step follows instead the change of the
#'   state (no value may change by more than three times its size, values
#'   near zero measured against a tenth of their species' largest value), as
#'   a time integrator's step follows its error: microalgae that grow by
#'   orders of magnitude towards their steady state (the intertidal flat)
#'   are followed along their growth, where a longer implicit step would
#'   turn against it. Ten Newton iterations in a row without a new lowest
#'   precision also continue along the transient.
#' * Adsorbed P switches from adsorption to desorption at its capacity
#'   `padsmax`, below which its steady state lies: the iterates are kept a
#'   relative 1e-7 below it, so that neither a step nor a difference
#'   quotient of the Jacobian crosses the switch (without that, the
#'   iteration could resolve the layers at the capacity one per
#'   iteration).
#' * Without dynamic microalgae the factored matrix is kept for the next
#'   iteration while the steps shrink the weighted residual (to 0.8 of its
#'   norm or less): such an iteration costs one derivative evaluation and
#'   one solve instead of a new Jacobian and factorisation. A kept matrix
#'   whose step is refused at full and half length, or that has served 20
#'   iterations, is estimated anew.
#' * The work storage (pattern, groups, matrix) is set up once per variant
#'   and session.
#'
#' `solver = "stodes"` uses rootSolve's `steady.1D` with the sparse solver
#' `stodes` and the Jacobian pattern chosen by `jacobian`, with the box
#' solved together with the sediment.
#'
#' @section Spin-up:
#' With the box, when the solver does not converge from `y0`, it is started
#' again from the steady state of the sediment under the prescribed bottom
#' water. When the solver does not converge, the model is run for `spinup`
#' days (default 3650, set `spinup = 0` to disable) with the same constant
#' forcings by [duvrin_run()], and the solver is tried again from the end of
#' that run. The result's `spinup` gives the days run (0 when none was
#' needed), and `print()` shows it.
#'
#' When no steady state is found, the function stops with an error that gives
#' the precision reached, unless `check = FALSE`, in which case the result is
#' returned with `converged = FALSE` and printed as "NOT a steady state".
#'
#' @param parameters a [duvrin_parameters()] set.
#' @param forcings a [duvrin_forcings()] set; a time series is evaluated at
#'   `times`.
#' @param microalgae `FALSE` for the base model (microalgal production
#'   prescribed by light), `TRUE` for dynamic microalgae.
#' @param bottom_water `"prescribed"`: the bottom-water concentrations are the
#'   forcings; `"dynamic"`: a well-mixed bottom-water box of height `bwheight`
#'   relaxes towards them.
#' @param y0 initial guess: `NULL` (the defaults of [duvrin_state()]; with
#'   dynamic microalgae, the steady state of the base model for the same
#'   inputs with the default microalgal profiles, from which the iteration
#'   converges where it does not from the defaults), a `duvrin_state`, or a
#'   result of [duvrin_steady()] or [duvrin_run()] of any variant.
#' @param times the time at which the forcings are taken, days (one value;
#'   named as the output times of [duvrin_run()]; the former name `time`
#'   still works, with a message).
#' @param check logical: stop with an error when no steady state is found.
#' @param solver `"newton"` (the default): the package's compiled Newton
#'   solver described above; `"stodes"`: rootSolve's sparse solver.
#' @param jacobian for `solver = "stodes"`, the sparsity pattern of the
#'   Jacobian given to it, which decides how many derivative calls a Jacobian
#'   costs, how much the sparse factorisation fills in and how well the
#'   Newton iteration converges; every choice solves the same equations.
#'   `"exact"`: the structural pattern of [duvrin_jacobian_pattern()].
#'   `"generic"`: the 1-D pattern of `steady.1D` (the species of a layer and
#'   the neighbouring layers of a species), which misses irrigation, the box,
#'   the remote ODU oxidation and the light. `"probed"`: determined
#'   numerically by the solver at the initial guess. `"reduced"`: the
#'   exact pattern without the light's dependence on the chlorophyll above
#'   and the box solutes' dependence on the deeper layers (see
#'   [duvrin_run()]). `NULL` (the default)
#'   takes `"exact"`, except with dynamic microalgae and no remote ODU
#'   oxidation (`oduremoterate` = 0): there it takes `"generic"` (`"probed"`
#'   with the bottom-water box), because the light makes the exact pattern a
#'   dense triangle that is several times slower to factor. The Newton solver always uses its own local pattern.
#' @param ... solver settings: `atol`, `rtol` (the convergence criterion),
#'   `maxiter` (iterations, default
#'   `r as.character(solver_settings("newton")$maxiter)`), `spinup` (days,
#'   default `r as.character(solver_settings("newton")$spinup)`), `positive`;
#'   for
#'   the Newton solver also `krylov` and `pseudo_step`; for `stodes` any
#'   further argument of `rootSolve::steady.1D` and `stodes`, e.g. `ctol`,
#'   `verbose`. Each is checked before any solve: tolerances are single
#'   numbers in `[0, 1)`, not both 0; `maxiter` and `krylov` whole numbers
#'   of at least 1; `spinup` days, not negative; `positive` and `verbose`
#'   TRUE or FALSE; `pseudo_step` positive.
#' @return An object of class `duvrin_steady`: a list with the state `y`
#'   (named by species and layer), `outputs` (all output values, named as in
#'   the layout), `derivative` (the derivatives at `y`), `converged`,
#'   `precision` (the scaled residual of the criterion before each iteration,
#'   its last value at the returned state), `update` (the scaled Newton
#'   update at the returned state; `NA` where its residual fails the
#'   criterion), `iterations` and `evaluations`
#'   (derivative calls, Newton solver) of the last solve, `spinup` (days of
#'   spin-up run), `solver`, the `variant`, the `parameters`, the `forcings`
#'   and `time`. Read it with [duvrin_profile()], [duvrin_scalars()],
#'   [duvrin_outputs()] and [duvrin_budget()]; plot it with
#'   [plot.duvrin_steady()].
#' @examples
#' st <- duvrin_steady()
#' st
#' duvrin_penetration(st)
#' @export
duvrin_steady <- function(parameters = duvrin_parameters(),
                          forcings = duvrin_forcings(), y0 = NULL,
                          microalgae = FALSE, bottom_water = "prescribed",
                          ..., times = 0, check = TRUE, solver = "newton",
                          jacobian = NULL) {
  caller <- "duvrin_steady"
  settings <- list(...)
  if ("time" %in% names(settings)) {
    message("duvrin_steady: the argument 'time' is deprecated; use 'times'")
    times <- settings$time
    settings$time <- NULL
  }
  check_dots(settings, kPassedOn$steady, caller)
  check_solver_settings(settings, caller)
  time <- times
  variant <- model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  check_number(time, "times", caller)
  check_physical(time, "times", "days", caller)
  check_series_covers(forcings, time, "the steady state takes them at",
                      caller)
  check_flag(check, "check", caller)
  check_choice(solver, "solver", kSteadySolvers, caller)
  if (is.null(jacobian)) jacobian <- default_jacobian(variant, parameters)
  check_choice(jacobian, "jacobian", kJacobians, caller)
  forcing_now <- forcing_values(forcings, time)
  check_box_height(variant, forcing_now[["bwheight"]], caller)
  if (variant$box) check_box_steady(variant, parameters, caller)
  y <- if (is.null(y0) && variant$microalgae) {
    microalgal_start(variant, parameters, forcings, time, solver, caller)
  } else {
    initial_state(y0, variant, parameters, forcings, caller)
  }
  settings <- steady_settings(solver, settings, caller)
  settings$jacobian <- jacobian
  solution <- steady_with_spinup(variant, parameters, forcing_now, y, time,
                                 settings)
  result <- structure(
    list(y = solution$y, outputs = solution$outputs,
         derivative = solution$derivative,
         converged = solution$converged, precision = solution$precision,
         update = if (is.null(solution[["update", exact = TRUE]])) {
           NA_real_
         } else {
           solution$update
         },
         iterations = solution$iterations,
         evaluations = solution$evaluations, spinup = solution$spinup,
         solver = solver, variant = variant, parameters = parameters,
         forcings = forcings, time = time),
    class = "duvrin_steady"
  )
  if (result$converged) {
    drift <- inventory_drift(result)
    if (any(drift > kInventoryDrift)) {
      result$converged <- FALSE
      element <- names(which.max(drift))
      solution$failure <- paste0(
        "the state meets the criterion (precision ",
        format(utils::tail(result$precision, 1), digits = 3), ", update ",
        format(result$update, digits = 3), "), but the ", element,
        " inventory still changes by ", format(100 * max(drift), digits = 2),
        " % of its largest budget term (needed <= ",
        format(100 * kInventoryDrift), " %), most at ",
        inventory_change_at(result, element))
    }
  }
  if (!result$converged) result$failure <- solution$failure
  if (!result$converged && check) {
    stop_duvrin(caller, "no steady state found for the ",
                variant_label(variant), ": ", solution$failure,
                "; try another y0, more iterations (maxiter), ",
                if (solver == "stodes" && jacobian != "exact") {
                  "jacobian = \"exact\", "
                },
                "or duvrin_run() towards it")
  }
  result
}

# The default start of a microalgal steady state: the base model's steady
# state for the same inputs under the default microalgal profiles, or the
# defaults where the base model has none.
microalgal_start <- function(variant, parameters, forcings, time, solver,
                             caller) {
  base <- duvrin_steady(parameters, forcings, microalgae = FALSE,
                        bottom_water = variant$bottom_water, times = time,
                        check = FALSE, solver = solver, spinup = 0)
  initial_state(if (base$converged) base, variant, parameters, forcings,
                caller)
}

# Largest share of its budget terms by which an element's column inventory
# may still change at a steady state.
kInventoryDrift <- 0.001

# The element content of each species (mol per mol of the species), for
# naming the state value that changes an element's inventory most.
element_content <- function(parameters, element) {
  p <- parameters
  switch(element,
    carbon = c(fdet = 1, sdet = 1, dic = 1, mpbc = 1, eps = 1),
    nitrogen = c(fdet = p$fdetnc, sdet = p$sdetnc, no3 = 1, no2 = 1,
                 nh3 = 1 + p$nh3adsorp, mpbn = 1),
    phosphorus = c(fdet = p$fdetpc, sdet = p$sdetpc, fep = 1, cap = 1,
                   pads = 1, po4 = 1, mpbn = p$fdetpc / p$fdetnc))
}

# The sediment state value whose derivative changes an element's column
# inventory most.
inventory_change_at <- function(x, element) {
  p <- x$parameters
  content <- element_content(p, element)
  solids <- c("fdet", "sdet", "fep", "cap", "pads", "mpbc", "mpbn", "eps")
  change <- rep(0, length(x$derivative))
  for (species in intersect(names(content), x$variant$species)) {
    layers <- state_positions(x$variant, species)$layers
    phase <- if (species %in% solids) 1 - p$porosity else p$porosity
    change[layers] <- content[[species]] * x$derivative[layers] * phase * p$dx
  }
  state_label(x$variant, which.max(abs(change)))
}

# For carbon, nitrogen and phosphorus: the rate of change of the column
# inventory relative to the element's largest budget term, from the budget
# terms of duvrin_budget() at the steady state without building its tables.
inventory_drift <- function(x) {
  one_row <- function(v) matrix(v, nrow = 1, dimnames = list(NULL, names(v)))
  # The budget terms are scalar outputs: looking names up among those alone
  # is much faster than among all of them.
  key <- paste("scalar outputs", x$variant$func)
  if (is.null(newton_cache[[key]])) {
    newton_cache[[key]] <- which(output_names(x$variant) %in%
                                   scalar_output_names(x$variant))
  }
  budgets <- element_budgets(x$variant, x$parameters,
                             forcing_table_at(x$forcings, x$time),
                             one_row(x$y), matrix(x$derivative, nrow = 1),
                             one_row(x$outputs[newton_cache[[key]]]))
  vapply(budgets, function(b) {
    terms <- abs(c(b$deposition, b$surface_exchange, b$burial,
                   b$reaction_sinks))
    if (max(terms) > 0) abs(b$change) / max(terms) else 0
  }, 0)
}

kSteadySolvers <- c("newton", "stodes")

# The package's settings of a steady-state solver with the user's settings
# from `...`; the Newton solver takes only its own.
steady_settings <- function(solver, user, caller) {
  settings <- solver_settings(solver)
  if (solver == "newton") {
    unknown <- setdiff(names(user), names(settings))
    if (length(unknown) > 0) {
      stop_duvrin(caller, "unknown setting '", unknown[1], "' of the Newton ",
                  "solver; it takes ",
                  paste(setdiff(names(settings), "forcing"), collapse = ", "),
                  " (solver = \"stodes\" takes rootSolve's settings)")
    }
  }
  merge_settings(settings, user)
}

# The steady state, and when the solver does not converge from `y`, a
# spin-up of `spinup` days with the same constant forcings and a second
# solve from its end.
steady_with_spinup <- function(variant, parameters, forcing_now, y, time,
                               settings) {
  spinup <- settings$spinup
  settings$spinup <- NULL
  attempt <- steady_solve(variant, parameters, forcing_now, y, time,
                          settings)
  attempt$spinup <- 0
  if (!attempt$converged && variant$box) {
    attempt <- steady_from_sediment(variant, parameters, forcing_now, y, time,
                                    settings, attempt)
  }
  if (attempt$converged || !(spinup > 0)) return(attempt)
  constant <- do.call(duvrin_forcings, as.list(forcing_now))
  # A spin-up that fails leaves no steady state, like a failed solve.
  run <- tryCatch(
    duvrin_run(time + c(0, spinup), parameters, constant, y,
               microalgae = variant$microalgae,
               bottom_water = variant$bottom_water, segments = 1,
               progress = FALSE),
    error = function(e) conditionMessage(e))
  if (is.character(run)) {
    attempt$failure <- paste0(attempt$failure, ", and the spin-up run ",
                              "towards it failed: ",
                              sub("^duvrin_run: ", "", run))
    return(attempt)
  }
  second <- steady_solve(variant, parameters, forcing_now,
                         run$y[nrow(run$y), ], time, settings)
  second$spinup <- spinup
  if (!second$converged) {
    second$failure <- paste0(second$failure, " (after a spin-up of ",
                             format(spinup), " days)")
  }
  second
}

# With the box, a second start: the steady state of the sediment under the
# prescribed bottom water, with the box values of y.
steady_from_sediment <- function(variant, parameters, forcing_now, y, time,
                                 settings, attempt) {
  sediment <- model_variant(variant$microalgae, "prescribed", "duvrin_steady")
  layers <- unlist(lapply(sediment$species, function(s) {
    state_positions(variant, s)$layers
  }))
  below <- steady_solve(sediment, parameters, forcing_now, y[layers], time,
                        settings)
  if (!below$converged) return(attempt)
  start <- y
  start[layers] <- below$y
  second <- steady_solve(variant, parameters, forcing_now, start, time,
                         settings)
  second$iterations <- attempt$iterations + below$iterations +
    second$iterations
  second$spinup <- 0
  if (second$converged) second else attempt
}

# One solve by the chosen solver, judged by the package's criterion at the
# state it returns.
steady_solve <- function(variant, parameters, forcing_now, y, time,
                         settings) {
  solution <- if (settings$solver == "newton") {
    newton_steady(variant, parameters, forcing_now, y, time, settings)
  } else if (variant$box) {
    stodes_box_steady(variant, parameters, forcing_now, y, time, settings)
  } else {
    stodes_steady(variant, parameters, forcing_now, y, time, settings)
  }
  evaluation <- solution[["evaluation", exact = TRUE]]
  if (is.null(evaluation)) {
    evaluation <- evaluate_model(variant, parameters, forcing_now, solution$y,
                                 time)
  }
  solution[["evaluation"]] <- NULL
  scaled <- scaled_residuals(evaluation$derivative, solution$y, settings$atol,
                             settings$rtol)
  precision <- max(scaled)
  solution$precision <- c(solution$precision, precision)
  if (is.null(solution[["update", exact = TRUE]]) && isTRUE(precision <= 1)) {
    state <- newton_update(variant, parameters, forcing_now, solution$y, time,
                           settings)
    solution$update <- state$update
    solution$update_at <- state$update_at
  }
  update <- solution[["update", exact = TRUE]]
  solution$converged <- isTRUE(precision <= 1) && isTRUE(update <= 1)
  if (is.null(solution$failure) && !isTRUE(precision <= 1)) {
    solution$failure <- paste0(
      "after ", solution$iterations, " iterations the precision ",
      "max|f| / (atol + rtol |y|) is ", format(precision, digits = 3),
      " (needed <= 1), largest at ",
      state_label(variant, which.max(replace(scaled, is.na(scaled), Inf))),
      if (!is.null(solution$reason)) paste0("; ", solution$reason))
  } else if (is.null(solution$failure) && !solution$converged) {
    solution$failure <- paste0(
      "the derivatives meet the criterion (precision ",
      format(precision, digits = 3), "), but the Newton update from the ",
      "state is ", format(update, digits = 3), " times its tolerance ",
      "atol + rtol |y| (needed <= 1), largest at ",
      state_label(variant, solution$update_at),
      if (!is.null(solution$reason)) paste0("; ", solution$reason))
  }
  c(solution, evaluation)
}

# The scaled Newton update max_i |dy_i| / (atol + rtol |y_i|) from a state
# whose derivatives meet the criterion, by the Newton solver's own matrix,
# and the position of its largest element.
newton_update <- function(variant, parameters, forcing_now, y, time,
                          settings) {
  newton <- solver_settings("newton")
  newton[c("atol", "rtol")] <- settings[c("atol", "rtol")]
  newton$maxiter <- 0
  newton_solve(variant, parameters, forcing_now, y, time, newton)
}

# A state value by species and layer, as failure messages name it.
state_label <- function(variant, position) {
  name <- state_names(variant)[position]
  species <- sub("\\[.*", "", name)
  layer <- as.integer(sub(".*\\[([0-9]+)\\]", "\\1", name))
  if (layer == 0) {
    paste(species, "in the bottom-water box")
  } else {
    paste0(species, " in layer ", layer)
  }
}

newton_steady <- function(variant, parameters, forcing_now, y, time,
                          settings) {
  result <- newton_solve(variant, parameters, forcing_now, y, time, settings)
  # The criterion is evaluated again at the returned state by the caller.
  list(y = result$y, precision = result$precision[-length(result$precision)],
       iterations = result$iterations, evaluations = result$evaluations,
       update = result$update, update_at = result$update_at,
       reason = if (!result$converged) result$reason,
       evaluation = list(derivative = result$derivative,
                         outputs = result$outputs))
}

stodes_steady <- function(variant, parameters, forcing_now, y, time,
                          settings) {
  pattern <- jacobian_settings("steady", variant, parameters,
                               settings$jacobian)
  settings$jacobian <- NULL
  settings$solver <- NULL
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
                precision = numeric(0), iterations = 0L,
                evaluations = NA_real_,
                failure = paste0("the solver stopped: ", stopped)))
  }
  ysteady <- as.numeric(solution$y)
  names(ysteady) <- state_names(variant)
  ysteady[!is.finite(ysteady)] <- NA_real_
  list(y = ysteady, precision = numeric(0),
       iterations = length(attr(solution, "precis")),
       evaluations = NA_real_)
}

# With stodes, the box values that no equation changes (adsorbed P, EPS, PSII)
# make the Jacobian of the box variant singular. The sediment is therefore
# solved as the prescribed variant with the box solutes as bottom water, and
# those follow by fixed-point iteration on the surface fluxes: in the steady
# box (bw - box) * bwexchrate = flux / bwheight, and the box solids settle at
# the rate they are deposited.
stodes_box_steady <- function(variant, parameters, forcing_now, y, time,
                              settings) {
  sediment <- model_variant(variant$microalgae, "prescribed",
                            "duvrin_steady")
  solutes <- c(o2 = "o2bw", no3 = "no3bw", no2 = "no2bw", nh3 = "nh3bw",
               odu = "odubw", po4 = "po4bw", dic = "dicbw")
  fluxes <- c(o2 = "o2flux", no3 = "no3flux", no2 = "no2flux",
              nh3 = "nh3flux", odu = "oduflux", po4 = "po4flux",
              dic = "dicflux")
  scale <- forcing_now[["bwheight"]] * parameters$bwexchrate
  layers <- unlist(lapply(sediment$species, function(s) {
    state_positions(variant, s)$layers
  }))
  full <- y
  iterations <- 0L
  for (pass in seq_len(50)) {
    boxes <- vapply(names(solutes), function(s) {
      full[state_positions(variant, s)$box]
    }, 0)
    bottom <- forcing_now
    bottom[solutes] <- boxes
    attempt <- stodes_steady(sediment, parameters, bottom, full[layers],
                             time, settings)
    iterations <- iterations + attempt$iterations
    if (!is.null(attempt$failure) || anyNA(attempt$y)) break
    full[layers] <- attempt$y
    outputs <- evaluate_model(sediment, parameters, bottom, attempt$y,
                              time)$outputs
    updated <- forcing_now[solutes] - outputs[fluxes] / scale
    for (s in names(solutes)) {
      full[state_positions(variant, s)$box] <- updated[[solutes[[s]]]]
    }
    change <- max(abs(updated - boxes) / pmax(abs(updated), 1))
    if (change < 1e-12) break
  }
  full <- settled_box(variant, full, parameters, forcing_now)
  list(y = stats::setNames(full, state_names(variant)),
       precision = numeric(0), iterations = iterations,
       evaluations = NA_real_, failure = attempt$failure)
}

# The box solids at the values at which settling balances deposition.
settled_box <- function(variant, y, parameters, forcing_now) {
  p <- parameters
  f <- forcing_now
  fast <- f[["pfast"]] * f[["cflux"]]
  settled <- c(fdet = fast / p$detsettle,
               sdet = (f[["cflux"]] - fast) / p$detsettle,
               fep = f[["fepflux"]] / p$fepsettle,
               cap = f[["capflux"]] / p$capsettle, pads = 0,
               mpbc = p$mpbcflux / p$mpbsettle,
               mpbn = p$mpbcflux * p$fdetnc / p$mpbsettle,
               chl = p$mpbcflux * p$fdetnc / p$mpbsettle, eps = 0,
               psiiin = 0)
  for (s in intersect(names(settled), variant$species)) {
    y[state_positions(variant, s)$box] <- settled[[s]]
  }
  y
}

# A steady state with a bottom-water box exists only where the box relaxes
# to the bottom water and the solids settle out of it.
check_box_steady <- function(variant, parameters, caller) {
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
  spinup <- if (isTRUE(x$spinup > 0)) {
    paste0(" after a spin-up of ", format(x$spinup), " days")
  } else {
    ""
  }
  precision <- format(utils::tail(x$precision, 1), digits = 3)
  if (!x$converged) {
    cat("NOT a steady state: ", x$failure, spinup, "\n", sep = "")
  } else {
    cat("converged in ", x$iterations, " iterations", spinup,
        " (precision ", precision, ", update ",
        format(x$update, digits = 3), ", solver ", x$solver, ")\n",
        sep = "")
  }
  print_summary_table(x)
  invisible(x)
}

# The convergence criterion: max_i |f_i| / (atol + rtol |y_i|), and its
# terms.
scaled_residuals <- function(derivative, y, atol, rtol) {
  abs(derivative) / (atol + rtol * abs(y))
}

scaled_residual <- function(derivative, y, atol, rtol) {
  max(scaled_residuals(derivative, y, atol, rtol))
}
