# Dynamic runs with deSolve's sparse stiff solver and the compiled derivative
# routines.

#' Dynamic run
#'
#' Integrates a model variant over `times` with time-varying forcings, by
#' deSolve's sparse stiff solver `lsodes` with the compiled derivative
#' routine.
#'
#' A run that reaches its last output time with finite states is a success,
#' whatever values the outputs take: ratio outputs such as `fracoxic` are
#' `NaN` where their denominator is 0 (no mineralisation, e.g. with `cflux` =
#' 0), as the model computes them.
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
#' @param outputs `NULL` (the default) to keep every output, or the names of
#'   the outputs to keep (scalars such as `"o2flux"` or profiles such as
#'   `"tocprof"`, as in [duvrin_outputs()]): deSolve then stores only those
#'   (the model still computes all of them), which saves memory and time in
#'   long runs of the microalgal model.
#' @param ... passed to `deSolve::lsodes`, e.g. `rtol`, `atol`, `maxsteps`,
#'   `hmax`; they replace the package's settings. The step size is not
#'   capped by the output spacing (`hmax = Inf`) unless `hmax` is given: give
#'   it when the forcings change faster than the output times are spaced.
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
                       segments = 1, progress = FALSE, jacobian = NULL,
                       outputs = NULL) {
  caller <- "duvrin_run"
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
  kept <- kept_output_columns(variant, outputs, caller)
  settings <- merge_settings(
    jacobian_settings("run", variant, parameters, jacobian),
    merge_settings(solver_settings("run"), list(...)))
  solver <- if (jacobian == "generic") deSolve::ode.1D else deSolve::lsodes
  pieces <- split_times(times, segments)
  parts <- vector("list", length(pieces))
  diagnostics <- vector("list", length(pieces))
  host <- run_host(variant, kept)
  for (k in seq_along(pieces)) {
    piece <- pieces[[k]]
    out <- do.call(solver, c(list(
      y = y, times = piece, parms = parameter_vector(parameters),
      forcings = forcing_list), host,
      settings[names(settings) != "work_key"]))
    reached <- out[nrow(out), 1]
    # A run that reaches its last time with finite states is a success:
    # outputs may be NaN where the model divides 0 by 0.
    if (nrow(out) < length(piece) || reached != piece[length(piece)] ||
        !all(is.finite(out[nrow(out), 1 + seq_len(variant$neq)]))) {
      stop_duvrin(caller, "the solver failed at time ", format(reached),
                  " of ", format(max(times)), " (return code ",
                  attr(out, "istate")[1], "); see deSolve's messages above")
    }
    diagnostics[[k]] <- list(
      times = range(piece), steps = attr(out, "istate")[2],
      evaluations = attr(out, "istate")[3],
      jacobians = attr(out, "istate")[14], nonzero = attr(out, "istate")[17])
    remember_work_length(settings, attr(out, "istate")[8])
    last <- out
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
  if (!is.null(kept)) onames <- onames[kept]
  solution <- combined[, 1 + seq_len(variant$neq), drop = FALSE]
  colnames(solution) <- ynames
  outputs <- combined[, 1 + variant$neq + seq_along(onames), drop = FALSE]
  colnames(outputs) <- onames
  desolve <- as_desolve(combined, last, variant, onames)
  structure(
    list(times = combined[, 1], y = solution, outputs = outputs,
         deSolve = desolve, variant = variant, parameters = parameters,
         forcings = forcings, diagnostics = diagnostics),
    class = "duvrin_run"
  )
}

# The routines deSolve calls: the model's own, or with `outputs =` the
# package's adapter that hands deSolve only the outputs kept.
run_host <- function(variant, kept) {
  if (is.null(kept)) {
    return(list(func = variant$func, dllname = "DUVRIN",
                initfunc = variant$initfunc, initforc = variant$initforc,
                nout = variant$nout, outnames = output_names(variant)))
  }
  symbol <- function(name) {
    getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
  }
  .Call("duvrin_keep_outputs", symbol(variant$func),
        symbol(variant$initfunc), symbol(variant$initforc), variant$nout,
        kept - 1L, PACKAGE = "duvrinnewton")
  list(func = "kept_model", dllname = "duvrinnewton",
       initfunc = "kept_init", initforc = "kept_initforc",
       nout = length(kept), outnames = output_names(variant)[kept])
}

# Positions among the outputs of those the user asked for (NULL: all).
kept_output_columns <- function(variant, outputs, caller) {
  if (is.null(outputs)) return(NULL)
  names <- output_names(variant)
  if (!is.character(outputs) || length(outputs) == 0) {
    stop_duvrin(caller, "'outputs' must be NULL or names of outputs; got ",
                describe_value(outputs))
  }
  unknown <- setdiff(outputs, names)
  if (length(unknown) > 0) {
    stop_duvrin(caller, "unknown output '", unknown[1], "' in 'outputs'",
                nearest_name_hint(unknown[1], unique(names)))
  }
  which(names %in% outputs)
}

nearest_name_hint <- function(name, candidates) {
  distance <- utils::adist(name, candidates)
  if (min(distance) > 3) return("")
  paste0("; did you mean '", candidates[which.min(distance)], "'?")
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
as_desolve <- function(combined, last, variant, onames) {
  lengths <- table(factor(onames, levels = unique(onames)))
  attr(combined, "lengthvar") <- c(variant$neq, as.vector(lengths))
  names(attr(combined, "lengthvar")) <- c("", names(lengths))
  attr(combined, "type") <- attr(last, "type")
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
