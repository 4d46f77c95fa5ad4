# The cells of a map from a table, a terra raster or a NetCDF file, the
# ocean of marelac's bathymetry, cell areas on the sphere, and the raster of
# a map's outputs on the grid it came from.

# Mean radius of the Earth, m.
kEarthRadius <- 6371e3

# Area of longitude-latitude cells of `dlon` x `dlat` degrees centred at
# `latitude` on a sphere of radius kEarthRadius, m2.
cell_area <- function(latitude, dlon, dlat) {
  radians <- pi / 180
  north <- pmin(latitude + dlat / 2, 90) * radians
  south <- pmax(latitude - dlat / 2, -90) * radians
  kEarthRadius^2 * (dlon * radians) * (sin(north) - sin(south))
}

# The spacing of sorted coordinate values on a regular grid (some of whose
# rows or columns may be missing), or NA when they are not on one.
grid_step <- function(values) {
  values <- sort(unique(values))
  if (length(values) < 2) return(NA_real_)
  gaps <- diff(values)
  step <- min(gaps)
  multiples <- gaps / step
  if (any(abs(multiples - round(multiples)) > 1e-6)) return(NA_real_)
  step
}

# The regular longitude-latitude grid the cells lie on, with each cell's
# column and row, or NULL.
regular_grid <- function(longitude, latitude) {
  dlon <- grid_step(longitude)
  dlat <- grid_step(latitude)
  if (is.na(dlon) || is.na(dlat)) return(NULL)
  along <- function(values, step) {
    seq(min(values), by = step,
        length.out = round((max(values) - min(values)) / step) + 1)
  }
  lon <- along(longitude, dlon)
  lat <- along(latitude, dlat)
  list(longitude = lon, latitude = lat,
       column = as.integer(round((longitude - lon[1]) / dlon) + 1),
       row = as.integer(round((latitude - lat[1]) / dlat) + 1))
}

# The cells of a map as a data frame with longitude, latitude, area and
# water depth first, the grid they lie on (or NULL) and, for raster input,
# the raster whose geometry the outputs take.
map_input <- function(cells, caller) {
  template <- NULL
  if (inherits(cells, "SpatRaster")) {
    read <- cells_from_raster(cells, caller)
    cells <- read$cells
    template <- read$template
  } else if (is.character(cells) && length(cells) == 1) {
    read <- cells_from_netcdf(cells, caller)
    cells <- read$cells
    template <- read$template
  } else if (!is.data.frame(cells) || nrow(cells) == 0) {
    stop_duvrin(caller, "'cells' must be a data frame with one row per ",
                "cell, a terra SpatRaster or the name of a NetCDF file; got ",
                describe_value(cells))
  }
  for (name in c("longitude", "latitude", "water_depth")) {
    if (is.null(cells[[name]])) {
      stop_duvrin(caller, "'cells' must have a column '", name, "'")
    }
    check_vector(cells[[name]], name, nrow(cells), caller)
  }
  check_water_depth(cells$water_depth, caller)
  grid <- regular_grid(cells$longitude, cells$latitude)
  if (is.null(cells$area)) {
    if (is.null(grid)) {
      stop_duvrin(caller, "'cells' must have a column 'area' (m2) unless ",
                  "they lie on a regular longitude-latitude grid")
    }
    cells$area <- cell_area(cells$latitude, grid_step(grid$longitude),
                            grid_step(grid$latitude))
  }
  check_vector(cells$area, "area", nrow(cells), caller)
  if (any(cells$area <= 0)) {
    stop_duvrin(caller, "every cell 'area' must be positive (m2)")
  }
  first <- kMapPlaceColumns
  cells <- cells[, c(first, setdiff(names(cells), first)), drop = FALSE]
  rownames(cells) <- NULL
  list(cells = cells, grid = grid, template = template)
}

need_package <- function(package, caller, what) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop_duvrin(caller, what, " needs the package ", package,
                "; install it first")
  }
}

# Cells of a raster: every cell whose layer `water_depth` is positive, its
# area from terra (or a layer `area`), every layer a column.
cells_from_raster <- function(raster, caller) {
  need_package("terra", caller, "a raster of cells")
  if (!"water_depth" %in% names(raster)) {
    stop_duvrin(caller, "the raster of cells must have a layer ",
                "'water_depth' (m, positive)")
  }
  values <- terra::as.data.frame(raster, xy = TRUE, cells = TRUE,
                                 na.rm = FALSE)
  ocean <- is.finite(values$water_depth) & values$water_depth > 0
  values <- values[ocean, , drop = FALSE]
  if (nrow(values) == 0) {
    stop_duvrin(caller, "the raster has no cell with a positive water_depth")
  }
  if (is.null(values$area)) {
    values$area <- terra::values(terra::cellSize(raster[[1]], unit = "m"),
                                 mat = FALSE)[values$cell]
  }
  names(values)[names(values) == "x"] <- "longitude"
  names(values)[names(values) == "y"] <- "latitude"
  list(cells = values[, setdiff(names(values), "cell"), drop = FALSE],
       template = terra::rast(raster, nlyrs = 1))
}

