# Sweeps of seasonal runs around each documented site's inputs, each run with
# the package's solver and with lsodes back to back in the same worker:
# deposition (cflux), its reactive share (rfdet), bioturbation (biotcoef),
# irrigation (irrigrate) and bottom-water O2 (o2bw) drawn by Latin
# hypercube within 50 % of the site's values, one year from the site's own
# steady state (a step of the inputs) with the site's season (light at the
# intertidal flat; elsewhere deposition and rates 30 % above and below over
# the year). Reported per site: runs, failures of either solver, the slowest
# run and the largest ratio of a run's time to lsodes', and the largest
# difference of the O2 flux between the two solvers relative to its range
# over the year, with the one-minute load average (the larger of the site's
# start and end): the machine is shared.
#
#   Rscript bench/run_sweep.R [runs per site] [output markdown]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
runs_per_site <- if (length(args) > 0) as.integer(args[1]) else 200L
result_file <- if (length(args) > 1) args[2] else
  "bench/run-sweep-results.md"
workers <- 4L
varied <- c("cflux", "rfdet", "biotcoef", "irrigrate", "o2bw")

site_season <- function(site, constant) {
  year <- 0:365
  if (!is.null(site$season)) {
    # The inputs drawn; the forcings of the season's series keep theirs.
    season <- site$season
    drawn <- setdiff(names(constant), names(season$series))
    season$constant[drawn] <- constant[drawn]
    return(season)
  }
  wave <- 1 + 0.3 * cos(2 * pi * (year - 150) / 365)
  seasonal <- c("cflux", "ratefactor")
  do.call(duvrin_forcings, c(
    as.list(constant[!names(constant) %in% seasonal]),
    list(series = data.frame(time = year,
                             cflux = constant[["cflux"]] * wave,
                             ratefactor = constant[["ratefactor"]] * wave))))
}

one_run <- function(site, y0, inputs) {
  constant <- site$forcings$constant
  constant[varied] <- unlist(inputs)
  forcings <- site_season(site, constant)
  times <- forcings$series$time
  timed <- function(solver) {
    wall <- system.time(run <- tryCatch(
      duvrin_run(times, site$parameters, forcings, y0 = y0,
                 microalgae = site$microalgae, progress = FALSE,
                 solver = solver),
      error = function(e) e))[["elapsed"]]
    list(run = run, wall = wall)
  }
  bdf <- timed("bdf")
  lsodes <- timed("lsodes")
  failed <- function(x) inherits(x$run, "error")
  flux_difference <- if (failed(bdf) || failed(lsodes)) NA else {
    a <- duvrin_scalars(bdf$run)$o2flux
    b <- duvrin_scalars(lsodes$run)$o2flux
    max(abs(a - b)) / max(diff(range(b)), 1e-3 * max(abs(b)))
  }
  data.frame(site = site$name, bdf_s = bdf$wall, lsodes_s = lsodes$wall,
             bdf_failed = failed(bdf), lsodes_failed = failed(lsodes),
             bdf_message = if (failed(bdf)) conditionMessage(bdf$run) else "",
             flux_difference = flux_difference)
}

load_average <- function() {
  as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
}

set.seed(20261225)
results <- list()
summaries <- character(0)
for (name in duvrin_sites()$name) {
  site <- duvrin_site(name)
  dark <- site$forcings
  if (site$microalgae) dark$constant[["lightsurf"]] <- 0
  y0 <- duvrin_steady(site$parameters, dark, microalgae = site$microalgae)
  load <- load_average()
  values <- site$forcings$constant[varied]
  draws <- as.data.frame(FME::Latinhyper(cbind(min = 0.5 * values,
                                               max = 1.5 * values),
                                         runs_per_site))
  rows <- parallel::mclapply(seq_len(nrow(draws)), function(k) {
    one_run(site, y0, draws[k, ])
  }, mc.cores = workers, mc.preschedule = FALSE)
  load <- max(load, load_average())
  results[[name]] <- do.call(rbind, rows)
  r <- results[[name]]
  ratio <- r$bdf_s / r$lsodes_s
  summaries[[name]] <- sprintf(paste("%-18s %d runs: failed bdf %d, lsodes %d; slowest",
                        "bdf %.2f s (lsodes %.2f s); ratio to lsodes median",
                        "%.2f, largest %.2f; O2 flux difference at most",
                        "%.3g of its range; load %.1f"),
                  name, nrow(r), sum(r$bdf_failed), sum(r$lsodes_failed),
                  max(r$bdf_s), max(r$lsodes_s), stats::median(ratio),
                  max(ratio), max(r$flux_difference, na.rm = TRUE), load)
  message(summaries[[name]])
}
writeLines(c(
  "# Sweeps of seasonal runs around the sites",
  "",
  paste("Written by `Rscript bench/run_sweep.R`: each run with both solvers",
        "back to back in one of", workers, "workers."),
  "",
  sprintf("Machine: %s, %d cores (shared); %s; %s.", utils::osVersion,
          parallel::detectCores(), R.version.string, Sys.Date()),
  "",
  paste0("- ", summaries)), result_file)
message("wrote ", result_file)
