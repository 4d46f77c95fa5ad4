# Maps of the sea floor: one sediment column per cell of a region or of the
# whole ocean, each with the inputs of its place (water depth and what
# follows from it, or the user's own values), solved to steady state as an
# ensemble.
#
# The cells of a depth class share the grid and the other inputs of the class's
# site; within a class each cell starts from the steady state of the middle cell
# of its band of water depth, reached by continuation from the band above, and
# all of them go through one ensemble: deep-sea columns whose O2 reaches through
# much of the grid converge in a few iterations from a neighbouring state, and
# often not at all from the default initial state.

# The outputs of every cell by default.
kMapOutputs <- c("o2flux", "dicflux", "no3flux", "nh3flux", "po4flux",
                 "totmin", "oxicmintot", "denittot", "anoxmintot",
                 "anammoxtot", "fracoxic", "fracdenit", "fracanoxic",
                 "nremovaleff")

# Columns of the cells that place and weigh a cell.
kMapPlaceColumns <- c("longitude", "latitude", "area", "water_depth")

# Columns of the cells turned into inputs by the map: the bottom water's
# temperature, salinity and pressure set the rate factor and the diffusion
# coefficients.
kMapWaterColumns <- c("temperature", "salinity", "pressure")

# The arguments of duvrin_ensemble() that a map sets itself.
kMapOwnEnsembleArguments <- c("runs", "parameters", "forcings", "y0",
                              "outputs", "profiles", "extract", "progress")

