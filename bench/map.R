# Cost of sea-floor maps: the world ocean at 1 degree (marelac's bathymetry,
# about 42,500 columns) through duvrin_map() on threads of one process, on
# local worker processes, and optionally as jobs of a Slurm cluster; and a
# shelf sea at 0.25 degree. Each map is checked before its time counts: the
# same bits from every engine, and sampled cells against their steady state
# solved alone with tight tolerances. For the maps solved on threads of this
# process, where the time goes: the set-up of the cells' inputs, the
# starting states (continuation along the depth, solved one after another
# in R), the ensemble calls (the compiled solves on the threads, the check
# of the inventories in R, the runs that go through R one by one, the
# result table), the cells' grids and O2 penetration, and the rest (the
# map's table). Writes the section "Sea-floor maps" to bench/map-results.md
# and into bench/README.md.
#
#   Rscript bench/map.R [workers [threads ...]] [--slurm]
#
# workers (default 4) local worker processes of one thread each; threads
# (default 4 and every core this process may use, duvrin_threads()) for
# the maps on threads of one process. With DUVRIN installed in a library on
# .libPaths(). --slurm needs a running Slurm cluster (tools/slurm/start;
# hold the lock of the machine's one-node cluster while it runs) and a
# working directory its nodes see.

library(DUVRIN)

args <- commandArgs(trailingOnly = TRUE)
slurm <- "--slurm" %in% args
numbers <- suppressWarnings(as.integer(args))
numbers <- numbers[!is.na(numbers)]
workers <- if (length(numbers) > 0) numbers[1] else 4L
thread_counts <- if (length(numbers) > 1) numbers[-1] else
  unique(c(4L, duvrin_threads()))
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
results_file <- file.path(here, "map-results.md")
readme <- file.path(here, "README.md")
load_average <- function() {
  if (!file.exists("/proc/loadavg")) return("unknown")
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
}

# A shelf sea at 0.25 degree: the North Sea, the Skagerrak and the shelf
# edge west of them, with water depths interpolated bilinearly from the
# 1-degree bathymetry (the cost of the finer grid, not finer data).
shelf_sea_cells <- function(step = 0.25) {
  b <- marelac::Bathymetry
  lon <- seq(-9.875, 12.875, by = step)
  lat <- seq(49.125, 61.875, by = step)
  along_lon <- apply(b$z, 2, function(column) {
    stats::approx(b$x, column, xout = lon)$y
  })
  height <- t(apply(along_lon, 1, function(row) {
    stats::approx(b$y, row, xout = lat)$y
  }))
  cells <- data.frame(longitude = rep(lon, length(lat)),
                      latitude = rep(lat, each = length(lon)),
                      height = as.vector(height))
  cells <- cells[is.finite(cells$height) & cells$height < 0, ]
  data.frame(longitude = cells$longitude, latitude = cells$latitude,
             water_depth = -cells$height)
}

# Sampled cells of a map, ten of each depth class, against their steady
# state solved alone from the default initial state with tolerances a
# hundred times tighter; cells whose tight solve does not converge are
# counted, not compared, and so are cells further than kCellTolerance
# (relative) from it in O2 uptake, carbon oxidation or denitrification.
kCellTolerance <- 1e-6
variables <- duvrin_variables()
forcing_names <- variables$name[variables$kind == "forcing"]
check_cells <- function(map, n = 10) {
  set.seed(7)
  picked <- unlist(lapply(split(which(map$cells$status == "ok"),
                                map$cells$class[map$cells$status == "ok"]),
                          function(ok) ok[sample.int(length(ok),
                                                     min(n, length(ok)))]))
  worst <- 0
  unchecked <- 0
  off <- 0
  for (k in picked) {
    cell <- map$cells[k, ]
    site <- duvrin_site(cell$site)
    values <- as.list(cell[intersect(names(cell), c(
      forcing_names, grep("^diff", names(cell), value = TRUE)))])
    inputs <- DUVRIN:::override_inputs(list(parameters = site$parameters,
                                            forcings = site$forcings), values)
    alone <- duvrin_steady(inputs$parameters, inputs$forcings, check = FALSE,
                           rtol = 1e-9, atol = 1e-10, maxiter = 1000)
    if (!alone$converged) {
      unchecked <- unchecked + 1
      next
    }
    s <- duvrin_scalars(alone)
    names <- c("o2flux", "totmin", "denittot")
    differences <- abs(unlist(cell[names]) / unlist(s[names]) - 1)
    worst <- max(worst, differences)
    off <- off + any(differences > kCellTolerance)
  }
  list(worst = worst, checked = length(picked) - unchecked,
       unchecked = unchecked, off = off)
}

same_bits <- function(a, b) {
  columns <- c("status", "o2flux", "totmin", "denittot", "fracdenit")
  identical(a$cells[, columns], b$cells[, columns])
}

