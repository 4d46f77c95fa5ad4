# Throughput of duvrin_ensemble() against the number of workers: a
# sensitivity sweep of the default site (a Latin hypercube of eight inputs,
# each between half and one and a half times its default) solved to steady
# state, once in this process and then on local clusters of 2, 4, 8 ...
# workers. Reports runs per second, speed-up and parallel efficiency, checks
# that every cluster gives the bits of the sequential sweep, and writes the
# table to bench/ensemble-results.md.
#
#   Rscript bench/ensemble.R [runs] [workers ...]
#
# with DUVRIN installed in a library on .libPaths() (tools/bootstrap.sh) and
# FME for the Latin hypercube.

library(DUVRIN)

args <- as.integer(commandArgs(trailingOnly = TRUE))
nruns <- if (length(args) >= 1) args[1] else 200L
workers <- if (length(args) >= 2) args[-1] else c(2L, 4L, 8L, 12L)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
results_file <- file.path(here, "ensemble-results.md")

defaults <- c(rfdet = 0.05, rsdet = 0.001, cflux = 800, o2bw = 250,
              biotcoef = 0.08, irrigrate = 0.05, ksoxico2 = 3,
              nh3adsorp = 1.3)
ranges <- cbind(min = 0.5 * defaults, max = 1.5 * defaults)
set.seed(20240601)
runs <- as.data.frame(FME::Latinhyper(ranges, nruns))

base <- duvrin_steady()
load_before <- if (file.exists("/proc/loadavg")) {
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
} else {
  "unknown"
}
sweep <- function(cl, ...) {
  duvrin_ensemble(runs, y0 = base,
                  extract = function(x) c(o2pen = duvrin_penetration(x)),
                  cl = cl, ...)
}

timed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}

# The machine is shared, so each sweep is timed `repeats` times and the
# fastest counts.
repeats <- 3
message("sequential sweep of ", nruns, " runs")
sequential <- lapply(seq_len(repeats), function(k) {
  timed(sweep(NULL, progress_every = 5))
})
reference <- sequential[[1]]$value
rows <- list(data.frame(
  workers = 1L, startup = 0,
  seconds = min(vapply(sequential, function(t) t$seconds, 0)),
  identical = NA))
for (n in workers) {
  message("sweep on ", n, " workers")
  startup <- timed(parallel::makePSOCKcluster(n))
  cl <- startup$value
  parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths())
  sweeps <- lapply(seq_len(repeats), function(k) {
    checkpoint <- file.path(tempdir(), paste0("sweep-", n, "-", k))
    on.exit(unlink(checkpoint, recursive = TRUE))
    timed(sweep(cl, checkpoint = checkpoint, progress_every = 2))
  })
  parallel::stopCluster(cl)
  rows[[length(rows) + 1]] <- data.frame(
    workers = n, startup = startup$seconds,
    seconds = min(vapply(sweeps, function(t) t$seconds, 0)),
    identical = all(vapply(sweeps, function(t) {
      identical(t$value, reference)
    }, NA)))
}
table <- do.call(rbind, rows)
table$runs_per_second <- nruns / table$seconds
table$speedup <- table$seconds[1] / table$seconds
table$efficiency <- table$speedup / table$workers
print(table, digits = 3)

ens <- reference
status <- table(ens$status)
lines <- c(
  "# Ensemble throughput",
  "",
  paste0("Written by `bench/ensemble.R` on ", format(Sys.time(), "%Y-%m-%d"),
         ", ", parallel::detectCores(), " cores, ", R.version.string,
         "; load average before the benchmark ", load_before, " (other ",
         "work on the machine). Fastest of ", repeats, " sweeps each."),
  "",
  paste0("A sensitivity sweep of the default site: ", nruns, " steady ",
         "states (base model, prescribed bottom water), a Latin hypercube ",
         "of ", paste0("`", names(defaults), "`", collapse = ", "),
         " between 0.5 and 1.5 times their defaults, each started from the ",
         "steady state of the defaults; all scalar outputs and the O2 ",
         "penetration depth returned. Local PSOCK clusters started ",
         "beforehand (start-up listed apart), one run per chunk, batches ",
         "sized by `duvrin_ensemble()` (about 10 s each), checkpoint ",
         "files written to a temporary directory, progress lines on."),
  "",
  "| workers | cluster start-up, s | sweep, s | runs/s | speed-up | efficiency | same bits as sequential |",
  "|---:|---:|---:|---:|---:|---:|:---|",
  sprintf("| %d | %.2f | %.2f | %.1f | %.2f | %.2f | %s |", table$workers,
          table$startup, table$seconds, table$runs_per_second,
          table$speedup, table$efficiency,
          ifelse(is.na(table$identical), "(reference)",
                 ifelse(table$identical, "yes (identical())", "NO"))),
  "",
  paste0("Run status: ", paste(names(status), status, sep = " ",
                               collapse = ", "), ". Steady-state iterations ",
         "per run: ", paste(range(ens$iterations, na.rm = TRUE),
                            collapse = " to "), "."),
  "",
  paste0("Each run is short (", sprintf("%.3f", table$seconds[1] / nruns),
         " s sequentially), so with many workers the master's hand-out and ",
         "collection of every chunk, the wait for the slowest chunk at the ",
         "end of each batch and the other processes on the machine weigh ",
         "more; the efficiency is lowest for these short runs.")
)
writeLines(lines, results_file)
message("written ", results_file)