#' Maps of the sea floor
#'
#' Solves one sediment column per cell of a map, each with the inputs of its
#' place, to steady state as an ensemble ([duvrin_ensemble()]), and returns
#' the outputs of every cell as a table and, for gridded input, as a raster
#' of the same grid. A cell whose column fails is reported with its `status`
#' and `message`, never dropped.
#'
#' Each cell's inputs:
#' \describe{
#'   \item{from its water depth}{`depth_forcings(water_depth)` gives the
#'     depth class and its site, the carbon flux, burial velocity,
#'     bioturbation and bottom water (by default [duvrin_depth_forcings()],
#'     whose help gives every relation with its source and says which are
#'     judgement).}
#'   \item{from its site}{the grid, parameters and the forcings not set
#'     otherwise come from the site of its depth class ([duvrin_site()]).}
#'   \item{from the bottom water}{`temperature` sets `ratefactor`
#'     ([duvrin_q10()]); `temperature`, `salinity` and `pressure` (by
#'     default 1 atm plus 1 bar per 10 m of water) set the seven diffusion
#'     coefficients, as in [duvrin_parameters()].}
#'   \item{from the cells themselves}{any column of `cells` named after a
#'     scalar parameter, a forcing or an argument of [duvrin_grid()] (as in
#'     [duvrin_ensemble()]), or `temperature`, `salinity`, `pressure`,
#'     `class`, `site`, replaces what the depth would give; for instance
#'     observed bottom-water O2 as a column `o2bw`. Character, factor and
#'     logical columns are labels carried into the result.}
#' }
#'
#' Cells are solved by depth class and, within a class, in bands of water depth
#' (`band` of the classes, see [duvrin_depth_classes()]): every cell of a band
#' starts from the steady state of the band's middle cell, or from the default
#' initial state of [duvrin_state()] where that solves three probe cells of the
#' band better; all cells of a class go through one [duvrin_ensemble()], each
#' with the start of its band. The middle cells' states are found in this
#' session by continuation in water depth along cells about a fifth of a band
#' apart, from the steady state of the class's site outward. Cells that fail are
#' solved again from the other of the two starting states, then from the default
#' initial state with up to 1000 iterations, then from the middle cell's state
#' with the solver's spin-up run (the first three attempts go without it unless
#' `spinup` is given); `attempt` (1 to 4) says which attempt gave the result;
#' each attempt is one ensemble of the class's cells it solves, on the
#' ensemble's threads or workers. Deep-sea columns, whose O2 reaches through
#' much of the grid, converge in a few iterations from a neighbouring state and
#' often not from the default initial state, and near the depth where O2 first
#' reaches the bottom of the grid the other way round. The results do not depend
#' on the engine or the number of workers. With `checkpoint = "dir"` every class
#' and attempt writes into a folder of its own under `dir`, so that the same
#' call after an interruption solves only the cells not finished yet.
#'
#' Gridded input: a `terra` `SpatRaster` with a layer `water_depth` (m,
#' positive; cells where it is missing or not positive are land and left
#' out) and further layers named as the columns above; or the name of a
#' NetCDF file (read with `ncdf4`) with a variable `water_depth` on a
#' longitude-latitude grid and further variables on the same grid. Cell
#' areas of a raster come from `terra::cellSize()`; those of a NetCDF grid
#' and of a table on a regular longitude-latitude grid from latitude on a
#' sphere of radius 6371 km, R^2 dlon (sin(lat_north) - sin(lat_south)).
#'
#' @param cells a data frame with one row per cell and columns `longitude`
#'   and `latitude` (degrees, the cell centres), `water_depth` (m, positive)
#'   and `area` (m2; may be left out for cells on a regular
#'   longitude-latitude grid) and any input columns (see Details); or a
#'   `terra` `SpatRaster`; or the name of a NetCDF file.
#' @param ... arguments of [duvrin_ensemble()]: the engine (`cl`, `engine`,
#'   `chunk_size`, `batch_size`, `resources`, `checkpoint` and any other
#'   engine setting it has) and solver settings such as `maxiter`.
#' @param depth_forcings a function of the water depth (m) that returns a
#'   data frame of inputs with one row per cell, including `class` and
#'   `site`; [duvrin_depth_forcings()] by default.
#' @param classes the depth classes: as [duvrin_depth_classes()], with
#'   `band`, the width in water depth of the bands solved from one starting
#'   state (m).
#' @param outputs names of the scalar outputs of each cell (see
#'   [duvrin_scalars()]).
#' @param progress `TRUE` to print a line with the cells done, failures and
#'   time left every `progress_every` seconds and at the end.
#' @param progress_every seconds between two progress lines.
#' @return An object of class `duvrin_map`: a list with `cells`, a data
#'   frame with one row per cell in the order given (the columns of the
#'   cells, `class`, `site`, every input the cell was solved with, `status`,
#'   `message`, the solver's `iterations` and `precision`, `attempt`, the
#'   `outputs`,
#'   `o2_penetration` (cm, `NA` where O2 reaches the bottom of the grid) and
#'   `denitntot`, the nitrogen removed by denitrification, 0.8 mol N per mol
#'   C of `denittot`, nmol N cm-2 d-1); `grid` (for cells on a regular
#'   longitude-latitude grid: its `longitude` and `latitude`, increasing,
#'   and each cell's `column` and `row`; else `NULL`); `raster` (for a
#'   `SpatRaster` input: the outputs as layers of the same grid; else
#'   `NULL`); `classes` and `seconds`, the time taken.
#' @seealso [duvrin_world_cells()] for the ocean at 1 degree,
#'   [duvrin_map_totals()] and [duvrin_map_compare()] for totals beside
#'   published figures, [plot.duvrin_map()], [duvrin_write_netcdf()].
#' @examples
#' cells <- data.frame(longitude = c(0, 1, 2), latitude = c(50, 50, 50),
#'                     water_depth = c(60, 900, 4200), area = 1e10)
#' map <- duvrin_map(cells, progress = FALSE)
#' map$cells[, c("water_depth", "class", "status", "o2flux", "denitntot")]
#' \donttest{
#' world <- duvrin_map(duvrin_world_cells(10), cl = 4)
#' plot(world, "o2flux")
#' duvrin_map_compare(world)
#' }
#' @export
duvrin_map <- function(cells, ..., depth_forcings = duvrin_depth_forcings,
                       classes = duvrin_depth_classes(),
                       outputs = kMapOutputs, progress = TRUE,
                       progress_every = 10) {
  caller <- "duvrin_map"
  start <- proc.time()[["elapsed"]]
  ensemble_arguments <- list(...)
  own <- intersect(names(ensemble_arguments), kMapOwnEnsembleArguments)
  if (length(own) > 0) {
    stop_duvrin(caller, "'", own[1], "' is set by the map for each cell; ",
                "give per-cell inputs as columns of 'cells'")
  }
  check_flag(progress, "progress", caller)
  check_number(progress_every, "progress_every", caller)
  if (!is.function(depth_forcings)) {
    stop_duvrin(caller, "'depth_forcings' must be a function of the water ",
                "depth; got ", describe_value(depth_forcings))
  }
  check_depth_classes(classes, caller)
  if (!is.numeric(classes$band) || any(!(classes$band > 0))) {
    stop_duvrin(caller, "'classes' must have a positive 'band' (m) for ",
                "every class")
  }
  if (!is.character(outputs) || length(outputs) == 0) {
    stop_duvrin(caller, "'outputs' must be names of scalar outputs; got ",
                describe_value(outputs))
  }
  input <- map_input(cells, caller)
  runs <- map_runs(input$cells, depth_forcings, caller)
  unknown <- setdiff(runs$class, classes$class)
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no depth class named '", unknown[1], "' in ",
                "'classes'")
  }
  groups <- map_groups(runs, classes)
  engine <- ensemble_arguments$engine
  if (is.numeric(ensemble_arguments$cl) &&
      (is.null(engine) || identical(engine, "parallel"))) {
    # One set of local workers for all ensembles, not one per ensemble.
    check_count(ensemble_arguments$cl, "cl", caller)
    workers <- start_local_workers(as.integer(ensemble_arguments$cl), caller)
    on.exit(parallel::stopCluster(workers), add = TRUE)
    parallel::clusterCall(workers, set_library_paths, .libPaths())
    ensemble_arguments$cl <- workers
  }
  reporter <- map_progress(progress, progress_every, nrow(runs), caller)
  tables <- lapply(groups, function(group) {
    solve_group(group, runs, outputs, ensemble_arguments, reporter)
  })
  solved <- do.call(rbind, tables)
  reporter(NULL, sum(solved$status != "ok"))
  solved <- solved[order(solved$cell), setdiff(names(solved), "cell")]
  rownames(solved) <- NULL
  frame <- cbind(input$cells[, setdiff(names(input$cells), names(solved)),
                             drop = FALSE], solved)
  processes <- process_table()
  frame$denitntot <- process_removed(
    processes[processes$name == "denitrification", ]) * frame$denittot
  map <- structure(list(cells = frame, grid = input$grid, raster = NULL,
                        classes = classes,
                        seconds = proc.time()[["elapsed"]] - start),
                   class = "duvrin_map")
  if (!is.null(input$template)) {
    map$raster <- map_raster(map, input$template)
  }
  map
}

