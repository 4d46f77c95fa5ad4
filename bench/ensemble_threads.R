# Ensembles on threads against the sequential ensemble, side by side in one
# run, each result checked to be the sequential ensemble's bits:
#
# - steady states of the base model for a Latin hypercube of cflux, rfdet,
#   o2bw, no3bw and biotcoef within +-50 % of their defaults, started from the
#   default steady state: the sequential ensemble (threads = 0, every run
#   through duvrin_steady()) and 1, 2, 4, 8 ... threads, with speed-up and
#   parallel efficiency against 1 thread; beside each thread count the same
#   number of forked processes of one thread each (the machine's own
#   ceiling); and, where taskset exists, the same on two cores (taskset -c
#   0,1, the default number of threads); each threaded case timed five
#   times, the fastest counting;
# - one-year runs of the microalgal model with the bottom-water box and
#   seasonal light for a hypercube of the same inputs: sequential and on
#   threads;
# - one steady state solved by the Newton solver through a model instance
#   and through the registered routine, alternately.
#
#   Rscript bench/ensemble_threads.R [steady runs] [year runs] [threads ...]
#
# with DUVRIN installed in a library on .libPaths() and FME for the
# hypercube. Writes bench/ensemble-threads-results.md.

library(DUVRIN)

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
if (length(args) >= 1 && args[1] == "--two-cores") {
  # The child of the two-core measurement: the steady sweep at the default
  # number of threads, its seconds and whether its bits match.
  sweep <- readRDS(args[2])
  solve <- function(runs) {
    duvrin_ensemble(runs, y0 = sweep$y0, outputs = sweep$outputs,
                    progress = FALSE)
  }
  solve(sweep$runs[1:2, ])
  seconds <- cpu <- numeric(0)
  for (r in seq_len(sweep$repeats)) {
    start <- proc.time()
    ens <- solve(sweep$runs)
    used <- proc.time() - start
    seconds[r] <- used[["elapsed"]]
    cpu[r] <- used[["user.self"]] + used[["sys.self"]]
  }
  saveRDS(list(seconds = min(seconds), cpu = cpu[which.min(seconds)],
               threads = duvrin_threads(),
               identical = identical(ens, sweep$reference)), args[3])
  quit(save = "no")
}
args <- as.integer(args)
steady_runs <- if (length(args) >= 1) args[1] else 2000L
year_runs <- if (length(args) >= 2) args[2] else 200L
thread_counts <- if (length(args) >= 3) args[-(1:2)] else {
  unique(pmin(c(1L, 2L, 4L, 8L, parallel::detectCores() - 1L),
              parallel::detectCores()))
}
results_file <- file.path(here, "ensemble-threads-results.md")

load_average <- function() {
  if (file.exists("/proc/loadavg")) {
    strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
  } else {
    "unknown"
  }
}

# Wall time and the CPU time of the process (all its threads): more CPU
# time per run on more threads is contention (for cores, caches, memory),
# wall time beyond the CPU time spread over the threads is waiting.
timed <- function(expr) {
  start <- proc.time()
  value <- force(expr)
  used <- proc.time() - start
  list(value = value, seconds = used[["elapsed"]],
       cpu = used[["user.self"]] + used[["sys.self"]] +
         used[["user.child"]] + used[["sys.child"]])
}

# The machine is shared: each threaded case is timed `repeats` times and
# the fastest counts (every repeat is checked against the reference).
repeats <- 5
fastest <- function(solve, reference, same = identical) {
  times <- lapply(seq_len(repeats), function(r) timed(solve()))
  best <- which.min(vapply(times, function(t) t$seconds, 0))
  list(seconds = times[[best]]$seconds, cpu = times[[best]]$cpu,
       identical = all(vapply(times, function(t) {
         same(t$value, reference)
       }, NA)))
}

hypercube <- function(n, seed) {
  defaults <- duvrin_forcings()$constant[c("cflux", "rfdet", "o2bw", "no3bw",
                                           "biotcoef")]
  set.seed(seed)
  as.data.frame(FME::Latinhyper(cbind(min = 0.5 * defaults,
                                      max = 1.5 * defaults), n))
}

lines <- c("# Ensembles on threads", "",
           paste0("Measured by `Rscript bench/ensemble_threads.R` on ",
                  parallel::detectCores(), " cores; load average ",
                  load_average(), " at the start."), "")

# Steady states.
outputs <- c("o2flux", "dicflux", "no3flux", "nh3flux", "fracoxic")
runs <- hypercube(steady_runs, 20261225)
y0 <- duvrin_steady()
steady <- function(threads) {
  duvrin_ensemble(runs, y0 = y0, outputs = outputs, threads = threads,
                  progress = FALSE)
}
message("steady states: sequential")
sequential <- timed(steady(0))
reference <- sequential$value
rows <- list(data.frame(threads = "sequential", seconds = sequential$seconds,
                        cpu = sequential$cpu, identical = NA))
