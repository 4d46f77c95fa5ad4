# Dynamic runs of the compiled derivative routines, by the package's run
# solver (R/run-solver.R) or by deSolve's sparse stiff solver lsodes.

# Positions of the counts in deSolve's istate of lsodes.
istate_counts <- c(steps = 2L, evaluations = 3L, jacobians = 14L,
                   factorisations = 10L, error_failures = 13L,
                   newton_failures = 12L, nonzero = 17L)

# The solver's counts of a piece of a run, as run$diagnostics gives them.
kRunCounts <- c("steps", "evaluations", "jacobians", "factorisations",
                "solves", "error_failures", "newton_failures", "nonzero",
                "seconds")

# A piece's counts from what its solver counted (a list by the names of
# kRunCounts): NA for those it does not count.
run_counts <- function(counted) {
  lapply(stats::setNames(nm = kRunCounts), function(name) {
    if (is.null(counted[[name]])) NA else counted[[name]]
  })
}

# The result of a run: the states at its output times (a times x states
# matrix; `constant`: which of its columns are, when known), what it was
# run from, and the solver and its counts by piece.
run_result <- function(times, states, variant, parameters, forcings, solver,
                       diagnostics, kept = NULL, constant = NULL) {
  structure(
    list(times = as.double(times),
         values = pack_columns(states, state_names(variant), constant),
         kept = kept, solver = solver, variant = variant,
         parameters = parameters, forcings = forcings,
         diagnostics = diagnostics),
    class = "duvrin_run"
  )
}

