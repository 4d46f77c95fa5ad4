# Whole runs of the default site through the real hosts, each with the three
# Jacobian patterns the package can give the solvers (jacobian = "generic",
# the 1-D pattern of steady.1D / ode.1D; "probed", found numerically by the
# solver; "exact", the structural pattern of duvrin_jacobian_pattern()), with
# the package's own solver settings:
#   - the steady state of the base model (rootSolve stodes), also with
#     remote ODU oxidation,
#   - the steady state of the microalgal model (stodes), from the end of a
#     ten-year spin-up with constant forcings (not timed),
#   - one year of the base and of the microalgal model with the dynamic
#     bottom water and seasonal light (deSolve lsodes), from their steady
#     states.
# Reported per run: wall time, derivative calls, Jacobians (lsodes) or
# Newton iterations (stodes), whether it converged, and the share of the wall
# time spent inside the library's derivative routine. That share is
# measured: the solvers call the model through bench/timing.c, which reads
# the clock around every call of the registered routine.
#
#   Rscript bench/whole_runs.R [output csv]
suppressPackageStartupMessages({
  library(DUVRIN)
  library(deSolve)
  library(rootSolve)
})

args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args) > 0) args[1] else "bench/whole_runs.csv"
script <- grep("^--file=", commandArgs(), value = TRUE)
here <- if (length(script) > 0) dirname(sub("^--file=", "", script[1])) else
  "bench"

# The timing wrapper, built for this R.
source(file.path(here, "timing.R"))
invisible(load_timing_wrapper(here))

target <- function(variant) {
  symbol <- function(name) getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
  .Call("timed_target", symbol(variant$func), symbol(variant$initfunc),
        symbol(variant$initforc), PACKAGE = "timing")
}
host_args <- function(variant) {
  list(func = "timed_model", dllname = "timing", initfunc = "timed_init",
       initforc = "timed_initforc", nout = variant$nout,
       outnames = DUVRIN:::output_names(variant))
}

timed_call <- function(variant, solver, args) {
  target(variant)
  wall <- system.time(out <- tryCatch(do.call(solver, args),
                                      error = function(e) e))[["elapsed"]]
  inside <- .Call("timed_report", PACKAGE = "timing")
  list(out = out, wall = wall, calls = inside[1], inside = inside[2])
}

parameters <- duvrin_parameters()
forcings <- duvrin_forcings()
rows <- list()
record <- function(run, pattern, t, jacobians, converged) {
  rows[[length(rows) + 1]] <<- data.frame(
    run = run, pattern = pattern, wall_s = round(t$wall, 3),
    evaluations = t$calls, jacobians = jacobians, converged = converged,
    inside_share = round(t$inside / t$wall, 3))
  message(sprintf("%-30s %-9s %8.3f s %7d calls %5s jac %-5s inside %5.1f%%",
                  run, pattern, t$wall, t$calls, jacobians, converged,
                  100 * t$inside / t$wall))
}
patterns <- c("generic", "probed", "exact")

# Newton solves with each pattern from y0; returns the converged states.
steady_case <- function(run, microalgae, parameters, y0) {
  variant <- DUVRIN:::model_variant(microalgae, "prescribed", "bench")
  settings <- DUVRIN:::solver_settings("stodes")
  settings$spinup <- NULL
  settings$solver <- NULL
  common <- c(list(y = as.numeric(y0), time = 0,
                   parms = DUVRIN:::parameter_vector(parameters),
                   forcings = unname(DUVRIN:::forcing_values(forcings, 0)),
                   nspec = variant$nspec, dimens = variant$dimens),
              settings, host_args(variant))
  solutions <- list()
  for (pattern in patterns) {
    args <- c(common, DUVRIN:::jacobian_settings("steady", variant,
                                                 parameters, pattern))
    t <- timed_call(variant, rootSolve::steady.1D, args)
    ok <- !inherits(t$out, "error") && isTRUE(attr(t$out, "steady"))
    iterations <- if (inherits(t$out, "error")) NA else
      length(attr(t$out, "precis"))
    record(run, pattern, t, iterations, ok)
    if (ok) solutions[[pattern]] <- t$out$y
  }
  solutions
}

