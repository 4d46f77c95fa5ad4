# Dynamic runs with deSolve's sparse stiff solver and the compiled derivative
# routines.

# Positions of the counts in deSolve's istate of lsodes.
istate_counts <- c(steps = 2L, evaluations = 3L, jacobians = 14L, nonzero = 17L)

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
#' A run is integrated in consecutive pieces, each started from the end of
#' the previous one: by default pieces of at most a year (365 days), so that
#' a run of up to a year is one piece; with `segments` that many pieces of
#' about equal length, split at output times. Each piece restarts the solver,
#' which changes the results within the solver's tolerance, and the same
#' pieces are used whether progress is shown or not.
#'
#' Unless `progress = FALSE`, a run that takes longer than a few seconds
#' prints a line every few seconds with the model, the day the solver has
#' reached and an estimate of the time left, and a last line with the time
#' taken.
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
#' @param segments `NULL` (pieces of at most a year) or the number of
#'   pieces the run is split into.
#' @param progress logical: report the progress of long runs; or a
#'   function, called with the day reached at the end of every piece (and
#'   nothing printed).
#' @param jacobian the sparsity pattern of the Jacobian given to the solver,
#'   as in [duvrin_steady()]: `"exact"`, `"generic"` (the 1-D pattern of
#'   `ode.1D`), `"probed"` (determined by `lsodes` at the first Jacobian),
#'   `"reduced"` or `NULL`. `"reduced"` is the exact pattern without its weak
#'   long-range terms: the light of a layer depends on its own chlorophyll
#'   only, not on that of the layers above, and a box solute on the surface
#'   layer only, not on the deeper layers whose irrigation it sums (every
#'   layer's dependence on the box is kept). The solver's iteration matrix is
#'   then an approximation, which costs Newton iterations; each step still
#'   passes the error test at `rtol` and `atol`, and against a tight
#'   reference a year is as accurate as with the exact pattern. It needs
#'   far fewer derivative calls per Jacobian and its factors fill in little:
#'   a year of the microalgal model with the box and seasonal light at the
#'   default site takes about 0.14 s instead of 0.18 s probed and 0.6 s
#'   exact. `NULL` takes `"reduced"` with a bottom-water box, otherwise
#'   `"exact"`, except with dynamic microalgae and prescribed bottom water,
#'   where it takes `"generic"`; with remote ODU oxidation
#'   (`oduremoterate` > 0) it takes `"exact"`.
#' @param ... passed to `deSolve::lsodes`, e.g. `rtol`, `atol`, `maxsteps`,
#'   `hmax`; they replace the package's settings. The step size is not
#'   capped by the output spacing (`hmax = Inf`) unless `hmax` is given: give
#'   it when the forcings change faster than the output times are spaced.
#' @param outputs `NULL` (the default) to keep every output, or the names of
#'   the outputs to keep (scalars such as `"o2flux"` or profiles such as
#'   `"tocprof"`, as in [duvrin_outputs()]); the outputs not kept are `NA` in
#'   the result. A run stores only its states and computes its outputs from
#'   them when they are read, so keeping fewer outputs no longer saves run
#'   time or memory.
#' @return An object of class `duvrin_run`: a list with `times`, `y` (a
#'   times x states matrix named by species and layer), `outputs` (a times x
#'   outputs matrix named as in [duvrin_variables()]), `deSolve` (the
#'   sediment as a deSolve object of 100 layers per species, for deSolve's
#'   `subset()`, `image()` and `plot.1D()` with `grid =
#'   x$parameters$depthmid`; with a bottom-water box its values are the
#'   scalars `o2_box` and so on), the `variant`, `parameters`, `forcings` and
#'   the solver's `diagnostics`. Only the states are stored; `y`, `outputs`
#'   and `deSolve` are built when read, the outputs by evaluating the compiled
#'   model at the stored states (the values deSolve would have stored, bit
#'   for bit). [summary()] and
#'   [as.data.frame()] give the scalar outputs over time.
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
                       segments = NULL, progress = TRUE, jacobian = NULL,
                       outputs = NULL) {
  caller <- "duvrin_run"
  check_dots(list(...), kPassedOn$run, caller)
  variant <- model_variant(microalgae, bottom_water, caller)
  check_times(times, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  if (!is.null(segments)) {
    check_number(segments, "segments", caller)
    if (segments < 1 || segments != round(segments)) {
      stop_duvrin(caller, "'segments' must be a whole number >= 1; got ",
                  format(segments))
    }
  }
  if (!is.function(progress)) check_flag(progress, "progress", caller)
  if (is.null(jacobian)) {
    jacobian <- default_jacobian(variant, parameters, "run")
  }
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
  solve_times <- if (is.null(segments)) with_year_breaks(times) else times
  pieces <- if (is.null(segments)) {
    split_at(solve_times, c(times[1], year_breaks(times), max(times)))
  } else {
    split_times(times, segments)
  }
  reporter <- if (is.function(progress)) {
    progress
  } else {
    run_progress(progress, variant, times)
  }
  parts <- vector("list", length(pieces))
  diagnostics <- vector("list", length(pieces))
  host <- run_host(variant)
  watched <- !is.function(progress) && progress
  if (watched) on.exit(watch_progress(NULL), add = TRUE)
  for (k in seq_along(pieces)) {
    piece <- pieces[[k]]
    if (watched) {
      # The solver's time can pass the end of the piece before it
      # interpolates back to the output time.
      end <- max(piece)
      watch_progress(function(day) reporter(min(day, end)))
    }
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
    istate <- attr(out, "istate")
    diagnostics[[k]] <- c(list(times = range(piece)),
                          lapply(istate_counts, function(i) istate[[i]]))
    remember_work_length(settings, istate[[8]])
    parts[[k]] <- if (k == 1) out else out[-1, , drop = FALSE]
    y <- out[nrow(out), 1 + seq_len(variant$neq)]
    reporter(max(piece))
  }
  combined <- do.call(rbind, parts)
  combined <- combined[solve_times %in% times, , drop = FALSE]
  values <- combined[, -1, drop = FALSE]
  colnames(values) <- state_names(variant)
  structure(
    list(times = combined[, 1], values = pack_columns(values), kept = kept,
    solver = list(istate = attr(out, "istate"),
                  rstate = attr(out, "rstate"), type = attr(out, "type")),
    variant = variant, parameters = parameters, forcings = forcings,
    diagnostics = diagnostics),
    class = "duvrin_run"
  )
}

# Progress of a run: a line when at least kProgressSeconds have passed since
# the start or the previous line, with the day reached and the time left at
# the speed so far, and a last line when any was printed. During a piece the
# solver's time is looked at every kProgressPoll seconds.
kProgressSeconds <- 5
kProgressPoll <- 1

watch_progress <- function(reporter, poll = kProgressPoll) {
  newton_call("duvrin_watch_progress", reporter, poll)
}

run_progress <- function(progress, variant, times,
                         every = kProgressSeconds) {
  started <- proc.time()[["elapsed"]]
  shown <- started
  printed <- FALSE
  finished <- FALSE
  model <- sub(" [(].*$", "", variant_label(variant))
  first <- min(times)
  last <- max(times)
  function(day) {
    if (!progress) return(invisible())
    now <- proc.time()[["elapsed"]]
    if (day >= last) {
      if (printed && !finished) {
        finished <<- TRUE
        message(sprintf("duvrin_run: %s: day %g reached in %s", model, day,
                        format_seconds(now - started)))
      }
    } else if (now - shown >= every) {
      done <- (day - first) / (last - first)
      left <- if (done > 0) {
        paste("about", format_seconds((now - started) * (1 - done) / done))
      } else {
        "an unknown time"
      }
      message(sprintf("duvrin_run: %s: day %s of %g (%d%%), %s so far, %s left",
                      model,
                      format(round(day, if (last - first > 10) 0 else 1)),
                      last, floor(100 * done), format_seconds(now - started),
                      left))
      shown <<- now
      printed <<- TRUE
    }
    invisible()
  }
}

format_seconds <- function(seconds) {
  if (seconds < 90) return(sprintf("%.0f s", seconds))
  if (seconds < 5400) return(sprintf("%.0f min", seconds / 60))
  sprintf("%.1f h", seconds / 3600)
}

# Output times with the ends of whole years of run inserted, at which a run
# is split into pieces of at most a year.
year_breaks <- function(times) {
  ends <- seq(times[1], max(times), by = 365)[-1]
  ends[ends < max(times)]
}

with_year_breaks <- function(times) {
  sort(unique(c(times, year_breaks(times))))
}

# Consecutive pieces of the solver's times that share the given end points.
split_at <- function(times, ends) {
  at <- unique(match(ends, times))
  lapply(seq_len(length(at) - 1), function(k) times[at[k]:at[k + 1]])
}

# The routines deSolve calls: the package's adapter around the model's
# routine, which hands deSolve none of the outputs (the model still computes
# them): a run stores its states, and its outputs are computed from them when
# read.
run_host <- function(variant) {
  symbol <- function(name) {
    getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
  }
  newton_call("duvrin_keep_outputs", symbol(variant$func),
              symbol(variant$initfunc), symbol(variant$initforc),
              variant$nout, integer(0))
  list(func = "kept_model", dllname = "duvrinnewton",
       initfunc = "kept_init", initforc = "kept_initforc", nout = 0)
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