#' Dynamic run
#'
#' Integrates a model variant over `times` with time-varying forcings, by
#' the package's own stiff solver (`solver = "bdf"`) or by deSolve's sparse
#' stiff solver `lsodes`, with the compiled derivative routine.
#'
#' The package's solver integrates with the numerical differentiation
#' formulas of orders 1 to 5 (a modification of the backward differentiation
#' formulas with larger steps for the same error) at quasi-constant step
#' size, the method of MATLAB's `ode15s` (Shampine and Reichelt 1997, The
#' MATLAB ODE suite, SIAM J. Sci. Comput. 18, 1-22). Each step solves its
#' implicit formula by a simplified Newton iteration (at most four
#' iterations, until the estimated remaining change is below two tolerances
#' in every state) with the matrix of the layer-interleaved
#' block-tridiagonal structure that [duvrin_steady()]'s solver uses:
#' transport to the neighbouring layers, reactions within a layer, each
#' layer's exchange with the bottom-water box and each box value's
#' dependence on the surface layer, estimated by grouped differences. The
#' couplings it leaves out (the light of a layer from the chlorophyll above,
#' a box solute's sum over the deeper layers) cost iterations, not accuracy.
#' The matrix is refactored when the step size has changed by more than 30 %
#' since it was factored, which it does only where the error allows a step
#' at least 1.5 times as long, or after a failed step. When the iteration
#' fails, the matrix is first refactored for the step, then estimated again,
#' and only then is the step cut; after a failure with a fresh matrix the
#' steps grow back slowly, so that they do not cycle between growth and
#' failure.
#' A step is accepted when its local error estimate, weighed by `rtol |y| +
#' atol`, is at most 1 in the root-mean-square over the states, the test of
#' deSolve's solvers; output times are reached by interpolation. No step
#' crosses a time of the forcing series: the solver stops at each (in equal
#' steps up to it), and its first step is at most the first output interval
#' and the first interval of the series, and short enough for the curvature
#' that the changing forcings give the states (from a steady state the
#' derivatives alone would allow the whole run in one step). `lsodes`, which
#' cannot stop there, integrates in parts split where the spacing of the
#' series changes more than twofold, each with its step bounded by the
#' shortest spacing of the series over it. Against runs at `rtol = atol =
#' 1e-8` with steps of at most half a day, seasonal years of the four
#' variants and of the documented sites, a one-day deposition pulse and a
#' week without bottom-water O2 stay within 50 tolerances (`atol + rtol |y|`)
#' in every state at every output time (lsodes: 350).
#' `lsodes` is used when `solver = "lsodes"`, when a `jacobian` pattern or
#' one of its own arguments (`verbose`, `tcrit`, `lrw`, `liw`, `nnz`,
#' `events`) is given, and with remote ODU oxidation (`oduremoterate` > 0),
#' whose coupling of every layer to the O2 of the whole column the
#' block-tridiagonal matrix cannot hold.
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
#'   At most 1e6 days (2700 years): a larger time is taken for seconds and
#'   refused.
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
#' @param jacobian the sparsity pattern of the Jacobian given to `lsodes`,
#'   as in [duvrin_steady()] (giving one selects `lsodes`): `"exact"`, `"generic"` (the 1-D pattern of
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
#' @param ... solver settings replacing the package's: `rtol`, `atol` (one
#'   number each with `solver = "bdf"`; defaults
#'   `r as.character(solver_settings("run")$rtol)` and
#'   `r as.character(solver_settings("run")$atol)`), `maxsteps` (default
#'   `r as.character(solver_settings("run")$maxsteps)`), `hmax`, `hmin`,
#'   `hini` (the first step, d), `maxord` (the highest order, at most 5) for
#'   either solver; `verbose`, `tcrit`, `lrw`, `liw`, `nnz`, `events` are passed to
#'   `deSolve::lsodes` and select it. The step size is not capped by the
#'   output spacing (`hmax = Inf`) unless `hmax` is given; the forcing
#'   series bound it as described above. Each is checked before the run:
#'   tolerances in `[0, 1)`, not both 0 (lsodes also takes one value per
#'   state); `maxsteps` a whole number >= 1; `hmax` positive; `hmin` and
#'   `hini` >= 0; `maxord` 1 to 5.
#' @param outputs `NULL` (the default) to keep every output, or the names of
#'   the outputs to keep (scalars such as `"o2flux"` or profiles such as
#'   `"tocprof"`, as in [duvrin_outputs()]; with the box also its values
#'   such as `"o2_box"`, which are states and always kept); the outputs not
#'   kept are `NA` in the result. A run stores only its states and computes
#'   its outputs from them when they are read, so keeping fewer outputs no
#'   longer saves run time or memory.
#' @param solver `NULL` (the default: `"bdf"` unless `lsodes` is selected as
#'   described above), `"bdf"` (the package's solver) or `"lsodes"`.
#' @return An object of class `duvrin_run`: a list with `times`, `y` (a
#'   times x states matrix named by species and layer), `outputs` (a times x
#'   outputs matrix named as in [duvrin_variables()]), `deSolve` (the
#'   sediment as a deSolve object of 100 layers per species, for deSolve's
#'   `subset()`, `image()` and `plot.1D()` with `grid =
#'   x$parameters$depthmid`; with a bottom-water box its values are the
#'   scalars `o2_box` and so on), the `variant`, `parameters`, `forcings` and
#'   the solver's `diagnostics`: a list with one element per piece of the
#'   run, each a list of `times` (the piece's first and last time, d),
#'   `steps` (accepted steps), `evaluations` (of the derivatives, those of
#'   the Jacobians included), `jacobians` (estimates of the Jacobian),
#'   `factorisations` (of the iteration matrix), `solves` (of the factored
#'   iteration matrix, one per Newton iteration), `error_failures` (steps
#'   refused by the error test), `newton_failures` (steps whose Newton
#'   iteration did not converge) and `nonzero` (elements of the Jacobian's
#'   pattern), and `seconds`, the wall time inside the derivative
#'   evaluations, the factorisations and the solves (a named vector: what the
#'   piece cannot do without at its counts; the rest is the solver's own
#'   work); with `solver = "lsodes"` `factorisations`, `solves`, the failures
#'   and `seconds` are `NA`, which lsodes does not count, and `jacobians` counts its
#'   Jacobians and factorisations together. `print()` shows their totals. Only the states are stored; `y`, `outputs`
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
                       outputs = NULL, solver = NULL) {
  caller <- "duvrin_run"
  check_dots(list(...), kPassedOn$run, caller)
  variant <- model_variant(microalgae, bottom_water, caller)
  check_solver_settings(list(...), caller, neq = variant$neq)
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
  solver <- run_solver_choice(solver, parameters, jacobian, list(...), caller)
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
  split <- run_pieces(times, segments)
  solve_times <- split$solve_times
  pieces <- split$times
  reporter <- if (is.function(progress)) {
    progress
  } else {
    run_progress(progress, variant, times)
  }
  watched <- !is.function(progress) && progress
  if (watched) on.exit(watch_progress(NULL), add = TRUE)
  integrator <- if (solver == "bdf") {
    bdf_integrator(variant, parameters, forcings, times, list(...), caller)
  } else {
    lsodes_integrator(variant, parameters, forcings, forcing_list, jacobian,
                      list(...), times, caller)
  }
  diagnostics <- vector("list", length(pieces))
  # Each piece writes its states at the output times into the run's storage
  # (0-based rows; the year ends that are not output times, -1, are left
  # out). Consecutive pieces share their end, so that each starts where the
  # previous one ended among the solver's times.
  solve_rows <- match(solve_times, times) - 1L
  solve_rows[is.na(solve_rows)] <- -1L
  first <- 1L
  for (k in seq_along(pieces)) {
    piece <- pieces[[k]]
    if (watched) {
      # The solver's time can pass the end of the piece before it
      # interpolates back to the output time.
      end <- max(piece)
      watch_progress(function(day) reporter(min(day, end)))
    }
    rows <- solve_rows[first - 1L + seq_along(piece)]
    first <- first + length(piece) - 1L
    out <- integrator$piece(y, piece, rows)
    diagnostics[[k]] <- c(list(times = range(piece)), out$counts)
    y <- out$last
    reporter(max(piece))
  }
  stored <- integrator$states()
  run_result(times, stored$values, variant, parameters, forcings,
             c(list(name = solver), out$solver), diagnostics, kept,
             stored$constant)
}