for (n in thread_counts) {
  message("steady states: ", n, " threads")
  t <- fastest(function() steady(n), reference)
  rows[[length(rows) + 1]] <- data.frame(
    threads = as.character(n), seconds = t$seconds, cpu = t$cpu,
    identical = t$identical)
}
# The machine's own ceiling: n processes of one thread each, forked
# together, each solving a contiguous n-th of the runs. More CPU time per
# run there than on one thread is contention for the machine's cores,
# caches and memory, which no engine in one process avoids.
processes <- function(n) {
  shares <- split(seq_len(nrow(runs)),
                  cut(seq_len(nrow(runs)), n, labels = FALSE))
  parts <- parallel::mclapply(shares, function(ids) {
    duvrin_ensemble(runs[ids, , drop = FALSE], y0 = y0, outputs = outputs,
                    threads = 1, progress = FALSE)
  }, mc.cores = n, mc.preschedule = FALSE)
  whole <- do.call(rbind, parts)
  whole$run <- seq_len(nrow(whole))
  whole
}
same_table <- function(a, b) identical(as.list(a), as.list(b))
if (.Platform$OS.type == "unix") {
  for (n in thread_counts[thread_counts > 1]) {
    message("steady states: ", n, " processes of one thread")
    t <- fastest(function() processes(n), reference, same_table)
    rows[[length(rows) + 1]] <- data.frame(
      threads = paste(n, "processes"), seconds = t$seconds, cpu = t$cpu,
      identical = t$identical)
  }
}
if (nzchar(Sys.which("taskset"))) {
  message("steady states: two cores")
  sweep <- tempfile(fileext = ".rds")
  answer <- tempfile(fileext = ".rds")
  saveRDS(list(runs = runs, y0 = y0, outputs = outputs,
               reference = reference, repeats = repeats), sweep)
  system2("taskset", c("-c", "0,1", file.path(R.home("bin"), "Rscript"),
                       file.path(here, "ensemble_threads.R"), "--two-cores",
                       sweep, answer))
  two <- readRDS(answer)
  rows[[length(rows) + 1]] <- data.frame(
    threads = paste0(two$threads, " (taskset -c 0,1)"),
    seconds = two$seconds, cpu = two$cpu, identical = two$identical)
}
table <- do.call(rbind, rows)
one <- table$seconds[table$threads == "1"]
count <- suppressWarnings(as.numeric(sub(" .*", "", table$threads)))
table$vs_sequential <- sequential$seconds / table$seconds
table$vs_one_thread <- one / table$seconds
table$efficiency <- ifelse(is.na(count), NA, table$vs_one_thread / count)
table$cpu_ms_per_run <- 1000 * table$cpu / steady_runs
table$cpu <- NULL
lines <- c(lines, paste0("## ", steady_runs, " steady states of the base ",
                         "model"), "",
           paste0("Latin hypercube of cflux, rfdet, o2bw, no3bw and biotcoef ",
                  "within +-50 % of the defaults, from the default steady ",
                  "state; ", sum(reference$status == "ok"), " of ",
                  nrow(reference), " ok. Load average after: ",
                  load_average(), "."), "",
           knitr::kable(table, digits = 3), "")

# One-year runs of the microalgal model with the box and seasonal light.
days <- 0:365
year <- duvrin_forcings(series = data.frame(time = days,
                                            lightsurf = duvrin_light(days)))
start <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic",
                      from = duvrin_steady(microalgae = TRUE))
year_set <- hypercube(year_runs, 20261226)
years <- function(threads) {
  duvrin_ensemble(year_set, forcings = year, times = days, y0 = start,
                  microalgae = TRUE, bottom_water = "dynamic",
                  outputs = c("o2flux", "chltot", "mpbprodtot"),
                  threads = threads, progress = FALSE)
}
message("years: sequential")
year_sequential <- timed(years(0))
year_rows <- list(data.frame(threads = "sequential",
                             seconds = year_sequential$seconds,
                             identical = NA))
for (n in utils::tail(thread_counts, 2)) {
  message("years: ", n, " threads")
  t <- fastest(function() years(n), year_sequential$value)
  year_rows[[length(year_rows) + 1]] <- data.frame(
    threads = as.character(n), seconds = t$seconds, identical = t$identical)
}
year_table <- do.call(rbind, year_rows)
year_table$vs_sequential <- year_sequential$seconds / year_table$seconds
lines <- c(lines, paste0("## ", year_runs, " one-year runs of the ",
                         "microalgal model with the box and seasonal light"),
           "",
           paste0("Hypercube of the same inputs, from the microalgal steady ",
                  "state; ", sum(year_sequential$value$status == "ok"),
                  " of ", nrow(year_sequential$value), " rows ok. Load ",
                  "average after: ", load_average(), "."), "",
           knitr::kable(year_table, digits = 3), "")

# One steady state through a model instance and through the routine.
variant <- DUVRIN:::model_variant(FALSE, "prescribed", "bench")
parameters <- duvrin_parameters()
forcing_now <- DUVRIN:::forcing_values(duvrin_forcings(), 0)
guess <- DUVRIN:::initial_state(NULL, variant, parameters, duvrin_forcings(),
                                "bench")
settings <- DUVRIN:::steady_settings("newton", list(), "bench")
solve <- function(host) {
  DUVRIN:::newton_solve(variant, parameters, forcing_now, guess, 0, settings,
                        host = host)
}
hosts <- c("instance", "routine")
same <- identical(solve("instance"), solve("routine"))
# Samples of 20 solves, alternating between the hosts.
samples <- 30
each <- 20
seconds <- matrix(NA_real_, samples, 2, dimnames = list(NULL, hosts))
for (r in seq_len(samples)) {
  for (host in if (r %% 2 == 0) hosts else rev(hosts)) {
    seconds[r, host] <- timed(for (k in seq_len(each)) solve(host))$seconds
  }
}
host_table <- data.frame(
  host = hosts, median_ms = 1000 * apply(seconds, 2, stats::median) / each,
  min_ms = 1000 * apply(seconds, 2, min) / each)
host_table$vs_routine <- host_table$median_ms / host_table$median_ms[2]
lines <- c(lines, "## One steady state: model instance against the routine",
           "", paste0("The Newton solver from the default initial state, ",
                      samples, " samples of ", each, " solves each, ",
                      "alternating; the same bits: ", same, "."), "",
           knitr::kable(host_table, digits = 3, row.names = FALSE), "")

writeLines(lines, results_file)
cat(lines, sep = "\n")