# The inputs of every cell, one row per cell: the depth forcings, then the
# cells' own columns in their place, then the rate factor and diffusion
# coefficients from the bottom water.
map_runs <- function(cells, depth_forcings, caller) {
  from_depth <- depth_forcings(cells$water_depth)
  if (!is.data.frame(from_depth) || nrow(from_depth) != nrow(cells) ||
      !all(c("class", "site") %in% names(from_depth))) {
    stop_duvrin(caller, "'depth_forcings' must return a data frame with ",
                "one row per cell and columns 'class' and 'site'")
  }
  runs <- from_depth[, setdiff(names(from_depth), "water_depth"),
                     drop = FALSE]
  own <- setdiff(names(cells), c(kMapPlaceColumns, "cell"))
  for (name in own) runs[[name]] <- cells[[name]]
  runs$class <- as.character(runs$class)
  runs$site <- as.character(runs$site)
  unknown <- setdiff(runs$site, names(site_catalogue))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no site named '", unknown[1], "' (see duvrin_sites())")
  }
  runs <- bottom_water_inputs(runs, cells$water_depth, caller)
  runs <- site_grid_columns(runs)
  runs$cell <- seq_len(nrow(runs))
  runs$water_depth <- cells$water_depth
  runs
}

# Temperature, salinity and pressure turned into the forcing `ratefactor`
# and the seven diffusion coefficients; a cell's own value of one of these
# is kept.
bottom_water_inputs <- function(runs, water_depth, caller) {
  n <- nrow(runs)
  value <- function(name, default) {
    column <- runs[[name]]
    if (is.null(column)) return(default)
    check_vector(column, name, n, caller)
    column
  }
  temperature <- value("temperature", NULL)
  salinity <- value("salinity", NULL)
  if (is.null(temperature) || is.null(salinity)) {
    stop_duvrin(caller, "every cell needs a 'temperature' and a 'salinity', ",
                "from 'depth_forcings' or from its own columns")
  }
  pressure <- value("pressure", sea_floor_pressure(water_depth))
  limits <- list(temperature = c(-2, 40), salinity = c(0, 45))
  for (name in names(limits)) {
    values <- get(name)
    bad <- which(values < limits[[name]][1] | values > limits[[name]][2])
    if (length(bad) > 0) {
      stop_duvrin(caller, "'", name, "' must lie in [",
                  limits[[name]][1], ", ", limits[[name]][2], "]; got ",
                  format(values[bad[1]]), " at cell ", bad[1])
    }
  }
  if (any(!(pressure > 0))) {
    stop_duvrin(caller, "'pressure' must be positive (bar)")
  }
  if (is.null(runs$ratefactor)) runs$ratefactor <- duvrin_q10(temperature)
  coefficients <- diffusion_coefficient_table(temperature, salinity,
                                              pressure)
  for (name in setdiff(colnames(coefficients), names(runs))) {
    runs[[name]] <- coefficients[, name]
  }
  runs[, setdiff(names(runs), kMapWaterColumns), drop = FALSE]
}

