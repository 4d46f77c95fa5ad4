# Whole runs of the default site through the real hosts, each with deSolve's
# or rootSolve's generic 1-D Jacobian pattern, with the pattern the solver
# probes numerically (the "sparseint" default of lsodes and stodes), and with
# the exact pattern of duvrin_jacobian_pattern():
#   - the steady state of the base model (rootSolve stodes),
#   - the steady state of the microalgal model (rootSolve stodes),
#   - one year of the microalgal model with the dynamic bottom water and
#     seasonal light (deSolve lsodes), from the microalgal steady state.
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
pvec <- DUVRIN:::parameter_vector(parameters)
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

steady_case <- function(run, microalgae) {
  variant <- DUVRIN:::model_variant(microalgae, "prescribed", "bench")
  y0 <- as.numeric(unclass(duvrin_state(microalgae = microalgae)))
  common <- c(list(y = y0, time = 0, parms = pvec,
                   forcings = unname(DUVRIN:::forcing_values(forcings, 0)),
                   positive = TRUE, maxiter = 100, rtol = 1e-8, atol = 1e-8,
                   ctol = 1e-8), host_args(variant))
  pattern <- DUVRIN:::duvrin_jacobian_pattern(microalgae, "prescribed", parameters)
  nnz <- as.integer(nrow(pattern) + variant$neq)
  lrw <- as.integer(40 * nnz + 40 * variant$neq)
  cases <- list(
    generic = list(rootSolve::steady.1D, c(common, list(
      nspec = variant$nspec, dimens = variant$dimens, method = "stodes",
      lrw = lrw))),
    probed = list(rootSolve::stodes, c(common, list(
      sparsetype = "sparseint", nnz = nnz, lrw = lrw))),
    exact = list(rootSolve::stodes, c(common, list(
      sparsetype = "sparseusr", inz = pattern, nnz = nnz, lrw = lrw))))
  solutions <- list()
  for (name in names(cases)) {
    t <- timed_call(variant, cases[[name]][[1]], cases[[name]][[2]])
    ok <- !inherits(t$out, "error") && isTRUE(attr(t$out, "steady"))
    iterations <- if (inherits(t$out, "error")) NA else
      length(attr(t$out, "precis"))
    record(run, name, t, iterations, ok)
    if (ok) solutions[[name]] <- t$out$y
  }
  solutions
}

base_steady <- steady_case("steady base model", FALSE)
mpb_steady <- steady_case("steady microalgal model", TRUE)

# One year with seasonal light, microalgae and the bottom-water box.
variant <- DUVRIN:::model_variant(TRUE, "dynamic", "bench")
days <- 0:365
year <- duvrin_forcings(series = data.frame(time = days,
                                            lightsurf = duvrin_light(days)))
start <- if (length(mpb_steady) > 0) mpb_steady[[length(mpb_steady)]] else NULL
prescribed <- DUVRIN:::model_variant(TRUE, "prescribed", "bench")
from <- if (is.null(start)) NULL else
  structure(setNames(as.numeric(start), DUVRIN:::state_names(prescribed)),
            variant = prescribed, class = "duvrin_state")
y0 <- as.numeric(unclass(duvrin_state(microalgae = TRUE,
                                      bottom_water = "dynamic", from = from)))
pattern <- DUVRIN:::duvrin_jacobian_pattern(TRUE, "dynamic", parameters)
nnz <- as.integer(nrow(pattern) + variant$neq)
common <- c(list(y = y0, times = days, parms = pvec,
                 forcings = DUVRIN:::forcing_matrices(year, days, "bench"),
                 rtol = 1e-6, atol = 1e-6, maxsteps = 50000), host_args(variant))
lrw <- as.integer(40 * nnz + 40 * variant$neq)
cases <- list(
  generic = list(deSolve::ode.1D, c(common, list(
    nspec = variant$nspec, dimens = variant$dimens, method = "lsodes",
    lrw = lrw))),
  probed = list(deSolve::lsodes, c(common, list(
    sparsetype = "sparseint", nnz = nnz, lrw = lrw))),
  exact = list(deSolve::lsodes, c(common, list(
    sparsetype = "sparseusr", inz = pattern, nnz = nnz, lrw = lrw))))
for (name in names(cases)) {
  t <- suppressWarnings(timed_call(variant, cases[[name]][[1]],
                                   cases[[name]][[2]]))
  failed <- inherits(t$out, "error")
  ok <- !failed && nrow(t$out) == length(days) &&
    attr(t$out, "istate")[1] == 2
  record("one year, microalgae, box", name, t,
         if (failed) NA else attr(t$out, "istate")[14], ok)
}

results <- do.call(rbind, rows)
utils::write.csv(results, result_file, row.names = FALSE)
message("wrote ", result_file)
