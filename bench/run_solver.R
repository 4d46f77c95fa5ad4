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
# |reference|)), the time ratio to lsodes, and for the package's solver its
# floor: the evaluations, factorisations and solves of the run times their
# cost, each cost measured inside the same run (run$diagnostics' seconds),
# so that run / floor is what the solver's own work and the R side add.
# Every figure comes with the one-minute load average at the time it was
# measured: the machine is shared, and timings at a high load are longer.
#
#   Rscript bench/run_solver.R [output markdown]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args) > 0) args[1] else
  "bench/run-solver-results.md"
repetitions <- 9

error_units <- function(y, reference) {
  max(abs(y - reference) / (1e-6 + 1e-6 * abs(reference)))
}
total <- function(run, name) {
  sum(vapply(run$diagnostics, function(d) as.double(d[[name]]), 0))
}
# The seconds of a run's floor by part (NA for lsodes).
floor_seconds <- function(run) {
  parts <- lapply(run$diagnostics, function(d) d$seconds)
  if (anyNA(unlist(parts))) return(NA)
  Reduce(`+`, parts)
}
load_average <- function() {
  as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
}

# Times each call of `calls` (named functions returning a run) as the
# fastest of interleaved repetitions.
# The run kept is the fastest one, whose floor is measured in it.
fastest <- function(calls, reps = repetitions) {
  best <- setNames(rep(Inf, length(calls)), names(calls))
  runs <- list()
  load <- load_average()
  for (rep in seq_len(reps)) {
    for (label in sample(names(calls))) {
      wall <- system.time(run <- calls[[label]]())[["elapsed"]]
      if (wall < best[[label]]) {
        best[[label]] <- wall
        runs[[label]] <- run
      }
    }
  }
  list(wall = best, runs = runs, load = max(load, load_average()))
}

rows <- list()
record <- function(case, timed, reference) {
  lsodes <- timed$wall[["lsodes"]]
  for (label in names(timed$runs)) {
    run <- timed$runs[[label]]
    wall <- timed$wall[[label]]
    parts <- floor_seconds(run)
    row <- data.frame(
      case = case, solver = label, wall_s = signif(wall, 3),
      ratio_to_lsodes = signif(wall / lsodes, 3),
      floor_s = if (anyNA(parts)) NA else signif(sum(parts), 3),
      ratio_to_floor = if (anyNA(parts)) NA else signif(wall / sum(parts), 3),
      steps = total(run, "steps"), evaluations = total(run, "evaluations"),
      jacobians = total(run, "jacobians"),
      factorisations = total(run, "factorisations"),
      solves = total(run, "solves"),
      us_per_evaluation = if (anyNA(parts)) NA else
        signif(1e6 * parts[["evaluations"]] / total(run, "evaluations"), 3),
      us_per_factorisation = if (anyNA(parts)) NA else
        signif(1e6 * parts[["factorisations"]] /
                 total(run, "factorisations"), 3),
      us_per_solve = if (anyNA(parts)) NA else
        signif(1e6 * parts[["solves"]] / total(run, "solves"), 3),
      error_units = if (is.null(reference)) NA else
        signif(error_units(run$y, reference), 3),
      load = timed$load)
    rows[[length(rows) + 1]] <<- row
    message(sprintf(paste("%-40s %-7s %7.3f s (%.2f x lsodes, %s x floor)",
                          "%6d steps %6d evaluations %s; load %.1f"),
                    case, label, row$wall_s, row$ratio_to_lsodes,
                    format(row$ratio_to_floor), row$steps, row$evaluations,
                    if (is.na(row$error_units)) "" else
                      sprintf("error %.1f", row$error_units), row$load))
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
# interleaved, and the memory a daily century takes beyond its result. What
# a result of that size costs by itself is measured beside them: allocating
# and filling a matrix of its size.
base_y0 <- duvrin_steady(parameters)
long_run <- function(times) {
  duvrin_run(times, parameters, duvrin_forcings(cflux = 900), base_y0,
             progress = FALSE)
}
long <- c(two = Inf, daily = Inf, result = Inf)
long_load <- load_average()
for (rep in seq_len(3)) {
  for (label in sample(names(long))) {
    invisible(gc())
    wall <- system.time(switch(label,
      two = long_run(c(0, 36500)),
      daily = long_run(0:36500),
      result = matrix(1, 36501, length(base_y0$y))))[["elapsed"]]
    long[[label]] <- min(long[[label]], wall)
  }
}
long_load <- max(long_load, load_average())
invisible(gc(reset = TRUE))
start <- sum(gc()[, 2])
result <- long_run(0:36500)
peak <- sum(gc()[, 6]) - start
result_mb <- as.numeric(utils::object.size(result$values)) / 2^20
long_line <- sprintf(paste(
  "100 years of the base model: daily output %.2f s, two output times",
  "%.2f s (%.2f times; target at most 1.5); allocating and filling a",
  "matrix of the result's size alone %.2f s; peak memory %.0f MB above",
  "the start for a %.0f MB result (%.2f times; target at most 2); load",
  "%.1f."), long[["daily"]], long[["two"]], long[["daily"]] / long[["two"]],
  long[["result"]], peak, result_mb, peak / result_mb, long_load)
message(long_line)
rm(result)

table <- do.call(rbind, rows)
target <- function(case) {
  bdf <- table[table$case == case & table$solver == "bdf", ]
  sprintf(paste("- %s: %.2f times faster than lsodes (target at least 2),",
                "%.2f times its floor (target at most 1.3); load %.1f"),
          case, 1 / bdf$ratio_to_lsodes, bdf$ratio_to_floor, bdf$load)
}
targets <- c(vapply(c("seasonal year, base model",
                      "seasonal year, microalgae and box"), target, ""),
             paste("-", long_line))
writeLines(c(
  "# The run solver against lsodes",
  "",
  paste("Written by `Rscript bench/run_solver.R`: fastest of interleaved",
        "repetitions in one session; errors in units of the runs' tolerance",
        "against the package's solver at rtol = atol = 1e-10 with steps of at",
        "most a quarter day (1e-9 and 30 days for the century). The floor of",
        "a run of the package's solver is its evaluations, factorisations",
        "and solves times their cost, each measured inside the same run (the",
        "time in each, `run$diagnostics`' seconds); `load` is the one-minute",
        "load average over the case's repetitions (the largest seen)."),
  "",
  sprintf("Machine: %s, %d cores (shared); %s; %s.", utils::osVersion,
          parallel::detectCores(), R.version.string, Sys.Date()),
  "",
  "Targets:",
  "",
  targets,
  "",
  paste("|", paste(names(table), collapse = " | "), "|"),
  paste0("|", strrep("---|", ncol(table))),
  apply(table, 1, function(row) paste("|", paste(row, collapse = " | "), "|"))),
  result_file)
message(paste(targets, collapse = "\n"))
message("wrote ", result_file)