invisible(steady_case("steady base model", FALSE, parameters,
                      duvrin_state()))
remote <- duvrin_parameters(oduremoterate = 2)
invisible(steady_case("steady base model, remote ODU oxidation", FALSE, remote,
            duvrin_state(parameters = remote)))
spunup <- duvrin_run(c(0, 3650), parameters, forcings, microalgae = TRUE)
invisible(steady_case("steady microalgal model", TRUE, parameters,
                      spunup$y[nrow(spunup$y), ]))

# One year with seasonal light and the bottom-water box, from a steady state
# of the same model with prescribed bottom water; also with the reduced
# pattern (the exact one without the light from the layers above and the box
# solutes' sums over the deeper layers), the runs' default with the box.
days <- 0:365
year <- duvrin_forcings(series = data.frame(time = days,
                                            lightsurf = duvrin_light(days)))
year_case <- function(run, microalgae, steady) {
  variant <- DUVRIN:::model_variant(microalgae, "dynamic", "bench")
  prescribed <- DUVRIN:::model_variant(microalgae, "prescribed", "bench")
  start <- structure(setNames(as.numeric(steady),
                              DUVRIN:::state_names(prescribed)),
                     variant = prescribed, class = "duvrin_state")
  y0 <- duvrin_state(microalgae = microalgae, bottom_water = "dynamic",
                     from = start)
  common <- c(list(y = as.numeric(unclass(y0)), times = days,
                   parms = DUVRIN:::parameter_vector(parameters),
                   forcings = DUVRIN:::forcing_matrices(year, days, "bench")),
              DUVRIN:::solver_settings("run"), host_args(variant))
  for (pattern in c(patterns, "reduced")) {
    solver <- if (pattern == "generic") deSolve::ode.1D else deSolve::lsodes
    args <- c(common, DUVRIN:::jacobian_settings("run", variant, parameters,
                                                 pattern))
    args$work_key <- NULL
    t <- suppressWarnings(timed_call(variant, solver, args))
    failed <- inherits(t$out, "error")
    ok <- !failed && nrow(t$out) == length(days) &&
      attr(t$out, "istate")[1] == 2
    record(run, pattern, t, if (failed) NA else attr(t$out, "istate")[14],
           ok)
  }
}
# From the package's steady states: stodes does not reach every one of them.
year_case("one year, base model, box", FALSE,
          duvrin_steady(parameters, forcings)$y)
year_case("one year, microalgae, box", TRUE,
          duvrin_steady(parameters, forcings, microalgae = TRUE)$y)

results <- do.call(rbind, rows)
utils::write.csv(results, result_file, row.names = FALSE)
message("wrote ", result_file)

# Before and after, side by side: the whole calls a user makes, timed as the
# fastest of interleaved repetitions in this process. "before" is the way
# the package solved them until now (rootSolve's stodes with the exact
# pattern, the box by fixed-point passes, the microalgae after a ten-year
# spin-up; lsodes capped at the output spacing with the old work arrays and
# the probed pattern) and the host as a user would call it on the same model
# (steady.1D / ode.1D with their 1-D pattern); "after" the package's defaults now. The Newton
# solver calls the model through the timing wrapper too, so that "inside" is
# measured for it as for the hosts.
measure <- function(variant, call) {
  target(variant)
  start <- Sys.time()
  out <- tryCatch(call(), error = function(e) e)
  wall <- as.numeric(Sys.time() - start, units = "secs")
  inside <- .Call("timed_report", PACKAGE = "timing")
  list(out = out, wall = wall, calls = inside[1], inside = inside[2])
}
converged_of <- function(out) {
  if (inherits(out, "error")) return(FALSE)
  if (inherits(out, "duvrin_steady")) return(isTRUE(out$converged))
  if (inherits(out, "duvrin_ensemble") || is.data.frame(out)) {
    return(all(out$status == "ok"))
  }
  if (inherits(out, "duvrin_run")) return(TRUE)
  if (!is.null(attr(out, "steady"))) return(isTRUE(attr(out, "steady")))
  nrow(out) == length(days)
}