# The phases of a map, each the time spent in some functions of the
# package (wall s, the calls included). A phase is counted where it is not
# inside another one (the probe cells of the starting states are an
# ensemble too); the phases marked `inside` are counted inside the ensemble
# calls only. "the rest" is the map's time outside every phase.
kMapPhases <- list(
  list(phase = "set-up of the cells' inputs", inside = FALSE,
       functions = c("map_input", "map_runs", "map_groups")),
  list(phase = "starting states (continuation in R, probe cells on threads)",
       inside = FALSE, functions = "band_starts"),
  list(phase = "ensemble calls", inside = FALSE,
       functions = "duvrin_ensemble"),
  list(phase = "compiled solves on the threads", inside = TRUE,
       functions = "thread_call"),
  list(phase = "inventory check of the converged states (R)", inside = TRUE,
       functions = "thread_drifting"),
  list(phase = "runs through R one by one (refused, failed, for messages)",
       inside = TRUE, functions = "ensemble_run_one"),
  list(phase = "result tables", inside = TRUE, functions = "ensemble_table"),
  list(phase = "cells' grids and O2 penetration", inside = FALSE,
       functions = c("cells_by_grid", "penetration_depths")))

# Wraps the functions of the phases so that they add up their time and
# calls; returns the clock and a function that puts the originals back.
watch_phases <- function() {
  ns <- asNamespace("DUVRIN")
  clock <- new.env()
  originals <- list()
  # The function of the outer phase running now ("" for none).
  active <- ""
  for (p in kMapPhases) {
    for (name in p$functions) {
      clock[[name]] <- c(seconds = 0, calls = 0)
      originals[[name]] <- get(name, ns)
      local({
        watched <- name
        inside <- p$inside
        original <- originals[[name]]
        wrapper <- function(...) {
          counted <- if (inside) active == "duvrin_ensemble" else
            active == ""
          if (!counted) return(original(...))
          if (!inside) active <<- watched
          started <- proc.time()[["elapsed"]]
          on.exit({
            clock[[watched]] <- clock[[watched]] +
              c(proc.time()[["elapsed"]] - started, 1)
            if (!inside) active <<- ""
          })
          original(...)
        }
        utils::assignInNamespace(watched, wrapper, ns)
      })
    }
  }
  list(clock = clock, restore = function() {
    for (name in names(originals)) {
      utils::assignInNamespace(name, originals[[name]], ns)
    }
  })
}

phase_table <- function(clock, seconds) {
  rows <- lapply(kMapPhases, function(p) {
    total <- Reduce(`+`, lapply(p$functions, function(f) clock[[f]]))
    data.frame(phase = p$phase, inside = p$inside,
               seconds = total[["seconds"]], calls = total[["calls"]])
  })
  table <- do.call(rbind, rows)
  outside <- sum(table$seconds[!table$inside])
  rbind(table, data.frame(phase = "the rest (the map's table)",
                          inside = FALSE, seconds = seconds - outside,
                          calls = NA))
}

timed <- function(label, cells, ..., phases = FALSE) {
  message("bench/map.R: ", label, " (", nrow(cells), " cells), load ",
          load_average())
  load_before <- load_average()
  watching <- if (phases) watch_phases()
  map <- tryCatch(duvrin_map(cells, ...), finally = {
    if (phases) watching$restore()
  })
  list(label = label, map = map, cells = nrow(cells),
       failed = sum(map$cells$status != "ok"),
       retried = sum(map$cells$attempt > 1),
       seconds = map$seconds, load = paste(load_before, "/", load_average()),
       phases = if (phases) phase_table(watching$clock, map$seconds))
}

world <- duvrin_world_cells(1)
# Where duvrin_ensemble() has threads, each worker process keeps to one.
threaded <- "threads" %in% names(formals(duvrin_ensemble))
one_thread <- if (threaded) list(threads = 1L) else list()
cases <- list(do.call(timed, c(list(
  paste(workers, "local worker processes (cl =", paste0(workers, ")")),
  world, cl = workers), one_thread)))
reference <- cases[[1]]$map
if (threaded) {
  for (n in thread_counts) {
    cases[[length(cases) + 1]] <- timed(paste(n, "threads of one process"),
                                        world, threads = n, phases = TRUE)
  }
}
if (slurm) {
  template <- system.file("batchtools", "slurm.tmpl", package = "DUVRIN")
  # Jobs of up to 1000 cells, so that a band takes at most a few of the
  # node's cores.
  cases[[length(cases) + 1]] <- timed(
    "Slurm jobs of up to 1000 cells (one-node cluster, batchtools)", world,
    engine = "batchtools",
    cl = batchtools::makeClusterFunctionsSlurm(template,
                                               scheduler.latency = 0.1,
                                               fs.latency = 1),
    chunk_size = 1000, resources = list(walltime = 1800, memory = 1024))
}
check <- check_cells(reference)
identical_bits <- vapply(cases, function(case) {
  same_bits(case$map, reference)
}, NA)

shelf <- shelf_sea_cells()
regional <- if (threaded) {
  most <- max(thread_counts)
  timed(paste("shelf sea at 0.25 degree,", most, "threads of one process"),
        shelf, threads = most)
} else {
  timed(paste("shelf sea at 0.25 degree,", workers,
              "local worker processes"), shelf, cl = workers)
}
regional_check <- check_cells(regional$map)

