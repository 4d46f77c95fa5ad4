# NetCDF output of maps (variables on the longitude-latitude grid of the
# cells, or on a list of cells) and of steady states and runs (profiles on
# the layers over time, scalars over time), with units, long names and the
# coordinate attributes of the CF conventions.

# The units of the model in the form of UDUNITS, which CF asks for: the
# element a quantity counts ("nmol N cm-2 d-1") and the phase it refers to
# ("of pore water") move to the long name; "-" is the unit 1.
cf_units <- function(unit) {
  unit <- sub(" of .*$", "", unit)
  unit <- gsub("(mol|g) (C|N|P|O2|Chl|photons)\\b", "\\1", unit,
               perl = TRUE)
  unit[unit %in% c("-", "")] <- "1"
  unit
}

#' Write a map or a run to NetCDF
#'
#' Writes a [duvrin_map()] (every numeric column of its cells), or the
#' profiles and scalars of a [duvrin_steady()] or [duvrin_run()], to a
#' NetCDF file with the package ncdf4, with units, long names and the
#' coordinate attributes of the CF conventions (version 1.8), so that other
#' tools (ncdump, Panoply, xarray, terra) read it.
#'
#' A map on a regular longitude-latitude grid becomes variables of
#' (`lon`, `lat`), missing where there is no cell; a `failed` variable is 1
#' where the cell's column failed. A map whose cells are not on a regular
#' grid becomes variables of a dimension `cell`, with `lon` and `lat` as
#' auxiliary coordinates (attribute `coordinates`). A steady state or a run
#' becomes the species and profile outputs as variables of (`depth`,
#' `time`), `depth` the layer centres below the sediment surface (cm,
#' positive down), `time` in days from the start (the calendar date of the
#' reference is arbitrary, as the model has none), and the scalar outputs
#' and forcings as variables of `time`. Units are the model's in UDUNITS
#' form: the element a quantity counts and the phase it refers to are part
#' of the long name (the model's own unit is the attribute `model_units`).
#'
#' @param x a `duvrin_map`, `duvrin_steady` or `duvrin_run`.
#' @param file the name of the file to write; an existing file is replaced.
#' @param title the file's global attribute `title`.
#' @return `file`, invisibly.
#' @examples
#' \donttest{
#' if (requireNamespace("ncdf4", quietly = TRUE)) {
#'   file <- duvrin_write_netcdf(duvrin_steady(), tempfile(fileext = ".nc"))
#'   nc <- ncdf4::nc_open(file)
#'   ncdf4::ncatt_get(nc, "o2", "units")
#'   ncdf4::nc_close(nc)
#' }
#' }
#' @export
duvrin_write_netcdf <- function(x, file, title = NULL) {
  caller <- "duvrin_write_netcdf"
  need_package("ncdf4", caller, "writing NetCDF")
  if (!is.character(file) || length(file) != 1 || file == "") {
    stop_duvrin(caller, "'file' must be a file name; got ",
                describe_value(file))
  }
  if (!is.null(title) && (!is.character(title) || length(title) != 1)) {
    stop_duvrin(caller, "'title' must be one string; got ",
                describe_value(title))
  }
  content <- if (inherits(x, "duvrin_map")) {
    netcdf_map(x)
  } else if (inherits(x, c("duvrin_steady", "duvrin_run"))) {
    netcdf_result(x)
  } else {
    stop_duvrin(caller, "'x' must be made by duvrin_map(), duvrin_steady() ",
                "or duvrin_run(); got ", describe_value(x))
  }
  if (file.exists(file)) unlink(file)
  variables <- lapply(content$variables, function(v) {
    ncdf4::ncvar_def(v$name, cf_units(v$unit), content$dims[v$dims],
                     missval = kNetcdfMissing, longname = v$long_name,
                     prec = "double")
  })
  nc <- ncdf4::nc_create(file, variables)
  on.exit(ncdf4::nc_close(nc))
  for (k in seq_along(variables)) {
    v <- content$variables[[k]]
    values <- v$values
    values[!is.finite(values)] <- NA
    ncdf4::ncvar_put(nc, variables[[k]], values)
    if (cf_units(v$unit) != v$unit) {
      ncdf4::ncatt_put(nc, variables[[k]], "model_units", v$unit)
    }
    for (name in names(v$attributes)) {
      ncdf4::ncatt_put(nc, variables[[k]], name, v$attributes[[name]])
    }
  }
  for (name in names(content$dim_attributes)) {
    for (a in names(content$dim_attributes[[name]])) {
      ncdf4::ncatt_put(nc, name, a, content$dim_attributes[[name]][[a]])
    }
  }
  globals <- list(
    Conventions = "CF-1.8",
    title = if (is.null(title)) content$title else title,
    source = paste0("DUVRIN ", utils::packageVersion("DUVRIN"),
                    ", one-dimensional early-diagenesis model"),
    history = paste0(format(Sys.time(), "%Y-%m-%d %H:%M:%S %Z"),
                     ": written by duvrin_write_netcdf()"))
  for (name in names(globals)) ncdf4::ncatt_put(nc, 0, name, globals[[name]])
  invisible(file)
}

# Fill value of every variable: the NetCDF default for doubles.
kNetcdfMissing <- 9.969209968386869e36

netcdf_variable <- function(name, dims, values, unit, long_name,
                            attributes = list()) {
  list(name = name, dims = dims, values = values, unit = unit,
       long_name = long_name, attributes = attributes)
}

