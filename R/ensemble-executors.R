# How the runs of an ensemble are solved: in this process, on the workers of
# a `parallel` cluster or as futures (ensemble-future.R), handed out in
# batches of chunks (the batch scheduler's engine is in
# ensemble-batchtools.R). An executor has
# `run(ids, deliver)`, which solves the runs `ids` and hands every batch of
# outcomes to `deliver` as it finishes, and `close()`, which releases what
# was set up.
#
# A worker or future that dies costs the runs of its chunk only: they come
# back as lost outcomes (see ensemble_lost()) and the other chunks go on.

ensemble_executor <- function(engine, cl, job, ids, chunk_size, batch_size,
                              batch_seconds, checkpoint, resources, caller) {
  if (engine != "batchtools" && length(resources) > 0) {
    stop_duvrin(caller, "'resources' is for engine = \"batchtools\"")
  }
  if (engine == "batchtools") {
    return(batchtools_executor(cl, job, chunk_size, checkpoint, resources,
                               caller))
  }
  if (is.null(chunk_size)) chunk_size <- 1L
  pool <- if (engine == "future") {
    future_pool(cl, job, caller)
  } else if (is.null(cl)) {
    list(workers = 1L,
         solve = function(chunks) lapply(chunks, ensemble_chunk, job = job),
         close = function() invisible())
  } else {
    cluster_pool(cl, job, length(ids), caller)
  }
  list(run = batch_runner(pool, chunk_size, batch_size, batch_seconds),
       close = pool$close)
}

# Solves runs in batches: a batch is split into chunks of `chunk_size` runs,
# `pool$solve` returns the outcomes of each chunk in the order given, and the
# batch's outcomes are delivered together.
batch_runner <- function(pool, chunk_size, batch_size, batch_seconds) {
  function(ids, deliver) {
    round <- as.integer(pool$workers * chunk_size)
    size <- if (is.null(batch_size)) 2L * round else as.integer(batch_size)
    position <- 0L
    while (position < length(ids)) {
      batch <- ids[position + seq_len(min(size, length(ids) - position))]
      chunks <- unname(split(batch, ceiling(seq_along(batch) / chunk_size)))
      start <- proc.time()[["elapsed"]]
      results <- unlist(pool$solve(chunks), recursive = FALSE)
      seconds <- proc.time()[["elapsed"]] - start
      deliver(results)
      position <- position + length(batch)
      if (is.null(batch_size)) {
        size <- next_batch_size(size, seconds, batch_seconds, round)
      }
    }
  }
}

# The size of the next batch: as many rounds of chunks (one per worker) as
# fill the aimed duration at the pace of the last batch, growing at most
# fourfold from one batch to the next.
next_batch_size <- function(size, seconds, aimed, round) {
  fitting <- if (seconds > 0) size * aimed / seconds else Inf
  rounds <- floor(min(fitting, 4 * size) / round)
  as.integer(max(1, rounds) * round)
}

# The job as it sits in a worker process of a `parallel` cluster, sent once
# per ensemble.
worker_state <- new.env(parent = emptyenv())

ensemble_set_job <- function(job) {
  worker_state$job <- job
  invisible(TRUE)
}

ensemble_worker_chunk <- function(ids) {
  ensemble_chunk(ids, worker_state$job)
}

# The workers of a `parallel` cluster: started here for a number (and
# stopped at the end), or the user's cluster, checked to run this version of
# DUVRIN.
cluster_pool <- function(cl, job, nruns, caller) {
  own <- !inherits(cl, "cluster")
  if (own) {
    check_count(cl, "cl", caller)
    cl <- start_local_workers(min(as.integer(cl), max(1L, nruns)), caller)
  }
  alive <- rep(TRUE, length(cl))
  close_cluster <- function() {
    if (!own) return(invisible())
    if (any(alive)) try(parallel::stopCluster(cl[alive]), silent = TRUE)
    for (node in cl[!alive]) try(close(node$con), silent = TRUE)
  }
  ready <- tryCatch({
    if (own) parallel::clusterCall(cl, set_library_paths, .libPaths())
    parallel::clusterCall(cl, duvrin_version_on_worker)
  }, error = function(e) {
    close_cluster()
    stop_duvrin(caller, "the cluster's workers do not answer: ",
                conditionMessage(e))
  })
  missing <- which(vapply(ready, is.na, NA))
  if (length(missing) > 0) {
    close_cluster()
    stop_duvrin(caller, "DUVRIN cannot be loaded on worker ", missing[1],
                " of the cluster; install it there or set its library path ",
                "with parallel::clusterEvalQ(cl, .libPaths(\"<path>\"))")
  }
  mine <- as.character(utils::packageVersion("DUVRIN"))
  if (any(unlist(ready) != mine)) {
    close_cluster()
    stop_duvrin(caller, "the workers run DUVRIN ",
                paste(unique(unlist(ready)), collapse = ", "),
                ", this session ", mine, "; results would not be comparable")
  }
  parallel::clusterCall(cl, ensemble_set_job, job)
  sockets <- all(vapply(cl, function(node) {
    inherits(node$con, "sockconn")
  }, NA))
  list(workers = length(cl),
       solve = function(chunks) {
         if (!sockets) {
           return(parallel::clusterApplyLB(cl, chunks, ensemble_worker_chunk))
         }
         solved <- dispatch_chunks(cl, alive, chunks, job)
         alive <<- solved$alive
         solved$outcomes
       },
       close = function() {
         if (own) {
           close_cluster()
         } else if (any(alive)) {
           try(parallel::clusterCall(cl[alive], ensemble_set_job, NULL),
               silent = TRUE)
         }
       })
}