base_variant <- DUVRIN:::model_variant(FALSE, "prescribed", "bench")
box_variant <- DUVRIN:::model_variant(FALSE, "dynamic", "bench")
mpb_variant <- DUVRIN:::model_variant(TRUE, "prescribed", "bench")
mpbbox_variant <- DUVRIN:::model_variant(TRUE, "dynamic", "bench")
host_1d <- function(variant, parameters) {
  y0 <- DUVRIN:::initial_state(NULL, variant, parameters, forcings, "bench")
  function() rootSolve::steady.1D(
    y = y0, time = 0, parms = DUVRIN:::parameter_vector(parameters),
    nspec = variant$nspec, dimens = variant$dimens,
    forcings = unname(DUVRIN:::forcing_values(forcings, 0)),
    method = "stodes", positive = TRUE, func = "timed_model",
    dllname = "timing", initfunc = "timed_init", initforc = "timed_initforc",
    nout = variant$nout, outnames = DUVRIN:::output_names(variant))
}
mpb_start <- DUVRIN:::initial_state(NULL, mpbbox_variant, parameters,
                                    forcings, "bench")
mpb_prescribed <- duvrin_steady(parameters, forcings, microalgae = TRUE)
year_start <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic",
                           from = mpb_prescribed)
old_work <- function(variant) {
  nnz <- as.integer(variant$neq * (3 * variant$nspec + 6))
  as.integer(40 * nnz + 40 * variant$neq)
}
user_year_1d <- function() {
  deSolve::ode.1D(
    y = as.numeric(unclass(year_start)), times = days, func = "timed_model",
    parms = DUVRIN:::parameter_vector(parameters), nspec = 17,
    dimens = 101, method = "lsodes", dllname = "timing",
    initfunc = "timed_init", initforc = "timed_initforc",
    forcings = DUVRIN:::forcing_matrices(year, days, "bench"),
    nout = mpbbox_variant$nout,
    outnames = DUVRIN:::output_names(mpbbox_variant),
    rtol = 1e-6, atol = 1e-6, lrw = old_work(mpbbox_variant))
}
# The package's way until now: lsodes storing every output at every output
# time, its step capped at the output spacing (deSolve's default hmax), the
# old work arrays; with the probed pattern, which was the fastest the package
# had for this variant (the 1-D pattern it took by default needs 50 s here).
old_year <- function() {
  settings <- DUVRIN:::merge_settings(
    DUVRIN:::jacobian_settings("run", mpbbox_variant, parameters, "probed"),
    DUVRIN:::solver_settings("run"))
  settings$work_key <- NULL
  settings$hmax <- NULL
  settings$lrw <- old_work(mpbbox_variant)
  do.call(deSolve::lsodes, c(list(
    y = as.numeric(unclass(year_start)), times = days,
    parms = DUVRIN:::parameter_vector(parameters),
    forcings = DUVRIN:::forcing_matrices(year, days, "bench"),
    func = mpbbox_variant$func, dllname = "DUVRIN",
    initfunc = mpbbox_variant$initfunc, initforc = mpbbox_variant$initforc,
    nout = mpbbox_variant$nout,
    outnames = DUVRIN:::output_names(mpbbox_variant)), settings))
}
set.seed(20261222)
# The ensemble varies these inputs by +-50 % around the package's defaults.
defaults <- c(forcings$constant[c("rfdet", "rsdet", "cflux", "o2bw",
                                  "biotcoef", "irrigrate")],
              unlist(parameters[c("ksoxico2", "nh3adsorp")]))
ensemble_runs <- as.data.frame(FME::Latinhyper(cbind(min = 0.5 * defaults,
                                                     max = 1.5 * defaults),
                                               200))
