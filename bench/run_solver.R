# The run solver against lsodes, side by side in one process, on runs that
# are checked against a tight reference (the package's solver at rtol = atol
# = 1e-10 with steps of at most a quarter day) before they are timed:
#   - a seasonal year (light and a Q10 rate factor over the year, daily
#     series) of each variant from its steady state;
#   - the intertidal flat's sweep run that once took 15-22 s;
#   - 100 years at the deep sea from its steady state, and 100 years of the
#     base model with daily output against two output times.
# Reported per run: the fastest wall time of interleaved repetitions, the
# solver's counts, the largest error over every state and output time in
# units of the runs' tolerance (|y - reference| / (1e-6 + 1e-6
# |reference|)), and the time ratio to lsodes.
#
#   Rscript bench/run_solver.R [output markdown]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args) > 0) args[1] else
  "bench/run-solver-results.md"
repetitions <- 5

error_units <- function(y, reference) {
  max(abs(y - reference) / (1e-6 + 1e-6 * abs(reference)))
}
total <- function(run, name) {
  sum(vapply(run$diagnostics, function(d) as.double(d[[name]]), 0))
}

# Times each call of `calls` (named functions returning a run) as the
# fastest of interleaved repetitions.
fastest <- function(calls, reps = repetitions) {
  best <- setNames(rep(Inf, length(calls)), names(calls))
  runs <- list()
  for (rep in seq_len(reps)) {
    for (label in sample(names(calls))) {
      wall <- system.time(run <- calls[[label]]())[["elapsed"]]
      best[[label]] <- min(best[[label]], wall)
      runs[[label]] <- run
    }
  }
  list(wall = best, runs = runs)
}

rows <- list()
record <- function(case, timed, reference) {
  lsodes <- timed$wall[["lsodes"]]
  for (label in names(timed$runs)) {
    run <- timed$runs[[label]]
    row <- data.frame(
      case = case, solver = label, wall_s = signif(timed$wall[[label]], 3),
      ratio_to_lsodes = signif(timed$wall[[label]] / lsodes, 3),
      steps = total(run, "steps"), evaluations = total(run, "evaluations"),
      jacobians = total(run, "jacobians"),
      factorisations = total(run, "factorisations"),
      error_units = if (is.null(reference)) NA else
        signif(error_units(run$y, reference), 3))
    rows[[length(rows) + 1]] <<- row
    message(sprintf("%-40s %-7s %7.3f s (%.2f x lsodes) %6d steps %6d evaluations %s",
                    case, label, row$wall_s, row$ratio_to_lsodes, row$steps,
                    row$evaluations,
                    if (is.na(row$error_units)) "" else
                      sprintf("error %.1f", row$error_units)))
  }
}

parameters <- duvrin_parameters()
days <- 0:365
seasonal <- duvrin_forcings(series = data.frame(
  time = days, lightsurf = duvrin_light(days),
  ratefactor = duvrin_q10(duvrin_seasonal(days, mean = 10, amplitude = 5,
                                          peak = 220))))
variants <- list(
  "seasonal year, base model" = list(FALSE, "prescribed"),
  "seasonal year, microalgae" = list(TRUE, "prescribed"),
  "seasonal year, box" = list(FALSE, "dynamic"),
  "seasonal year, microalgae and box" = list(TRUE, "dynamic"))
for (case in names(variants)) {
  microalgae <- variants[[case]][[1]]
  bottom_water <- variants[[case]][[2]]
  y0 <- duvrin_steady(parameters, seasonal, microalgae = microalgae,
                      bottom_water = bottom_water)
  year <- function(...) {
    duvrin_run(days, parameters, seasonal, y0, microalgae = microalgae,
               bottom_water = bottom_water, progress = FALSE, ...)
  }
  reference <- year(rtol = 1e-10, atol = 1e-10, hmax = 0.25)$y
  record(case, fastest(list(bdf = function() year(),
                            lsodes = function() year(solver = "lsodes"))),
         reference)
}

# The sweep run of the intertidal flat that took 15-22 s before.
flat <- duvrin_site("intertidal_flat")
flat_year <- flat$season$series$time
dark <- flat$forcings
dark$constant[["lightsurf"]] <- 0
flat_y0 <- duvrin_run(flat_year, flat$parameters, flat$season,
                      microalgae = TRUE, progress = FALSE,
                      y0 = duvrin_steady(flat$parameters, dark))
swept <- flat$season
swept$constant[c("cflux", "rfdet", "biotcoef")] <-
  c(284.04040944110602, 0.062077695569256332, 0.0050714178861584512)
flat_run <- function(...) {
  duvrin_run(flat_year, flat$parameters, swept, y0 = flat_y0,
             microalgae = TRUE, progress = FALSE, ...)
}
record("intertidal flat, the slow sweep run",
       fastest(list(bdf = function() flat_run(),
                    lsodes = function() flat_run(solver = "lsodes")), 3),
       flat_run(rtol = 1e-10, atol = 1e-10, hmax = 0.25)$y)

# A century at the deep sea from its steady state (adsorbed P at its
# capacity), against a reference with steps of at most 30 days.
deep <- duvrin_site("deep_sea")
deep_y0 <- duvrin_steady(deep$parameters, deep$forcings)
century_times <- 365 * c(0, 1, 3, 10, 30, 100)
century <- function(...) {
  duvrin_run(century_times, deep$parameters, deep$forcings, y0 = deep_y0,
             progress = FALSE, ...)
}
record("deep sea, 100 years",
       fastest(list(bdf = function() century(),
                    lsodes = function() century(solver = "lsodes")), 1),
       century(rtol = 1e-9, atol = 1e-9, hmax = 30)$y)

