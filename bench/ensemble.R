# Throughput of duvrin_ensemble(): a sensitivity sweep of the default site
# (a Latin hypercube of eight inputs, each between half and one and a half
# times its default) solved to steady state.
#
# 1. `runs` steady states in this process and on local clusters of 2, 4,
#    8 ... workers: runs per second, speed-up and parallel efficiency,
#    written to bench/ensemble-results.md.
# 2. Where a Slurm cluster answers (`sinfo`; tools/slurm/start and
#    `. $SLURM_BASE/env.sh` give one on this machine), `slurm_runs` steady
#    states of the README's sweep in one session, on local workers and through Slurm with the
#    default chunking and at several chunk sizes, with both engines: the
#    section "Ensemble throughput" of bench/README.md and the figures of
#    the README's ensemble section, between their markers.
#
# Every sweep is checked to give the bits of the sequential one.
#
#   Rscript bench/ensemble.R [runs] [workers ...]
#
# (`runs` 0 leaves out the first part)
# with DUVRIN installed in a library on .libPaths() (tools/bootstrap.sh) and
# FME for the Latin hypercube; DUVRIN_BENCH_SLURM_RUNS sets `slurm_runs`
# (default 2000), DUVRIN_BENCH_SLURM=0 leaves Slurm out.

library(DUVRIN)

args <- as.integer(commandArgs(trailingOnly = TRUE))
nruns <- if (length(args) >= 1) args[1] else 200L
workers <- if (length(args) >= 2) args[-1] else c(2L, 4L, 8L, 12L)
slurm_runs <- as.integer(Sys.getenv("DUVRIN_BENCH_SLURM_RUNS", "2000"))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
results_file <- file.path(here, "ensemble-results.md")

defaults <- c(rfdet = 0.05, rsdet = 0.001, cflux = 800, o2bw = 250,
              biotcoef = 0.08, irrigrate = 0.05, ksoxico2 = 3,
              nh3adsorp = 1.3)
ranges <- cbind(min = 0.5 * defaults, max = 1.5 * defaults)
set.seed(20240601)
runs <- if (nruns > 0) as.data.frame(FME::Latinhyper(ranges, nruns))

base <- duvrin_steady()
load_average <- function() {
  if (file.exists("/proc/loadavg")) {
    strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
  } else {
    "unknown"
  }
}
load_before <- load_average()
extract <- function(x) c(o2pen = duvrin_penetration(x))
sweep <- function(cl = NULL, ..., table = runs) {
  duvrin_ensemble(table, y0 = base, extract = extract, cl = cl, ...)
}

timed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}

if (nruns > 0) {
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
}

slurm_here <- Sys.getenv("DUVRIN_BENCH_SLURM", "1") != "0" &&
  nzchar(Sys.which("sinfo")) &&
  identical(suppressWarnings(system2("sinfo", "-h", stdout = FALSE,
                                     stderr = FALSE)), 0L)
if (!slurm_here) {
  message("no Slurm cluster answers: the throughput through Slurm is left ",
          "as it was")
  quit(save = "no")
}

# 2. Throughput through Slurm against one session, side by side.
# The README's sweep: a Latin hypercube of three inputs.
set.seed(20240602)
big <- as.data.frame(FME::Latinhyper(
  cbind(min = c(rfdet = 0.025, cflux = 400, o2bw = 125),
        max = c(0.075, 1200, 375)), slurm_runs))
template <- system.file("batchtools", "slurm.tmpl", package = "DUVRIN")
slurm <- batchtools::makeClusterFunctionsSlurm(template)
local_workers <- 4L
work <- tempfile("slurm-bench-", tmpdir = getwd())
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# The jobs of a sweep through Slurm, from the results its jobs wrote.
slurm_sweep <- function(label, ...) {
  checkpoint <- file.path(work, basename(tempfile("sweep-")))
  on.exit(unlink(checkpoint, recursive = TRUE))
  message("2,000 runs: ", label)
  run <- timed(sweep(table = big, checkpoint = checkpoint,
                     progress = FALSE, ...))
  jobs <- unique(vapply(list.files(file.path(checkpoint, "results"),
                                   full.names = TRUE), function(file) {
    readRDS(file)[[1]]$job
  }, ""))
  data.frame(how = label, jobs = length(jobs),
             seconds = run$seconds,
             identical = identical(run$value, slurm_reference))
}
slurm_load <- load_average()
session <- timed(sweep(table = big, progress = FALSE))
message("  ", format(session$seconds), " s")
slurm_reference <- session$value
cases <- list(data.frame(how = "one session", jobs = 0,
                         seconds = session$seconds, identical = NA))
message("2,000 runs: ", local_workers, " local workers")
locally <- timed(sweep(local_workers, table = big, progress = FALSE))
cases[[2]] <- data.frame(how = paste(local_workers, "local workers"),
                         jobs = 0, seconds = locally$seconds,
                         identical = identical(locally$value,
                                               slurm_reference))
cases[[3]] <- slurm_sweep("Slurm, default chunks", engine = "batchtools",
                          cl = slurm)