base_start <- duvrin_steady(parameters, forcings)
# From here on the Newton solver calls the model through the timing wrapper,
# which forwards to the variant set by measure().
timed_workspace <- function(variant) {
  symbol <- function(name) getNativeSymbolInfo(name, PACKAGE = "timing")$address
  pattern <- DUVRIN:::jacobian_pattern(variant, remote = FALSE, light = FALSE)
  assign(variant$func, .Call(
    "duvrin_newton_workspace", symbol("timed_model"), symbol("timed_init"),
    symbol("timed_initforc"),
    c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
    pattern[, "row"] - 1L, pattern[, "col"] - 1L, PACKAGE = "duvrinsolvers"),
    envir = DUVRIN:::newton_cache)
  # The run solver's workspace likewise, on its own pattern.
  run_pattern <- DUVRIN:::jacobian_pattern(variant, remote = FALSE,
                                           light = FALSE, box_totals = FALSE)
  assign(paste("run", variant$func), .Call(
    "duvrin_run_workspace", symbol("timed_model"), symbol("timed_init"),
    symbol("timed_initforc"),
    c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
    run_pattern[, "row"] - 1L, run_pattern[, "col"] - 1L,
    PACKAGE = "duvrinsolvers"),
    envir = DUVRIN:::newton_cache)
}
for (variant in list(base_variant, box_variant, mpb_variant, mpbbox_variant)) {
  timed_workspace(variant)
}
# A microalgal steady state from the default y0 starts from the base model's
# steady state, which the wrapper (forwarding to the microalgal routine)
# cannot serve: that solve uses the package's own workspace, untimed.
untimed_base <- function() rm(list = base_variant$func,
                              envir = DUVRIN:::newton_cache)

cases <- list(
  list(case = "base steady state", variant = base_variant, reps = 15,
       calls = list(
         "steady.1D, 1-D pattern (user)" = host_1d(base_variant, parameters),
         "duvrin_steady, stodes (before)" = function() {
           duvrin_steady(parameters, forcings, solver = "stodes")
         },
         "duvrin_steady, newton (after)" = function() {
           duvrin_steady(parameters, forcings)
         })),
  list(case = "remote ODU oxidation", variant = base_variant, reps = 10,
       calls = list(
         "steady.1D, 1-D pattern (user)" = host_1d(base_variant, remote),
         "duvrin_steady, stodes (before)" = function() {
           duvrin_steady(remote, forcings, solver = "stodes")
         },
         "duvrin_steady, newton (after)" = function() {
           duvrin_steady(remote, forcings)
         })),
  list(case = "box steady state", variant = box_variant, reps = 10,
       calls = list(
         "duvrin_steady, stodes fixed point (before)" = function() {
           duvrin_steady(parameters, forcings, bottom_water = "dynamic",
                         solver = "stodes")
         },
         "duvrin_steady, newton (after)" = function() {
           duvrin_steady(parameters, forcings, bottom_water = "dynamic")
         })),
  list(case = "microalgal steady state from the default y0",
       variant = mpb_variant, reps = 3, before = untimed_base,
       after = function() timed_workspace(base_variant),
       calls = list(
         "duvrin_steady, spin-up + stodes (before)" = function() {
           duvrin_steady(parameters, forcings, microalgae = TRUE,
                         solver = "stodes")
         },
         "duvrin_steady, newton (after)" = function() {
           duvrin_steady(parameters, forcings, microalgae = TRUE)
         })),
  list(case = "200-run base ensemble, sequential", variant = base_variant,
       reps = 2,
       calls = list(
         "duvrin_ensemble, stodes (before)" = function() {
           duvrin_ensemble(ensemble_runs, y0 = base_start, solver = "stodes",
                           progress = FALSE)
         },
         "duvrin_ensemble, newton (after)" = function() {
           duvrin_ensemble(ensemble_runs, y0 = base_start,
                           progress = FALSE)
         })),
  # The user's call takes about a minute: once, apart from the package's
  # calls, which are repeated more often than the other cases because a
  # year varies more from run to run on a shared machine.
  list(case = "one year, microalgae, box", variant = mpbbox_variant,
       reps = 1, calls = list("ode.1D, lsodes 1-D pattern (user)" =
                                user_year_1d)),
  list(case = "one year, microalgae, box", variant = mpbbox_variant,
       reps = 9,
       calls = list(
         "lsodes, probed pattern, hmax = output spacing, old work arrays, all outputs stored (before)" =
           old_year,
         "duvrin_run, lsodes, reduced pattern" = function() {
           duvrin_run(days, parameters, year, year_start, microalgae = TRUE,
                      bottom_water = "dynamic", solver = "lsodes")
         },
         "duvrin_run (after)" = function() {
           duvrin_run(days, parameters, year, year_start, microalgae = TRUE,
                      bottom_water = "dynamic")
         },
         "duvrin_run, then every output read (after)" = function() {
           run <- duvrin_run(days, parameters, year, year_start,
                             microalgae = TRUE, bottom_water = "dynamic")
           invisible(run$outputs)
           run
         })))