# Hands the chunks to the live workers of a socket cluster, one chunk per
# worker at a time, the next chunk to the first worker that answers. A
# worker whose connection breaks (the process died) is dropped; its chunk
# comes back as lost runs and the others go on.
dispatch_chunks <- function(cl, alive, chunks, job) {
  send_call <- utils::getFromNamespace("sendCall", "parallel")
  receive <- utils::getFromNamespace("recvResult", "parallel")
  outcomes <- vector("list", length(chunks))
  solving <- rep(NA_integer_, length(cl))
  lost <- function(chunk, text) {
    lapply(chunks[[chunk]], ensemble_lost, job = job,
           text = paste0(text, "; call again to solve it"))
  }
  waiting <- seq_along(chunks)
  while (length(waiting) > 0 || any(!is.na(solving))) {
    for (node in which(alive & is.na(solving))) {
      if (length(waiting) == 0) break
      sent <- tryCatch(send_call(cl[[node]], ensemble_worker_chunk,
                                 list(chunks[[waiting[1]]])),
                       error = function(e) e)
      if (inherits(sent, "error")) {
        alive[node] <- FALSE
      } else {
        solving[node] <- waiting[1]
        waiting <- waiting[-1]
      }
    }
    busy <- which(!is.na(solving))
    if (length(busy) == 0) {
      for (chunk in waiting) {
        outcomes[[chunk]] <- lost(chunk, "no worker of the cluster is left")
      }
      break
    }
    ready <- socketSelect(lapply(cl[busy], function(node) node$con))
    for (node in busy[ready]) {
      chunk <- solving[node]
      solving[node] <- NA_integer_
      value <- tryCatch(receive(cl[[node]]), error = function(e) e)
      if (inherits(value, "error")) {
        alive[node] <- FALSE
        outcomes[[chunk]] <- lost(chunk, paste0(
          "the worker solving this run stopped before returning it (",
          conditionMessage(value), ")"))
      } else if (inherits(value, "try-error")) {
        outcomes[[chunk]] <- lost(chunk, paste0(
          "the worker solving this run failed: ",
          conditionMessage(attr(value, "condition"))))
      } else {
        outcomes[[chunk]] <- value
      }
    }
  }
  list(outcomes = outcomes, alive = alive)
}

# Local workers on a port chosen here: R's own choice follows the session's
# random numbers, so two sessions that set the same seed would pick the same
# port at the same moment. The count is checked against what R and the
# machine can hold before any worker starts. Every worker writes its process
# id into a folder of its own as its first act, so that a start that fails
# (a worker that does not connect, connections running out) ends every
# process it started. Only a port taken between the check and the start,
# before any worker was launched, is tried again with the next candidate.
# `options` are further cluster options, for the tests.
start_local_workers <- function(n, caller, options = list()) {
  check_worker_count(n, caller)
  started <- tempfile("duvrin-workers-")
  dir.create(started)
  on.exit(unlink(started, recursive = TRUE), add = TRUE)
  record <- sprintf("invisible(file.create(file.path(%s, Sys.getpid())))",
                    deparse(started))
  arguments <- c("-e", shQuote(record), options$rscript_args)
  options$rscript_args <- NULL
  for (port in candidate_ports(5)) {
    if (!port_is_free(port)) next
    cl <- tryCatch(suppressWarnings(do.call(parallel::makePSOCKcluster, c(
      list(n, port = port, rscript_args = arguments), options))),
      error = function(e) e)
    if (!inherits(cl, "error")) return(cl)
    # Only the listening socket is made before the workers are launched.
    launched <- length(list.files(started)) > 0 ||
      !grepl("server socket", conditionMessage(cl))
    if (launched) {
      ended <- end_started_workers(started, n)
      stop_duvrin(caller, "could not start ", n, " local workers: ",
                  sub("[.]$", "", conditionMessage(cl)), "; ", ended,
                  " worker process", if (ended != 1) "es", " started for ",
                  "it ", if (ended != 1) "were" else "was", " ended; ",
                  "nothing was solved")
    }
  }
  stop_duvrin(caller, "could not start ", n, " local workers: no free ",
              "port found")
}

# Ends the `n` worker processes launched, by the ids they wrote into the
# folder `started`, waiting up to `wait` seconds for those still starting
# to write theirs; a process still there a second after it was asked to end
# is killed. Returns how many were ended.
end_started_workers <- function(started, n, wait = 20) {
  pids <- integer(0)
  deadline <- proc.time()[["elapsed"]] + wait
  repeat {
    found <- as.integer(list.files(started))
    tools::pskill(setdiff(found, pids), tools::SIGTERM)
    pids <- union(pids, found)
    if (length(pids) >= n || proc.time()[["elapsed"]] > deadline) break
    Sys.sleep(0.1)
  }
  for (attempt in 1:10) {
    alive <- pids[vapply(pids, process_alive, NA)]
    if (length(alive) == 0) break
    Sys.sleep(0.1)
  }
  tools::pskill(alive, tools::SIGKILL)
  length(pids)
}

