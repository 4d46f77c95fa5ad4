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
build <- tempfile("duvrin-timing")
dir.create(build)
invisible(file.copy(file.path(here, "timing.c"), build))
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "SHLIB", "-o", file.path(build, "timing.so"),
                    file.path(build, "timing.c")), stdout = FALSE)
stopifnot(status == 0)
dyn.load(file.path(build, "timing.so"))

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
  settings <- DUVRIN:::solver_settings("steady")
  settings$spinup <- NULL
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

base_steady <- steady_case("steady base model", FALSE, parameters,
                           duvrin_state())
remote <- duvrin_parameters(oduremoterate = 2)
invisible(steady_case("steady base model, remote ODU oxidation", FALSE, remote,
            duvrin_state(parameters = remote)))
spunup <- duvrin_run(c(0, 3650), parameters, forcings, microalgae = TRUE)
mpb_steady <- steady_case("steady microalgal model", TRUE, parameters,
                          spunup$y[nrow(spunup$y), ])

# One year with seasonal light and the bottom-water box, from a steady state
# of the same model with prescribed bottom water.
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
  for (pattern in patterns) {
    solver <- if (pattern == "generic") deSolve::ode.1D else deSolve::lsodes
    args <- c(common, DUVRIN:::jacobian_settings("run", variant, parameters,
                                                 pattern))
    t <- suppressWarnings(timed_call(variant, solver, args))
    failed <- inherits(t$out, "error")
    ok <- !failed && nrow(t$out) == length(days) &&
      attr(t$out, "istate")[1] == 2
    record(run, pattern, t, if (failed) NA else attr(t$out, "istate")[14],
           ok)
  }
}
year_case("one year, base model, box", FALSE, base_steady[[1]])
year_case("one year, microalgae, box", TRUE, mpb_steady[[1]])

results <- do.call(rbind, rows)
utils::write.csv(results, result_file, row.names = FALSE)
message("wrote ", result_file)