is_ensemble <- function(out) is.data.frame(out) && "status" %in% names(out)
side <- list()
for (case in cases) {
  if (!is.null(case$before)) case$before()
  best <- list()
  for (rep in seq_len(case$reps)) {
    for (label in sample(names(case$calls))) {
      t <- suppressWarnings(suppressMessages(
        measure(case$variant, case$calls[[label]])))
      if (is.null(best[[label]]) || t$wall < best[[label]]$wall) {
        best[[label]] <- t
      }
    }
  }
  for (label in names(case$calls)) {
    t <- best[[label]]
    side[[length(side) + 1]] <- data.frame(
      case = case$case, call = label, wall_s = signif(t$wall, 3),
      steps = if (inherits(t$out, "duvrin_run")) {
        sum(vapply(t$out$diagnostics, function(d) d$steps, 0))
      } else if (is.matrix(t$out)) {
        attr(t$out, "istate")[2]
      } else {
        NA
      },
      evaluations = t$calls, converged = converged_of(t$out),
      runs_converged = if (is_ensemble(t$out)) {
        sum(t$out$status == "ok")
      } else {
        NA
      },
      inside_share = round(t$inside / t$wall, 3))
    message(sprintf("%-45s %-58s %8.4f s %7d calls inside %5.1f%%%s",
                    case$case, label, t$wall, t$calls,
                    100 * t$inside / t$wall,
                    if (is_ensemble(t$out)) {
                      sprintf(", %d of %d runs converged",
                              sum(t$out$status == "ok"), nrow(t$out))
                    } else {
                      ""
                    }))
  }
  if (!is.null(case$after)) case$after()
}
side_file <- sub("\\.csv$", "-side.csv", result_file)
utils::write.csv(do.call(rbind, side), side_file, row.names = FALSE)

# Convergence of the microalgal steady state from the default y0 over the
# README's Latin-hypercube ranges, dark and at lightsurf 300, without
# spin-up.
target(mpb_variant)
untimed_base()
set.seed(1)
lhs <- as.data.frame(FME::Latinhyper(cbind(
  min = c(rfdet = 0.025, cflux = 400, o2bw = 125),
  max = c(0.075, 1200, 375)), 60))
sweeps <- do.call(rbind, lapply(c(0, 300), function(light) {
  res <- vapply(seq_len(nrow(lhs)), function(k) {
    f <- duvrin_forcings(rfdet = lhs$rfdet[k], cflux = lhs$cflux[k],
                         o2bw = lhs$o2bw[k], lightsurf = light)
    start <- Sys.time()
    st <- duvrin_steady(parameters, f, microalgae = TRUE, check = FALSE,
                        spinup = 0)
    wall <- as.numeric(Sys.time() - start, units = "secs")
    c(st$converged, wall)
  }, numeric(2))
  data.frame(lightsurf = light, converged = sum(res[1, ]), cases = ncol(res),
             median_s = signif(stats::median(res[2, ]), 3),
             max_s = signif(max(res[2, ]), 3))
}))
print(sweeps)
utils::write.csv(sweeps, sub("\\.csv$", "-sweeps.csv", result_file),
                 row.names = FALSE)