# Whether process `pid` runs: it exists and is not a zombie waiting for its
# parent.
process_alive <- function(pid) {
  status <- file.path("/proc", pid, "stat")
  if (file.exists(status)) {
    fields <- strsplit(sub("^.*[)] ", "", readLines(status, 1L)), " ")[[1]]
    return(fields[1] != "Z")
  }
  isTRUE(tools::pskill(pid, 0L))
}

# The most connections R holds at once (its fixed limit, the standard
# connections among them); each worker keeps one open, and the start one
# more to listen on.
kMaxConnections <- 128L

# Memory of a worker process with DUVRIN loaded after a steady state and a
# run, MB (about 125 MB measured; rounded up).
kWorkerMemory <- 150

# Refuses a count of local workers that R or the machine cannot hold, before
# any starts: more than the connections R has left, more than twice the
# cores (each worker would get less than half of one), or more than the
# memory available holds.
check_worker_count <- function(n, caller) {
  open <- nrow(showConnections(all = TRUE))
  free <- kMaxConnections - open - 1L
  more <- "; give fewer workers, or engine = \"batchtools\" for more"
  if (n > free) {
    stop_duvrin(caller, "'cl' asks for ", n, " local workers, but R can ",
                "hold ", free, " more connections, one per worker (",
                kMaxConnections, " at most, ", open, " open)", more)
  }
  cores <- parallel::detectCores()
  if (!is.na(cores) && n > 2 * cores) {
    stop_duvrin(caller, "'cl' asks for ", n, " local workers, but the ",
                "machine has ", cores, " cores (at most ", 2 * cores,
                " workers, two per core)", more)
  }
  available <- available_memory()
  if (!is.na(available) && n * kWorkerMemory > available) {
    stop_duvrin(caller, "'cl' asks for ", n, " local workers of about ",
                kWorkerMemory, " MB each, but the machine has ",
                floor(available), " MB of memory available", more)
  }
  invisible(n)
}

# Memory available to new processes, MB; NA where the system does not say.
available_memory <- function() {
  if (!file.exists("/proc/meminfo")) return(NA_real_)
  info <- readLines("/proc/meminfo")
  line <- grep("^MemAvailable:", info, value = TRUE)
  if (length(line) == 0) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Candidate ports in 11000-30999 from this process's id and the clock, with
# no use of the session's random numbers.
candidate_ports <- function(n) {
  clock <- as.numeric(Sys.time()) * 1000
  start <- (Sys.getpid() * 7919 + floor(clock %% 1e6)) %% 20000
  as.integer(11000 + (start + seq_len(n * 8) * 4099) %% 20000)
}

port_is_free <- function(port) {
  socket <- tryCatch(serverSocket(port), error = function(e) NULL)
  if (is.null(socket)) return(FALSE)
  close(socket)
  TRUE
}

# What a fresh R process of a future or a batch job needs to solve chunks of
# the job: a function that loads DUVRIN from this session's library paths,
# and the job serialized, so that reading it needs nothing loaded first.
remote_job <- function(job) {
  list(run = remote_chunk, payload = serialize(job, NULL),
       paths = .libPaths(),
       version = as.character(utils::packageVersion("DUVRIN")))
}

remote_chunk <- local(function(ids, payload, paths, version, store = NULL) {
  .libPaths(unique(c(paths, .libPaths())))
  suppressPackageStartupMessages(library("DUVRIN", character.only = TRUE))
  found <- as.character(utils::packageVersion("DUVRIN"))
  if (found != version) {
    stop("this worker loads DUVRIN ", found, ", the session ", version,
         "; results would not be comparable")
  }
  if (!is.null(store)) {
    # The chunk of a batch job, written to the checkpoint by the job itself.
    solve <- get("batch_job_chunk", envir = asNamespace("DUVRIN"))
    return(solve(ids, payload, store))
  }
  solve <- get("ensemble_chunk", envir = asNamespace("DUVRIN"))
  solve(ids, unserialize(payload))
}, envir = baseenv())

# Run in a fresh worker before DUVRIN is loaded there, so they live in the
# base environment rather than in the package's namespace.
set_library_paths <- local(function(paths) {
  .libPaths(paths)
  invisible(TRUE)
}, envir = baseenv())

# The package is attached, not only loaded, so that functions of the user
# such as `extract` find its exported functions on the workers too.
duvrin_version_on_worker <- local(function() {
  attached <- tryCatch(
    suppressPackageStartupMessages(library("DUVRIN", character.only = TRUE,
                                           logical.return = TRUE)),
    error = function(e) FALSE)
  if (!isTRUE(attached)) return(NA_character_)
  as.character(utils::packageVersion("DUVRIN"))
}, envir = baseenv())