# A cell that varies one argument of duvrin_grid() is given the other
# arguments of its site's grid too, since an ensemble rebuilds the grid from
# the arguments it is given and the defaults.
site_grid_columns <- function(runs) {
  grid_names <- setdiff(names(formals(duvrin_grid)), "...")
  if (!any(grid_names %in% names(runs))) return(runs)
  for (name in setdiff(grid_names, names(runs))) {
    runs[[name]] <- vapply(runs$site, function(site) {
      value <- site_catalogue[[site]]$grid[[name]]
      if (is.null(value)) formals(duvrin_grid)[[name]] else value
    }, formals(duvrin_grid)[[name]], USE.NAMES = FALSE)
  }
  runs
}

# The groups of cells that share a site, by class in the order of
# `classes`: each with its cells in order of water depth, its bands (cells
# within `band` m of water depth of the group's shallowest cell, and the
# middle cell of each) and its rungs, the cells along which the starting
# states are found: every band's middle cell and cells about a fifth of a
# band apart between them.
map_groups <- function(runs, classes) {
  groups <- list()
  for (k in seq_len(nrow(classes))) {
    in_class <- which(runs$class == classes$class[k])
    for (site in unique(runs$site[in_class])) {
      members <- in_class[runs$site[in_class] == site]
      members <- members[order(runs$water_depth[members])]
      depth <- runs$water_depth[members]
      width <- classes$band[k]
      index <- floor((depth - depth[1]) / width)
      bands <- lapply(unname(split(members, index)), function(cells) {
        list(cells = cells, middle = cells[ceiling(length(cells) / 2)])
      })
      for (b in seq_along(bands)) bands[[b]]$number <- b
      step <- floor((depth - depth[1]) / (width / 5))
      rungs <- union(members[!duplicated(step)],
                     vapply(bands, `[[`, 0L, "middle"))
      groups[[length(groups) + 1]] <- list(
        class = classes$class[k], site = site, bands = bands,
        rungs = rungs[order(runs$water_depth[rungs])])
    }
  }
  groups
}

# The inputs of a group's cells as columns of an ensemble's runs.
band_columns <- function(runs) {
  setdiff(names(runs), c("class", "site", "cell", "water_depth"))
}

# The starting state of every rung of a group, by cell number: the rung
# nearest the site's own water depth starts from the site's steady state,
# and every other rung from its neighbour towards that one (continuation in
# water depth). A rung not reached takes the state it started from.
group_starts <- function(group, runs, site) {
  rungs <- group$rungs
  anchor <- which.min(abs(runs$water_depth[rungs] - site$water_depth))
  origin <- duvrin_steady(site$parameters, site$forcings, check = FALSE)
  states <- vector("list", length(rungs))
  names(states) <- as.character(rungs)
  walk <- function(order, from) {
    for (k in order) {
      reached <- rung_state(rungs[k], runs, site, from)
      states[[k]] <<- if (is.null(reached)) from else reached
      from <- states[[k]]
    }
  }
  walk(anchor, origin)
  if (anchor < length(rungs)) {
    walk(seq(anchor + 1, length(rungs)), states[[anchor]])
  }
  if (anchor > 1) walk(seq(anchor - 1, 1), states[[anchor]])
  states
}

# The steady state of one cell from `from` or, failing that, from the
# default initial state; NULL when neither reaches it.
rung_state <- function(cell, runs, site, from) {
  for (y0 in list(from, NULL)) {
    state <- cell_steady(cell, runs, site, y0)
    if (!is.null(state) && state$converged) return(state)
  }
  NULL
}

# The steady-state solve of one cell from `y0` without spin-up, or NULL
# when its inputs are rejected or the solver stops with an error.
cell_steady <- function(cell, runs, site, y0) {
  row <- runs[cell, band_columns(runs), drop = FALSE]
  values <- as.list(row[, vapply(row, is.numeric, NA), drop = FALSE])
  tryCatch({
    inputs <- override_inputs(list(parameters = site$parameters,
                                   forcings = site$forcings), values)
    suppressWarnings(duvrin_steady(inputs$parameters, inputs$forcings,
                                   y0 = y0, check = FALSE, spinup = 0))
  }, error = function(e) NULL)
}

