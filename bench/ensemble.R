# Throughput of duvrin_ensemble(): a sensitivity sweep of the default site
# (a Latin hypercube of eight inputs, each between half and one and a half
# times its default) solved to steady state.
#
# 1. `runs` steady states in this process and on local clusters of 2, 4,
#    8 ... workers: runs per second, speed-up and parallel efficiency,
#    written to bench/ensemble-results.md.
# 2. Where a Slurm cluster answers (`sinfo`; tools/slurm/start and
#    `. $SLURM_BASE/env.sh` give one on this machine), `slurm_runs` and ten
#    times as many steady states of the README's sweep in one session (on
#    threads, and one run after another), on local workers and through
#    Slurm with the default chunking (one core a job, and the node's cores
#    a job) and at several chunk sizes, with both engines: the section
#    "Ensemble throughput" of bench/README.md and the figures of the
#    README's ensemble section, between their markers.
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

# 2. Throughput through Slurm against one session on the same cores, side
# by side: the README's sweep (a Latin hypercube of three inputs) at
# `slurm_runs` and ten times as many steady states. The session solves on
# as many threads as the Slurm node has cores (start the cluster and this
# script on the same cores, e.g. under `taskset`).
node_cores <- as.integer(system2("sinfo", c("-h", "-N", "-o", "%c"),
                                 stdout = TRUE)[1])
readme_sweep <- function(n) {
  set.seed(20240602)
  as.data.frame(FME::Latinhyper(
    cbind(min = c(rfdet = 0.025, cflux = 400, o2bw = 125),
          max = c(0.075, 1200, 375)), n))
}
template <- system.file("batchtools", "slurm.tmpl", package = "DUVRIN")
slurm <- batchtools::makeClusterFunctionsSlurm(template)
# The checkpoints and future.batchtools' registries in a folder of their
# own (on a file system the node sees), removed at the end.
work <- tempfile("slurm-bench-", tmpdir = getwd())
dir.create(work)
bench_dir <- setwd(work)

# One sweep of `table`, timed, with the batch jobs its results came from.
case <- function(label, table, reference = NULL, ...) {
  checkpoint <- file.path(work, basename(tempfile("sweep-")))
  on.exit(unlink(checkpoint, recursive = TRUE))
  message(nrow(table), " runs: ", label)
  run <- timed(sweep(table = table, checkpoint = checkpoint,
                     progress = FALSE, ...))
  written <- lapply(list.files(file.path(checkpoint, "results"),
                               full.names = TRUE), function(file) {
    readRDS(file)[[1]]
  })
  jobs <- unique(unlist(lapply(written, function(r) r$job)))
  message("  ", format(run$seconds), " s")
  list(value = run$value,
       row = data.frame(runs = nrow(table), how = label, jobs = length(jobs),
                        seconds = run$seconds,
                        # A run's cost in the jobs, core seconds.
                        cost = if (length(written) == 0) NA_real_ else
                          stats::median(vapply(written, function(r) {
                            r$seconds
                          }, 0)),
                        identical = if (is.null(reference)) NA else
                          identical(run$value, reference)))
}
sessions <- paste("one session,", node_cores, "threads")
on_cores <- paste0(node_cores, " cores a job")
slurm_load <- load_average()
rows <- list()
for (n in c(slurm_runs, 10L * slurm_runs)) {
  table <- readme_sweep(n)
  threaded <- case(sessions, table, threads = node_cores)
  reference <- threaded$value
  rows <- c(rows, list(threaded$row))
  more <- function(label, ...) {
    rows[[length(rows) + 1]] <<- case(label, table, reference, ...)$row
  }
  if (n == slurm_runs) {
    more("one session, one run after another", threads = 0)
    more(paste(node_cores, "local workers"), cl = node_cores)
  }
  more("Slurm, default chunks, 1 core a job", engine = "batchtools",
       cl = slurm)
  more(paste("Slurm, default chunks,", on_cores), engine = "batchtools",
       cl = slurm, resources = list(ncpus = node_cores))
  for (jobs in c(4L, 20L)) {
    more(paste("Slurm, chunks of", n / jobs, "runs, 1 core a job"),
         engine = "batchtools", cl = slurm, chunk_size = n / jobs)
  }
  if (n == slurm_runs) {
    future::plan(future.batchtools::batchtools_slurm, template = template)
    more("future.batchtools on Slurm, default chunks, 1 core a job",
         engine = "future")
    future::plan(future::sequential)
  }
}
setwd(bench_dir)
unlink(work, recursive = TRUE)
through <- do.call(rbind, rows)
through$per_run_ms <- 1000 * through$seconds / through$runs
session_seconds <- through$seconds[through$how == sessions]
through$against_session <- through$seconds /
  session_seconds[match(through$runs, through$runs[through$how == sessions])]
print(through, digits = 3)