# The package's run solver, one piece at a time: `piece` integrates from
# the state y over the piece's times, writes the states at them into the
# run's storage (allocated once, at `rows`) and returns the last state and
# the solver's counts; `states` returns the storage's matrix and which of
# its columns are constant.
bdf_integrator <- function(variant, parameters, forcings, times, dots,
                           caller) {
  settings <- bdf_settings(dots)
  table <- run_forcing_table(forcings, times)
  storage <- newton_call("duvrin_run_storage", length(times), variant$neq)
  piece <- function(y, piece, rows) {
    out <- bdf_piece(variant, parameters, table, y, piece, settings, storage,
                     rows)
    if (out$status == kInterruptedStatus) raise_interrupt()
    if (out$status != 0L) {
      stop_duvrin(caller, "the solver failed at time ", format(out$reached),
                  " of ", format(max(times)), " d: ",
                  kRunStatus[out$status + 1L], " (step size ",
                  format(out$step, digits = 3), " d after ", out$steps,
                  " steps)", limiting_state(variant, out$limiting))
    }
    if (!all(is.finite(out$last))) {
      stop_duvrin(caller, "the solver failed at time ", format(out$reached),
                  " of ", format(max(times)), " d: the states are not finite")
    }
    list(last = out$last,
         counts = run_counts(out),
         solver = list())
  }
  list(piece = piece,
       states = function() newton_call("duvrin_run_storage_values", storage))
}

# The pool and layer whose correction or error estimate was the largest in
# the solver's last failed step (0-based position; -1 for none).
limiting_state <- function(variant, position) {
  if (is.null(position) || position < 0) return("")
  name <- state_names(variant)[position + 1L]
  layered <- regmatches(name, regexec("^(.*)\\[([0-9]+)\\]$", name))[[1]]
  # Position 0 of a species is its bottom-water box value.
  where <- if (length(layered) != 3) {
    name
  } else if (layered[3] == "0") {
    paste0(layered[2], " in the bottom-water box")
  } else {
    paste0(layered[2], " in layer ", layered[3])
  }
  paste0("; the step was limited by ", where)
}