# Cells of a NetCDF file: the variable `water_depth` on a longitude-latitude
# grid and every other variable on the same grid as a column.
cells_from_netcdf <- function(file, caller) {
  need_package("ncdf4", caller, "a NetCDF file of cells")
  if (!file.exists(file)) {
    stop_duvrin(caller, "no NetCDF file '", file, "'")
  }
  nc <- ncdf4::nc_open(file)
  on.exit(ncdf4::nc_close(nc))
  depth <- nc$var$water_depth
  if (is.null(depth) || depth$ndims != 2) {
    stop_duvrin(caller, "the NetCDF file '", file, "' must have a ",
                "variable 'water_depth' on a longitude-latitude grid")
  }
  dims <- vapply(depth$dim, function(d) d$name, "")
  longitude <- depth$dim[[1]]$vals
  latitude <- depth$dim[[2]]$vals
  on_grid <- Filter(function(v) {
    v$ndims == 2 && identical(vapply(v$dim, function(d) d$name, ""), dims)
  }, nc$var)
  columns <- lapply(on_grid, function(v) {
    as.vector(ncdf4::ncvar_get(nc, v, collapse_degen = FALSE))
  })
  values <- data.frame(longitude = rep(longitude, length(latitude)),
                       latitude = rep(latitude, each = length(longitude)),
                       columns, check.names = FALSE)
  ocean <- is.finite(values$water_depth) & values$water_depth > 0
  if (!any(ocean)) {
    stop_duvrin(caller, "the NetCDF file has no cell with a positive ",
                "water_depth")
  }
  template <- if (requireNamespace("terra", quietly = TRUE)) {
    grid_raster(sort(longitude), sort(latitude))
  }
  list(cells = values[ocean, , drop = FALSE], template = template)
}

# An empty longitude-latitude raster whose cells are centred on a regular
# grid's coordinates.
grid_raster <- function(longitude, latitude) {
  dlon <- grid_step(longitude)
  dlat <- grid_step(latitude)
  terra::rast(ncols = length(longitude), nrows = length(latitude),
              xmin = min(longitude) - dlon / 2,
              xmax = max(longitude) + dlon / 2,
              ymin = min(latitude) - dlat / 2,
              ymax = max(latitude) + dlat / 2, crs = "EPSG:4326")
}

# The numeric results of a map as layers of `template`, and a layer
# `failed` (1 where the cell's column failed, 0 where it was solved).
map_raster <- function(map, template) {
  cells <- map$cells
  numeric <- names(cells)[vapply(cells, is.numeric, NA)]
  numeric <- setdiff(numeric, c("longitude", "latitude"))
  where <- terra::cellFromXY(template, cbind(cells$longitude,
                                             cells$latitude))
  layers <- lapply(c(numeric, "failed"), function(name) {
    layer <- terra::rast(template, nlyrs = 1)
    values <- rep(NA_real_, terra::ncell(layer))
    values[where] <- if (name == "failed") {
      as.numeric(cells$status != "ok")
    } else {
      cells[[name]]
    }
    terra::values(layer) <- values
    names(layer) <- name
    layer
  })
  terra::rast(layers)
}

#' The ocean floor from marelac's bathymetry
#'
#' The ocean cells of the 1-degree world bathymetry shipped with marelac
#' (`marelac::Bathymetry`, World Bathymetric Data) as a table for
#' [duvrin_map()]: every cell with a height below sea level, its water depth
#' and its area from latitude on a sphere of 6371 km.
#'
#' With `resolution` k > 1, blocks of k x k cells become one cell: its area
#' is the total area of the ocean cells of the block, its water depth their
#' median (judgement). A coarse cell so stands for its block's ocean, but
#' mixed blocks of shelf and deep water take one depth: coarse worlds have
#' less shelf than the 1-degree world ([duvrin_map_totals()] gives the area
#' of each depth class).
#'
#' The bathymetry has 359 columns of longitude (one column of cells near
#' 179.5 degrees E is missing) and cells below sea level on land (the
#' Caspian Sea) count as ocean.
#'
#' @param resolution the size of the cells, whole degrees.
#' @return A data frame with `longitude`, `latitude` (degrees, cell
#'   centres), `area` (m2) and `water_depth` (m), one row per ocean cell.
#' @examples
#' world <- duvrin_world_cells(5)
#' nrow(world)
#' sum(world$area) / 1e12   # ocean area, million km2
#' @export
duvrin_world_cells <- function(resolution = 1) {
  caller <- "duvrin_world_cells"
  check_number(resolution, "resolution", caller)
  if (resolution < 1 || resolution != round(resolution)) {
    stop_duvrin(caller, "'resolution' must be a whole number of degrees ",
                ">= 1; got ", format(resolution))
  }
  bathymetry <- marelac::Bathymetry
  longitude <- rep(bathymetry$x, length(bathymetry$y))
  latitude <- rep(bathymetry$y, each = length(bathymetry$x))
  height <- as.vector(bathymetry$z)
  ocean <- height < 0
  cells <- data.frame(longitude = longitude[ocean],
                      latitude = latitude[ocean],
                      area = cell_area(latitude[ocean], 1, 1),
                      water_depth = -height[ocean])
  if (resolution == 1) return(cells)
  column <- floor((cells$longitude - bathymetry$x[1]) / resolution + 1e-9)
  row <- floor((cells$latitude - bathymetry$y[1]) / resolution + 1e-9)
  block <- interaction(column, row, drop = TRUE, lex.order = TRUE)
  members <- split(seq_len(nrow(cells)), block)
  first <- vapply(members, `[`, 0L, 1)
  coarse <- data.frame(
    longitude = bathymetry$x[1] + column[first] * resolution +
      (resolution - 1) / 2,
    latitude = bathymetry$y[1] + row[first] * resolution +
      (resolution - 1) / 2,
    area = vapply(members, function(m) sum(cells$area[m]), 0),
    water_depth = vapply(members, function(m) {
      stats::median(cells$water_depth[m])
    }, 0))
  rownames(coarse) <- NULL
  coarse
}