row <- function(n, how) through[through$runs == n & through$how == how, ]
format_runs <- function(n) format(n, big.mark = ",")
one_core <- "Slurm, default chunks, 1 core a job"
many_cores <- paste("Slurm, default chunks,", on_cores)
# "faster" or "slower" than the session, as measured.
against <- function(n, how) {
  if (row(n, how)$against_session < 1) "faster" else "slower"
}
jobs_text <- function(n) paste(n, if (n == 1) "job" else "jobs")
# A generated paragraph, wrapped as the text around it.
wrapped <- function(...) strwrap(paste0(...), width = 79)
section <- c(
  "<!-- ensemble throughput: written by bench/ensemble.R -->",
  "## Ensemble throughput: one session, local workers, Slurm",
  "",
  wrapped("Written by `bench/ensemble.R` on ", format(Sys.time(), "%Y-%m-%d"),
          " (a one-node Slurm cluster of ", node_cores, " cores, ",
          "`tools/slurm/start`, Slurm 22.05, started with the benchmark on ",
          "the same ", node_cores, " of the machine's ",
          parallel::detectCores(), " cores, shared with other work; load ",
          "average ", slurm_load, " before): ", format_runs(slurm_runs),
          " and ", format_runs(10 * slurm_runs), " steady ",
          "states of the README's sweep (a Latin hypercube of `rfdet` ",
          "0.025-0.075, `cflux` 400-1200, `o2bw` 125-375), each ",
          "started from the steady state of the defaults, all scalar ",
          "outputs and the O2 penetration depth (an `extract` function) ",
          "returned, with the package's template. Each sweep once, against ",
          "one session on as many threads as the node has cores; every one ",
          "gave the bits of that session's (`identical()`)."),
  "",
  "| runs | how | batch jobs | wall time, s | ms per run | against one session | same bits |",
  "|---:|:---|---:|---:|---:|---:|:---|",
  sprintf("| %s | %s | %s | %.1f | %.2f | %.2f | %s |",
          format_runs(through$runs), through$how,
          ifelse(through$jobs == 0, "-", as.character(through$jobs)),
          through$seconds, through$per_run_ms, through$against_session,
          ifelse(is.na(through$identical), "(reference)",
                 ifelse(through$identical, "yes", "NO"))),
  "",
  wrapped("In the jobs of one core a steady state cost ",
          sprintf("%.1f", 1000 * row(slurm_runs, one_core)$cost), " ms, so ",
          format_runs(slurm_runs), " of them are ",
          sprintf("%.0f", slurm_runs * row(slurm_runs, one_core)$cost),
          " core seconds, and the default chunking, a minute of work a job ",
          "from the cost measured on the first runs, gave ",
          jobs_text(row(slurm_runs, one_core)$jobs), " of one core: ",
          "each pays its start (scheduling, R, the packages) and solves on ",
          "its own cores what the session solves on all of them. ",
          "The session's threads solve the steady states in compiled code, ",
          "but what R does of each run (here `extract` and the run's ",
          "outputs) is done one run at a time, which processes (local ",
          "workers, jobs of one core) do side by side; at ",
          format_runs(10 * slurm_runs), " runs the default chunking gave ",
          jobs_text(row(10 * slurm_runs, one_core)$jobs), " of one core, ",
          against(10 * slurm_runs, one_core), " than the session, and ",
          jobs_text(row(10 * slurm_runs, many_cores)$jobs), " of ",
          node_cores, " cores, ", against(10 * slurm_runs, many_cores),
          ". On one node Slurm has ",
          "no cores the session lacks; it is worth it with more nodes and ",
          "for sweeps of many minutes of work."),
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

small <- function(how) row(slurm_runs, how)$seconds
large <- function(how) row(10L * slurm_runs, how)$seconds
figures <- c(
  "<!-- ensemble figures: written by bench/ensemble.R -->",
  wrapped("Measured by `bench/ensemble.R` on ", format(Sys.time(), "%Y-%m-%d"),
          " on this project's one-node Slurm cluster of ", node_cores,
          " cores (load average ", slurm_load, " before), against one ",
          "session on the same cores: ", format_runs(slurm_runs),
          " steady states took ", sprintf("%.1f", small(sessions)), " s on ",
          node_cores, " threads of one session, ",
          sprintf("%.1f", small("one session, one run after another")),
          " s one run after another, and ", sprintf("%.1f", small(one_core)),
          " s through Slurm with the default chunking (",
          jobs_text(row(slurm_runs, one_core)$jobs), " of one core; ",
          sprintf("%.1f", small(many_cores)), " s with ", on_cores, "), ",
          against(slurm_runs, one_core), " than the session; ",
          format_runs(10 * slurm_runs), " took ",
          sprintf("%.1f", large(sessions)), " s in the session and ",
          sprintf("%.1f", large(one_core)), " s through Slurm (",
          jobs_text(row(10 * slurm_runs, one_core)$jobs), " of one core; ",
          sprintf("%.1f", large(many_cores)), " s with ", on_cores, "). ",
          "`bench/README.md` has the table."),
  "<!-- end of ensemble figures -->")
replace_block(file.path(dirname(here), "README.md"), figures,
              "<!-- ensemble figures: written by bench/ensemble.R -->",
              "<!-- end of ensemble figures -->")
