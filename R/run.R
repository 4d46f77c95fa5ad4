# Dynamic runs with deSolve's sparse stiff solver and the compiled derivative
# routines.

#' Dynamic run
#'
#' Integrates a model variant over `times` with time-varying forcings, by
#' deSolve's sparse stiff solver `lsodes` with the compiled derivative
#' routine.
#'
#' With `segments` > 1 the run is split into that many consecutive pieces of
#' about equal length, each started from the end of the previous one; with
#' `progress = TRUE` a line is printed after each piece. Splitting restarts
#' the solver and so changes the results within the solver's tolerance.
#'
#' @param times output times, days, increasing; the run starts at the first.
#' @param parameters a [duvrin_parameters()] set.
#' @param forcings a [duvrin_forcings()] set; a time series must cover
#'   `times`.
#' @param y0 the initial state: a `duvrin_state`, a result of
#'   [duvrin_steady()] or [duvrin_run()] of any variant (its last state,
#'   converted with [duvrin_state()] when the variant differs), or a numeric
#'   vector of the variant's length.
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @param segments number of pieces the run is split into.
#' @param progress logical: print a line after each piece.
#' @param jacobian the sparsity pattern of the Jacobian given to the solver,
#'   as in [duvrin_steady()]: `"exact"`, `"generic"` (the 1-D pattern of
#'   `ode.1D`), `"probed"` (determined by `lsodes` at the first Jacobian) or
#'   `NULL`, which takes `"exact"` except with dynamic microalgae and no
#'   remote ODU oxidation, where it takes `"generic"`.
#' @param ... passed to `deSolve::lsodes`, e.g. `rtol`, `atol`, `maxsteps`,
#'   `hmax`; they replace the package's settings.
#' @return An object of class `duvrin_run`: a list with `times`, `y` (a
#'   times x states matrix named by species and layer), `outputs` (a times x
#'   outputs matrix named as in the layout), `deSolve` (the same as a deSolve
#'   object, for deSolve's `subset()`, `image()` and `plot.1D()`), the
#'   `variant`, `parameters`, `forcings` and the solver's `diagnostics`.
#' @examples
#' st <- duvrin_steady()
#' days <- seq(0, 30, by = 1)
#' f <- duvrin_forcings(series = data.frame(time = days,
#'                                          cflux = 800 + 10 * days))
#' run <- duvrin_run(days, duvrin_parameters(), f, st)
#' tail(duvrin_scalars(run)[, c("time", "o2flux", "cflux")])
#' @export
duvrin_run <- function(times, parameters = duvrin_parameters(),
                       forcings = duvrin_forcings(), y0 = NULL,
                       microalgae = FALSE, bottom_water = "prescribed", ...,
                       segments = 1, progress = FALSE, jacobian = NULL) {
  caller <- "duvrin_run"
  check_dots(list(...), kPassedOn$run, caller)
  variant <- model_variant(microalgae, bottom_water, caller)
  check_times(times, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  check_number(segments, "segments", caller)
  if (segments < 1 || segments != round(segments)) {
    stop_duvrin(caller, "'segments' must be a whole number >= 1; got ",
                format(segments))
  }
  check_flag(progress, "progress", caller)
  if (is.null(jacobian)) jacobian <- default_jacobian(variant, parameters)
  check_choice(jacobian, "jacobian", kJacobians, caller)
  forcing_list <- forcing_matrices(forcings, times, caller)
  heights <- if ("bwheight" %in% varying_forcings(forcings)) {
    forcings$series$bwheight
  } else {
    forcings$constant[["bwheight"]]
  }
  check_box_height(variant, min(heights), caller)
  y <- initial_state(y0, variant, parameters, forcings, caller)
  settings <- merge_settings(
    jacobian_settings("run", variant, parameters, jacobian),
    merge_settings(solver_settings("run"), list(...)))
  solver <- if (jacobian == "generic") deSolve::ode.1D else deSolve::lsodes
  pieces <- split_times(times, segments)
  parts <- vector("list", length(pieces))
  diagnostics <- vector("list", length(pieces))
  for (k in seq_along(pieces)) {
    piece <- pieces[[k]]
    out <- do.call(solver, c(list(
      y = y, times = piece, func = variant$func,
      parms = parameter_vector(parameters), dllname = "DUVRIN",
      initfunc = variant$initfunc, initforc = variant$initforc,
      forcings = forcing_list, nout = variant$nout,
      outnames = output_names(variant)), settings))
    reached <- out[nrow(out), 1]
    if (nrow(out) < length(piece) || attr(out, "istate")[1] < 0 ||
        !all(is.finite(out[nrow(out), ]))) {
      stop_duvrin(caller, "the solver failed at time ", format(reached),
                  " of ", format(max(times)), " (return code ",
                  attr(out, "istate")[1], "); see deSolve's messages above")
    }
    diagnostics[[k]] <- list(
      times = range(piece), steps = attr(out, "istate")[2],
      evaluations = attr(out, "istate")[3],
      jacobians = attr(out, "istate")[14], nonzero = attr(out, "istate")[17])
    parts[[k]] <- if (k == 1) out else out[-1, , drop = FALSE]
    y <- out[nrow(out), 1 + seq_len(variant$neq)]
    if (progress) {
      message(sprintf("duvrin_run: %s: day %g of %g (%d%%)",
                      variant$func, max(piece), max(times),
                      round(100 * (max(piece) - min(times)) /
                              (max(times) - min(times)))))
    }
  }
  combined <- do.call(rbind, parts)
  ynames <- state_names(variant)
  onames <- output_names(variant)
  solution <- combined[, 1 + seq_len(variant$neq), drop = FALSE]
  colnames(solution) <- ynames
  outputs <- combined[, 1 + variant$neq + seq_len(variant$nout),
                      drop = FALSE]
  colnames(outputs) <- onames
  desolve <- as_desolve(combined, out, variant)
  structure(
    list(times = combined[, 1], y = solution, outputs = outputs,
         deSolve = desolve, variant = variant, parameters = parameters,
         forcings = forcings, diagnostics = diagnostics),
    class = "duvrin_run"
  )
}

check_times <- function(times, caller) {
  if (!is.numeric(times) || length(times) < 2) {
    stop_duvrin(caller, "'times' must hold at least two numbers; got ",
                describe_value(times))
  }
  check_vector(times, "times", length(times), caller)
  if (times[1] < 0) {
    stop_duvrin(caller, "'times' must not be negative; got ", format(times[1]),
                " at position 1")
  }
  steps <- diff(times)
  if (any(steps <= 0)) {
    stop_duvrin(caller, "'times' must increase; it does not after position ",
                which(steps <= 0)[1])
  }
  invisible(times)
}

# Splits the output times into consecutive pieces that share their end
# points.
split_times <- function(times, segments) {
  n <- length(times)
  segments <- min(segments, n - 1)
  ends <- unique(round(seq(1, n, length.out = segments + 1)))
  lapply(seq_len(length(ends) - 1), function(k) times[ends[k]:ends[k + 1]])
}

# The combined matrix as a deSolve object of a 1-D model, so that deSolve's
# subset(), image() and plot.1D() find every species and output profile.
as_desolve <- function(combined, last, variant) {
  keep <- c("lengthvar", "type")
  for (name in keep) attr(combined, name) <- attr(last, name)
  attr(combined, "istate") <- attr(last, "istate")
  attr(combined, "rstate") <- attr(last, "rstate")
  attr(combined, "dimens") <- variant$dimens
  attr(combined, "nspec") <- variant$nspec
  attr(combined, "ynames") <- variant$species
  class(combined) <- c("deSolve", "matrix")
  combined
}

#' @export
print.duvrin_run <- function(x, ...) {
  cat("DUVRIN run, ", variant_label(x$variant), ", days ",
      format(min(x$times)), " to ", format(max(x$times)), " (",
      length(x$times), " output times)\n", sep = "")
  steps <- sum(vapply(x$diagnostics, function(d) d$steps, 0))
  jacobians <- sum(vapply(x$diagnostics, function(d) d$jacobians, 0))
  cat("solver: ", steps, " steps, ", jacobians, " Jacobians\n", sep = "")
  cat("at the last time:\n")
  print_summary_table(x)
  invisible(x)
}