# deSolve's lsodes (or ode.1D for the generic pattern), one piece at a time.
# lsodes knows nothing of the forcing series: each piece is integrated in
# parts (series_parts()), each with its step bounded by the shortest spacing
# of the series over it.
lsodes_integrator <- function(variant, parameters, forcings, forcing_list,
                              jacobian, dots, times, caller) {
  settings <- merge_settings(
    jacobian_settings("run", variant, parameters, jacobian),
    merge_settings(solver_settings("run"), dots))
  solver <- if (jacobian == "generic") deSolve::ode.1D else deSolve::lsodes
  host <- run_host(variant)
  series <- if (length(varying_forcings(forcings)) > 0) forcings$series$time
  part <- function(y, part_times, hmax) {
    part_settings <- settings[names(settings) != "work_key"]
    part_settings$hmax <- min(settings$hmax, hmax)
    out <- do.call(solver, c(list(
      y = y, times = part_times, parms = parameter_vector(parameters),
      forcings = forcing_list), host, part_settings))
    reached <- out[nrow(out), 1]
    # A run that reaches its last time with finite states is a success:
    # outputs may be NaN where the model divides 0 by 0.
    if (nrow(out) < length(part_times) ||
        reached != part_times[length(part_times)] ||
        !all(is.finite(out[nrow(out), 1 + seq_len(variant$neq)]))) {
      stop_duvrin(caller, "the solver failed at time ", format(reached),
                  " of ", format(max(times)), " (return code ",
                  attr(out, "istate")[1], "); see deSolve's messages above")
    }
    istate <- attr(out, "istate")
    remember_work_length(settings, istate[[8]])
    list(states = unname(out[, 1 + seq_len(variant$neq), drop = FALSE]),
         counts = lapply(istate_counts, function(i) istate[[i]]),
         solver = list(istate = istate, rstate = attr(out, "rstate"),
                       type = attr(out, "type")))
  }
  values <- matrix(0, length(times), variant$neq)
  run_piece <- function(y, piece, output_rows) {
    parts <- series_parts(series, piece)
    states <- matrix(0, length(piece), variant$neq)
    states[1, ] <- y
    counts <- NULL
    for (k in seq_len(nrow(parts))) {
      ends <- c(parts$from[k], parts$to[k])
      inside <- piece[piece > ends[1] & piece < ends[2]]
      part_times <- c(ends[1], inside, ends[2])
      out <- part(y, part_times, parts$hmax[k])
      rows <- match(part_times[-1], piece)
      kept <- !is.na(rows)
      states[rows[kept], ] <- out$states[-1, , drop = FALSE][kept, ,
                                                               drop = FALSE]
      y <- out$states[nrow(out$states), ]
      counts <- if (is.null(counts)) out$counts else {
        Map(function(a, b) a + b, counts, out$counts)
      }
    }
    counts$nonzero <- out$counts$nonzero
    # lsodes counts no solves and times none of its parts.
    counts <- run_counts(counts)
    written <- output_rows >= 0L
    values[output_rows[written] + 1L, ] <<- states[written, , drop = FALSE]
    list(last = states[nrow(states), ], counts = counts, solver = out$solver)
  }
  list(piece = run_piece,
       states = function() list(values = values, constant = NULL))
}

# Parts of a piece for a solver that does not stop at the forcing times:
# split at the series times where the spacing changes more than
# kSpacingChange-fold, each part with the shortest spacing of the series
# over it as its longest step (no step then crosses more than one series
# time). A data frame of from, to and hmax (Inf without a series).
kSpacingChange <- 2