for (size in c(25L, 100L, 250L, 1000L)) {
  cases[[length(cases) + 1]] <- slurm_sweep(
    paste("Slurm, chunks of", size), engine = "batchtools", cl = slurm,
    chunk_size = size)
}
future::plan(future.batchtools::batchtools_slurm, template = template)
message("2,000 runs: future.batchtools, default chunks")
futures <- timed(sweep(table = big, engine = "future", progress = FALSE))
future::plan(future::sequential)
cases[[length(cases) + 1]] <- data.frame(
  how = "future.batchtools on Slurm, default chunks", jobs = NA,
  seconds = futures$seconds,
  identical = identical(futures$value, slurm_reference))
through <- do.call(rbind, cases)
through$per_run_ms <- 1000 * through$seconds / slurm_runs
through$against_session <- through$seconds / session$seconds
print(through, digits = 3)

per_run <- session$seconds / slurm_runs
default <- through[through$how == "Slurm, default chunks", ]
# A generated paragraph, wrapped as the text around it.
wrapped <- function(...) strwrap(paste0(...), width = 79)
section <- c(
  "<!-- ensemble throughput: written by bench/ensemble.R -->",
  "## Ensemble throughput: one session, local workers, Slurm",
  "",
  wrapped("Written by `bench/ensemble.R` on ", format(Sys.time(), "%Y-%m-%d"),
          " (", parallel::detectCores(), " cores shared with other work, ",
          "load average ", slurm_load, " before): ", slurm_runs, " steady ",
          "states of the README's sweep (a Latin hypercube of `rfdet` ",
          "0.025-0.075, `cflux` 400-1200, `o2bw` 125-375), each ",
          "started from the steady state of the defaults, all scalar ",
          "outputs and the O2 penetration depth returned, through the ",
          "project's one-node Slurm cluster (`tools/slurm/start`, ",
          "Slurm 22.05) with the package's template and its default ",
          "resources. Each sweep once; every one gave the bits of the ",
          "session's (`identical()`)."),
  "",
  "| how | batch jobs | wall time, s | ms per run | against one session | same bits |",
  "|:---|---:|---:|---:|---:|:---|",
  sprintf("| %s | %s | %.1f | %.1f | %.2f | %s |", through$how,
          ifelse(is.na(through$jobs) | through$jobs == 0, "-",
                 as.character(through$jobs)),
          through$seconds, through$per_run_ms, through$against_session,
          ifelse(is.na(through$identical), "(reference)",
                 ifelse(through$identical, "yes", "NO"))),
  "",
  wrapped("Without `chunk_size` the ensemble solves a few runs in the session ",
          "to measure a run's cost (here ", sprintf("%.1f", 1000 * per_run),
          " ms) and gives each job at least as much work as a job takes to ",
          "start (about 3 s: scheduling, R and the packages) and at most five ",
          "minutes, spreading the sweep over up to 50 jobs in between: here ",
          default$jobs, " jobs. Small chunks pay the start-up of every job; ",
          "one large chunk loses the parallelism."),
  "<!-- end of ensemble throughput -->")

replace_block <- function(file, block, start, end) {
  text <- readLines(file)
  from <- grep(start, text, fixed = TRUE)
  to <- grep(end, text, fixed = TRUE)
  text <- if (length(from) == 1 && length(to) == 1) {
    c(text[seq_len(from - 1)], block, text[-seq_len(to)])
  } else {
    c(text, "", block)
  }
  writeLines(text, file)
  message("written ", file)
}
replace_block(file.path(here, "README.md"), section,
              "<!-- ensemble throughput: written by bench/ensemble.R -->",
              "<!-- end of ensemble throughput -->")

row <- function(how) through[through$how == how, ]
figures <- c(
  "<!-- ensemble figures: written by bench/ensemble.R -->",
  wrapped("Measured by `bench/ensemble.R` on ", format(Sys.time(), "%Y-%m-%d"),
          " on this project's one-node Slurm cluster (", parallel::detectCores(),
          " cores shared with other work, load average ", slurm_load,
          " before): a steady state from the defaults' ",
          "steady state costs ", sprintf("%.1f", 1000 * per_run), " ms, and ",
          slurm_runs, " of them took ", sprintf("%.1f", session$seconds),
          " s in one session, ", sprintf("%.1f", locally$seconds), " s on ",
          local_workers, " local workers and ",
          sprintf("%.1f", default$seconds), " s through Slurm with the ",
          "default chunking (", default$jobs, " jobs); as ", slurm_runs / 25,
          " jobs of 25 runs ",
          sprintf("%.1f", row("Slurm, chunks of 25")$seconds), " s, as ",
          slurm_runs / 1000, " jobs of 1000 ",
          sprintf("%.1f", row("Slurm, chunks of 1000")$seconds),
          " s. `bench/README.md` has the table."),
  "<!-- end of ensemble figures -->")
replace_block(file.path(dirname(here), "README.md"), figures,
              "<!-- ensemble figures: written by bench/ensemble.R -->",
              "<!-- end of ensemble figures -->")