row <- function(case, same) {
  sprintf("| %s | %d | %d | %d | %.1f | %.2f | %s | %s |", case$label,
          case$cells, case$failed, case$retried, case$seconds,
          1000 * case$seconds / case$cells, case$load,
          if (is.na(same)) "-" else if (same) "yes" else "NO")
}
# The phases of the maps on threads, one column per map.
phased <- Filter(function(case) !is.null(case$phases), cases)
phase_lines <- if (length(phased) > 0) {
  first <- phased[[1]]$phases
  cells <- vapply(seq_len(nrow(first)), function(i) {
    paste(vapply(phased, function(case) {
      p <- case$phases[i, ]
      sprintf("%.1f (%.0f %%%s)", p$seconds, 100 * p$seconds / case$seconds,
              if (is.na(p$calls)) "" else paste0(", ", p$calls, " calls"))
    }, ""), collapse = " | ")
  }, "")
  c("Where the time of the maps on threads goes (wall s, share of the map's",
    "time and calls; indented phases run inside the ensemble calls):",
    "",
    paste0("| phase | ", paste(vapply(phased, `[[`, "", "label"),
                                 collapse = " | "), " |"),
    paste0("|---|", strrep("---|", length(phased))),
    sprintf("| %s%s | %s |", ifelse(first$inside, "- ", ""), first$phase,
            cells),
    sprintf("| whole map | %s |", paste(vapply(phased, function(case) {
      sprintf("%.1f", case$seconds)
    }, ""), collapse = " | ")),
    "")
}
totals <- duvrin_map_totals(reference)
compare <- duvrin_map_compare(reference)
lines <- c(
  "## Sea-floor maps",
  "",
  paste0("`bench/map.R` solves the world ocean at 1 degree ",
         "(`duvrin_world_cells(1)`, marelac's bathymetry) with ",
         "`duvrin_map()` and its default depth forcings, and a shelf sea ",
         "(North Sea, Skagerrak and the shelf edge west of them, water ",
         "depths interpolated from the 1-degree bathymetry) at 0.25 degree. ",
         "Wall time of the whole call, including the starting states and ",
         "the retries of failed cells (`retried`: cells not solved at the ",
         "first attempt; `failed`: at none); ms per cell is wall time over ",
         "cells. ",
         "A time counts only with the same bits as the first engine and the ",
         "sampled cells within tolerance of their tight steady state."),
  "",
  sprintf(paste("Run %s on %d cores, shared with other work; load",
                "average (1 min) before and after each case in the table."),
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          parallel::detectCores()),
  "",
  paste("| case | cells | failed | retried | wall s | ms per cell |",
        "load before / after | same bits |"),
  "|---|---|---|---|---|---|---|---|",
  vapply(seq_along(cases), function(k) row(cases[[k]], identical_bits[k]), ""),
  row(regional, NA),
  "",
  phase_lines,
  sprintf(paste("Sampled cells against their steady state alone (rtol",
                "1e-9, atol 1e-10): world %d cells, largest relative",
                "difference of O2 uptake, carbon oxidation and",
                "denitrification %.1e, %d cells beyond %.0e (%d not",
                "converged alone); shelf sea %d cells, %.1e, %d beyond",
                "(%d)."),
          check$checked, check$worst, check$off, kCellTolerance,
          check$unchecked, regional_check$checked, regional_check$worst,
          regional_check$off, regional_check$unchecked),
  "",
  "Totals of the 1-degree world by depth class:",
  "",
  paste("| class | cells | failed | area, 10^6 km2 | O2 uptake, Tmol yr-1",
        "| C oxidation, Tmol yr-1 | denitrification, Tg N yr-1 |"),
  "|---|---|---|---|---|---|---|",
  sprintf("| %s | %d | %d | %.1f | %.1f | %.1f | %.1f |", totals$class,
          totals$cells, totals$failed, totals$area, totals$o2uptake,
          totals$carbonoxidation, totals$denitrification),
  "",
  "Beside the published figures (`duvrin_map_compare()`):",
  "",
  "| quantity | class | model | published | unit |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s | %.3g | %s | %s |", compare$quantity, compare$class,
          compare$model, ifelse(compare$low == compare$high,
                                signif(compare$low, 3),
                                paste0(signif(compare$low, 3), "-",
                                       signif(compare$high, 3))),
          compare$unit),
  "")
writeLines(lines, results_file)
if (file.exists(readme)) {
  text <- readLines(readme)
  start <- match("## Sea-floor maps", text)
  if (!is.na(start)) {
    after <- grep("^## ", text)
    after <- after[after > start]
    end <- if (length(after) > 0) after[1] - 1 else length(text)
    text <- c(text[seq_len(start - 1)], lines,
              if (end < length(text)) text[(end + 1):length(text)])
  } else {
    text <- c(text, "", lines)
  }
  writeLines(text, readme)
}
message("wrote ", results_file, " and its section of ", readme)