# The starting states of every band of a group, by band number: `first`,
# the state of its middle rung or the default initial state (NULL),
# whichever solves the band's shallowest, middle and deepest cells with
# fewer failures and then fewer iterations, `second` the other one, and
# `rung` the state of the middle rung. Near the water depth where O2 first
# reaches the bottom of the grid, the default state converges where
# neighbouring states stall. The probe cells of all bands, from both
# states, are one ensemble on `threads` threads of this process.
band_starts <- function(group, runs, site, threads) {
  rungs <- group_starts(group, runs, site)
  tries <- do.call(rbind, lapply(group$bands, function(band) {
    probes <- unique(band$cells[c(1, ceiling(length(band$cells) / 2),
                                  length(band$cells))])
    expand.grid(cell = probes, candidate = 1:2, band = band$number)
  }))
  candidates <- lapply(group$bands, function(band) {
    list(rungs[[as.character(band$middle)]], NULL)
  })
  solved <- duvrin_ensemble(
    runs[tries$cell, band_columns(runs), drop = FALSE],
    parameters = site$parameters, forcings = site$forcings,
    y0 = lapply(seq_len(nrow(tries)), function(i) {
      candidates[[tries$band[i]]][[tries$candidate[i]]]
    }),
    outputs = character(0), spinup = 0, progress = FALSE, threads = threads)
  iterations <- ifelse(solved$status == "error", Inf, solved$iterations)
  tries$cost <- (solved$status != "ok") * 1e6 + iterations
  lapply(group$bands, function(band) {
    mine <- tries[tries$band == band$number, ]
    cost <- vapply(1:2, function(k) sum(mine$cost[mine$candidate == k]), 0)
    list(first = candidates[[band$number]][[which.min(cost)]],
         second = candidates[[band$number]][[which.max(cost)]],
         default = NULL, rung = candidates[[band$number]][[1]])
  })
}

# Solves the cells of a group: every cell from the first starting state of
# its band, then the cells that failed from the second, then from the
# default initial state with up to 1000 iterations (unless `maxiter` is
# given), then from the state of the band's middle rung with the solver's
# spin-up run. The first three attempts go without the spin-up (unless
# `spinup` is given), which costs much where a state close by does not
# converge. Each attempt is one ensemble of all the group's cells it solves,
# each cell with its own start; `attempt` says which gave the result.
solve_group <- function(group, runs, outputs, ensemble_arguments, reporter) {
  site <- duvrin_site(group$site)
  starts <- band_starts(group, runs, site, ensemble_arguments$threads)
  quick <- ensemble_arguments
  if (is.null(quick$spinup)) quick$spinup <- 0
  patient <- quick
  if (is.null(patient$maxiter)) patient$maxiter <- 1000
  attempts <- list(list(start = "first", arguments = quick),
                   list(start = "second", arguments = quick),
                   list(start = "default", arguments = patient),
                   list(start = "rung", arguments = ensemble_arguments))
  band_of <- integer(nrow(runs))
  for (band in group$bands) band_of[band$cells] <- band$number
  # Cells band by band, so that neighbours share their start.
  cells <- unlist(lapply(group$bands, `[[`, "cells"))
  table <- NULL
  for (k in seq_along(attempts)) {
    if (!is.null(table)) cells <- table$cell[table$status != "ok"]
    if (length(cells) == 0) break
    y0 <- lapply(starts[band_of[cells]], `[[`, attempts[[k]]$start)
    if (all(vapply(y0, is.null, NA))) y0 <- NULL
    solved <- solve_cells(cells, sprintf("attempt-%d", k), group, runs, site,
                          y0, outputs, attempts[[k]]$arguments,
                          reporter(k == 1))
    solved$attempt <- k
    if (is.null(table)) {
      table <- solved
    } else {
      table[match(solved$cell, table$cell), names(solved)] <- solved
    }
  }
  table
}