series_parts <- function(series, piece) {
  from <- piece[1]
  to <- piece[length(piece)]
  if (length(series) < 2) return(data.frame(from = from, to = to, hmax = Inf))
  over <- which(series[-length(series)] < to & series[-1] > from)
  if (length(over) == 0) return(data.frame(from = from, to = to, hmax = Inf))
  spacing <- diff(series)[over]
  knots <- series[over[-1]]
  change <- pmax(spacing[-1], spacing[-length(spacing)]) /
    pmin(spacing[-1], spacing[-length(spacing)])
  cut <- which(change > kSpacingChange & knots > from & knots < to)
  ends <- c(from, knots[cut], to)
  group <- c(0, cut) + 1
  last <- c(cut, length(spacing))
  data.frame(from = ends[-length(ends)], to = ends[-1],
             hmax = mapply(function(a, b) min(spacing[a:b]), group, last))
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

# The pieces of a run: the solver's times (the output times, with the ends of
# whole years by default), the times of each piece, and for each piece the
# 0-based rows of it that are output times, the first row of every piece
# after the first left out (it ends the piece before).
run_pieces <- function(times, segments) {
  solve_times <- if (is.null(segments)) with_year_breaks(times) else times
  pieces <- if (is.null(segments)) {
    split_at(solve_times, c(times[1], year_breaks(times), max(times)))
  } else {
    split_times(times, segments)
  }
  # The solver's times that are not output times: the inserted year ends
  # (few, so that the test is cheap for long daily runs).
  inserted <- setdiff(solve_times, times)
  kept <- lapply(seq_along(pieces), function(k) {
    rows <- seq_along(pieces[[k]])
    if (k > 1) rows <- rows[-1]
    as.integer(rows[!pieces[[k]][rows] %in% inserted] - 1L)
  })
  list(solve_times = solve_times, times = lapply(pieces, as.double),
       kept = kept)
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
  list(func = "kept_model", dllname = "duvrinsolvers",
       initfunc = "kept_init", initforc = "kept_initforc", nout = 0)
}

# Positions among the outputs of those the user asked for (NULL: all). The
# box values that duvrin_scalars() shows beside the outputs (o2_box ...) are
# states, always kept, and may be named too, as in duvrin_ensemble().
kept_output_columns <- function(variant, outputs, caller) {
  if (is.null(outputs)) return(NULL)
  names <- output_names(variant)
  if (!is.character(outputs) || length(outputs) == 0) {
    stop_duvrin(caller, "'outputs' must be NULL or names of outputs; got ",
                describe_value(outputs))
  }
  unknown <- setdiff(outputs, c(names, if (variant$box) box_names(variant)))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "unknown output '", unknown[1], "' in 'outputs'",
                if (endsWith(unknown[1], "_box") && !variant$box) {
                  " (box values exist with bottom_water = \"dynamic\")"
                } else {
                  nearest_name_hint(unknown[1], unique(names))
                })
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
                describe_value(times), belongs_elsewhere(times, "times"))
  }
  check_vector(times, "times", length(times), caller)
  check_physical(max(times), "times", "days", caller)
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
  cat_wrapped("DUVRIN run, ", variant_label(x$variant), ", days ",
              format(min(x$times)), " to ", format(max(x$times)), " (",
              length(x$times), " output times)")
  total <- function(name) {
    sum(vapply(x$diagnostics, function(d) as.double(d[[name]]), 0))
  }
  failures <- if (!is.na(total("factorisations"))) {
    paste0(", ", total("factorisations"), " factorisations; failed steps: ",
           total("error_failures"), " error test, ", total("newton_failures"),
           " Newton iteration")
  }
  pieces <- length(x$diagnostics)
  cat_wrapped("solver ", x$solver$name, ": ", total("steps"), " steps, ",
              total("evaluations"), " derivative evaluations, ",
              total("jacobians"), " Jacobians", failures, " (", pieces,
              if (pieces == 1) " piece)" else " pieces)")
  cat("at the last time:\n")
  print_summary_table(x)
  invisible(x)
}