# 100 years of the base model with daily output against two output times,
# and the memory a daily century takes beyond its result.
base_y0 <- duvrin_steady(parameters)
long_run <- function(times) {
  duvrin_run(times, parameters, duvrin_forcings(cflux = 900), base_y0,
             progress = FALSE)
}
two <- system.time(long_run(c(0, 36500)))[["elapsed"]]
invisible(gc(reset = TRUE))
start <- sum(gc()[, 2])
daily <- system.time(result <- long_run(0:36500))[["elapsed"]]
peak <- sum(gc()[, 6]) - start
result_mb <- as.numeric(utils::object.size(result$values)) / 2^20
message(sprintf(paste("100 years, base model: daily output %.2f s, two",
                      "output times %.2f s (%.2f x); peak memory %.0f MB",
                      "above the start for a %.0f MB result"),
                daily, two, daily / two, peak, result_mb))
rows[[length(rows) + 1]] <- data.frame(
  case = c("100 years daily output", "100 years two output times"),
  solver = "bdf", wall_s = signif(c(daily, two), 3),
  ratio_to_lsodes = NA, steps = NA, evaluations = NA, jacobians = NA,
  factorisations = NA, error_units = NA)

shares <- character(0)
# Where a seasonal year's time goes: the derivative evaluations, timed
# inside the model's routine through bench/timing.c (the run workspace is
# set up on the wrapper), and the rest (the linear algebra and the solver).
script <- grep("^--file=", commandArgs(), value = TRUE)
here <- if (length(script) > 0) dirname(sub("^--file=", "", script[1])) else
  "bench"
source(file.path(here, "timing.R"))
invisible(load_timing_wrapper(here))
for (case in names(variants)[c(1, 4)]) {
  variant <- DUVRIN:::model_variant(variants[[case]][[1]],
                                    variants[[case]][[2]], "bench")
  native <- function(name, package) {
    getNativeSymbolInfo(name, PACKAGE = package)$address
  }
  pattern <- DUVRIN:::jacobian_pattern(variant, remote = FALSE, light = FALSE,
                                       box_totals = FALSE)
  assign(paste("run", variant$func), .Call(
    "duvrin_run_workspace", native("timed_model", "timing"),
    native("timed_init", "timing"), native("timed_initforc", "timing"),
    c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
    pattern[, "row"] - 1L, pattern[, "col"] - 1L, PACKAGE = "duvrinsolvers"),
    envir = DUVRIN:::newton_cache)
  y0 <- duvrin_steady(parameters, seasonal,
                      microalgae = variants[[case]][[1]],
                      bottom_water = variants[[case]][[2]])
  best <- NULL
  for (rep in seq_len(repetitions)) {
    .Call("timed_target", native(variant$func, "DUVRIN"),
          native(variant$initfunc, "DUVRIN"),
          native(variant$initforc, "DUVRIN"), PACKAGE = "timing")
    wall <- system.time(run <- duvrin_run(
      days, parameters, seasonal, y0, microalgae = variants[[case]][[1]],
      bottom_water = variants[[case]][[2]], progress = FALSE))[["elapsed"]]
    inside <- .Call("timed_report", PACKAGE = "timing")
    if (is.null(best) || wall < best$wall) {
      best <- list(wall = wall, inside = inside, run = run)
    }
  }
  rm(list = paste("run", variant$func), envir = DUVRIN:::newton_cache)
  shares[[case]] <- sprintf(paste("%.3f s: %d evaluations, %.1f us each,",
                                  "%.0f %% of the run; the rest %.3f s (%.0f",
                                  "us per step, %d factorisations, %d",
                                  "Jacobians)"),
                  best$wall, as.integer(best$inside[1]),
                  1e6 * best$inside[2] / best$inside[1],
                  100 * best$inside[2] / best$wall,
                  best$wall - best$inside[2],
                  1e6 * (best$wall - best$inside[2]) /
                    total(best$run, "steps"),
                  as.integer(total(best$run, "factorisations")),
                  as.integer(total(best$run, "jacobians")))
  message(case, ": ", shares[[case]])
}

table <- do.call(rbind, rows)
writeLines(c(
  "# The run solver against lsodes",
  "",
  paste("Written by `Rscript bench/run_solver.R`: fastest of interleaved",
        "repetitions in one session; errors in units of the runs' tolerance",
        "against the package's solver at rtol = atol = 1e-10 with steps of at",
        "most a quarter day (1e-9 and 30 days for the century)."),
  "",
  sprintf("Machine: %s, %d cores (shared); %s; %s.", utils::osVersion,
          parallel::detectCores(), R.version.string, Sys.Date()),
  "",
  paste("|", paste(names(table), collapse = " | "), "|"),
  paste0("|", strrep("---|", ncol(table))),
  apply(table, 1, function(row) paste("|", paste(row, collapse = " | "), "|")),
  "",
  sprintf(paste("100 years of the base model with daily output: %.2f s, with",
                "two output times %.2f s (%.1f times); peak memory %.0f MB",
                "above the start for a %.0f MB result."),
          daily, two, daily / two, peak, result_mb),
  "",
  "Where a seasonal year's time goes (derivatives timed inside the model):",
  "",
  paste0("- ", names(shares), ": ", shares)), result_file)
message("wrote ", result_file)