# Solves `cells` of a group as one ensemble from `y0` (one start for all
# cells, or a list of one per cell) and returns their table with the cell
# numbers; `part` names the part's checkpoint folder.
solve_cells <- function(cells, part, group, runs, site, y0, outputs,
                        ensemble_arguments, progress) {
  checkpoint <- ensemble_arguments$checkpoint
  if (!is.null(checkpoint)) {
    ensemble_arguments$checkpoint <- file.path(checkpoint, paste(
      gsub("[^A-Za-z0-9]+", "-", group$class), group$site, part, sep = "-"))
  }
  # The O2 penetration from the O2 profile rather than through `extract`,
  # which would take every run through R one at a time where an engine can
  # solve them in compiled code.
  o2 <- paste0("o2[", seq_len(kLayers), "]")
  table <- do.call(duvrin_ensemble, c(list(
    runs = runs[cells, band_columns(runs), drop = FALSE],
    parameters = site$parameters, forcings = site$forcings, y0 = y0,
    outputs = outputs, profiles = "o2", progress = progress),
    ensemble_arguments))
  o2bw <- if (is.null(table$o2bw)) {
    rep(site$forcings$constant[["o2bw"]], nrow(table))
  } else {
    table$o2bw
  }
  table$o2_penetration <- NA_real_
  for (rows in cells_by_grid(table, site)) {
    table$o2_penetration[rows$rows] <- penetration_depths(
      o2bw[rows$rows], t(as.matrix(table[rows$rows, o2])),
      c(0, rows$depthmid), 1)
  }
  table <- table[, setdiff(names(table), o2), drop = FALSE]
  table$cell <- cells[table$run]
  table$class <- group$class
  table$site <- group$site
  table[, setdiff(names(table), c("run", "time"))]
}

# The rows of an ensemble's table that share a grid, with the depths of its
# layer centres: the site's grid, or the grids that the rows' grid columns
# build.
cells_by_grid <- function(table, site) {
  grid_names <- intersect(setdiff(names(formals(duvrin_grid)), "..."),
                          names(table))
  if (length(grid_names) == 0) {
    return(list(list(rows = seq_len(nrow(table)),
                     depthmid = site$parameters$depthmid)))
  }
  key <- do.call(paste, unname(table[grid_names]))
  lapply(split(seq_len(nrow(table)), key), function(rows) {
    settings <- as.list(table[rows[1], grid_names, drop = FALSE])
    list(rows = rows, depthmid = do.call(duvrin_grid, settings)$depthmid)
  })
}

# One progress line for the whole map every `every` seconds. The first
# attempt of every band reports the cells it finished through the function
# `reporter(TRUE)` returns; the retries of failed cells report nothing
# (`reporter(FALSE)`). `reporter(NULL, failed)` prints the last line with
# the cells failed in the end.
map_progress <- function(progress, every, total, caller) {
  started <- proc.time()[["elapsed"]]
  done <- 0
  last <- started
  say <- function(failed, final) {
    elapsed <- proc.time()[["elapsed"]] - started
    left <- if (done > 0) elapsed / done * (total - done) else NA
    message(sprintf("%s: %d of %d cells done%s, %s elapsed%s", caller, done,
                    total, if (is.na(failed)) "" else
                      paste0(", ", failed, " failed"),
                    format_seconds(elapsed),
                    if (!final && is.finite(left)) {
                      paste0(", about ", format_seconds(left), " left")
                    } else {
                      ""
                    }))
  }
  function(counted, failed = NA) {
    if (is.null(counted)) {
      if (progress) say(failed, TRUE)
      return(invisible())
    }
    if (!counted) return(FALSE)
    seen <- 0
    function(state) {
      done <<- done + state$done - seen
      seen <<- state$done
      now <- proc.time()[["elapsed"]]
      if (progress && now - last >= every) {
        last <<- now
        say(NA, FALSE)
      }
    }
  }
}

#' @export
print.duvrin_map <- function(x, ...) {
  cells <- x$cells
  ok <- cells$status == "ok"
  cat("DUVRIN map of ", nrow(cells), " sea-floor cells (", sum(!ok),
      " failed), solved in ", format(round(x$seconds, 1)), " s\n", sep = "")
  if (!is.null(x$grid)) {
    cat("regular grid: ", length(x$grid$longitude), " x ",
        length(x$grid$latitude), " cells of ",
        format(grid_step(x$grid$longitude)), " x ",
        format(grid_step(x$grid$latitude)), " degrees\n", sep = "")
  }
  totals <- duvrin_map_totals(x)
  shown <- totals[, c("class", "cells", "failed", "area", "o2uptake",
                      "carbonoxidation", "denitrification")]
  cat("totals by depth class (area 10^6 km2, O2 uptake Tmol O2 yr-1, ",
      "carbon oxidation Tmol C yr-1, denitrification Tg N yr-1):\n", sep = "")
  print(shown, row.names = FALSE, digits = 3)
  invisible(x)
}