# Dimensions and variables of a map.
netcdf_map <- function(x) {
  cells <- x$cells
  numeric <- names(cells)[vapply(cells, is.numeric, NA)]
  numeric <- setdiff(numeric, c("longitude", "latitude"))
  columns <- c(lapply(stats::setNames(nm = numeric), function(n) cells[[n]]),
               list(failed = as.numeric(cells$status != "ok")))
  describe <- function(name) {
    if (name == "failed") return(c("1 where the column of the cell failed",
                                   "1"))
    if (name == "area") return(c("area of the cell", "m2"))
    if (name %in% c("iterations", "attempt")) {
      return(c(paste("solver", name), "1"))
    }
    if (name == "precision") {
      return(c("solver precision max |f| / (atol + rtol |y|)", "1"))
    }
    map_quantity_or_input(name)
  }
  lon_attributes <- list(standard_name = "longitude", axis = "X")
  lat_attributes <- list(standard_name = "latitude", axis = "Y")
  if (is.null(x$grid)) {
    dims <- list(cell = ncdf4::ncdim_def("cell", "1", seq_len(nrow(cells)),
                                         longname = "cell of the map"))
    variables <- c(
      list(netcdf_variable("lon", "cell", cells$longitude, "degrees_east",
                           "longitude", lon_attributes),
           netcdf_variable("lat", "cell", cells$latitude, "degrees_north",
                           "latitude", lat_attributes)),
      lapply(names(columns), function(name) {
        d <- describe(name)
        netcdf_variable(name, "cell", columns[[name]], d[2], d[1],
                        list(coordinates = "lon lat"))
      }))
    dim_attributes <- list()
  } else {
    grid <- x$grid
    dims <- list(
      lon = ncdf4::ncdim_def("lon", "degrees_east", grid$longitude,
                             longname = "longitude"),
      lat = ncdf4::ncdim_def("lat", "degrees_north", grid$latitude,
                             longname = "latitude"))
    on_grid <- function(values) {
      field <- matrix(NA_real_, length(grid$longitude),
                      length(grid$latitude))
      field[cbind(grid$column, grid$row)] <- values
      field
    }
    variables <- lapply(names(columns), function(name) {
      d <- describe(name)
      netcdf_variable(name, c("lon", "lat"), on_grid(columns[[name]]), d[2],
                      d[1])
    })
    dim_attributes <- list(lon = lon_attributes, lat = lat_attributes)
  }
  list(dims = dims, variables = variables, dim_attributes = dim_attributes,
       title = paste0("DUVRIN map of ", nrow(cells), " sea-floor cells"))
}

# The long name and unit of a map's column: a quantity of the map, an
# output, a forcing or a parameter.
map_quantity_or_input <- function(name) {
  known <- map_quantity(name)
  if (known[2] != "") return(known)
  for (table in c("forcings", "parameters")) {
    rows <- layout_table(table)
    row <- match(name, rows$name)
    if (!is.na(row)) return(c(rows$description[row], rows$unit[row]))
  }
  grid_units <- c(depth = "cm", dx1 = "cm", porosity_surface = "1",
                  porosity_deep = "1", porosity_scale = "cm",
                  mixed_layer = "cm", mixed_scale = "cm",
                  irrigation_scale = "cm", remote_scale = "cm")
  if (name %in% names(grid_units)) {
    return(c(paste("grid:", gsub("_", " ", name)), grid_units[[name]]))
  }
  c(name, "1")
}

# Dimensions and variables of a steady state or a run.
netcdf_result <- function(x) {
  variables_table <- duvrin_variables(x$variant$microalgae,
                                      if (x$variant$box) "box" else
                                        "prescribed")
  times <- result_times(x)
  dims <- list(
    depth = ncdf4::ncdim_def(
      "depth", "cm", x$parameters$depthmid,
      longname = "depth of the layer centre below the sediment surface"),
    time = ncdf4::ncdim_def("time", "days since 2000-01-01 00:00:00",
                            times, unlim = FALSE,
                            longname = "time from the start"))
  long_name <- function(row) {
    phase <- regmatches(row$unit, regexpr(" of .*$", row$unit))
    paste0(row$description, if (length(phase) == 1) phase)
  }
  profiles <- variables_table[variables_table$length == kLayers, ]
  scalars <- duvrin_scalars(x)
  scalar_rows <- variables_table[variables_table$length == 1 &
                                   variables_table$name %in% names(scalars), ]
  variables <- c(
    lapply(seq_len(nrow(profiles)), function(k) {
      row <- profiles[k, ]
      netcdf_variable(row$name, c("depth", "time"),
                      unclass(duvrin_profile(x, row$name)), row$unit,
                      long_name(row))
    }),
    lapply(seq_len(nrow(scalar_rows)), function(k) {
      row <- scalar_rows[k, ]
      netcdf_variable(row$name, "time", scalars[[row$name]], row$unit,
                      long_name(row))
    }))
  list(dims = dims, variables = variables,
       dim_attributes = list(
         depth = list(positive = "down", axis = "Z"),
         time = list(axis = "T", calendar = "standard",
                     comment = paste("model days from the start; the",
                                     "reference date is arbitrary"))),
       title = paste0("DUVRIN ", if (inherits(x, "duvrin_run")) "run" else
         "steady state", ", ", variant_label(x$variant)))
}
