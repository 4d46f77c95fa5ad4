# Sea-floor maps: the forcings that follow water depth, cell areas on the
# sphere, every cell of a map the steady state of its own inputs whatever
# the engine, failed cells kept in place, gridded input from terra and
# NetCDF, and NetCDF output read back.

# Six cells over the three depth classes on a 1-degree grid, with a hole
# (land) at (1, 11).
map_cells <- data.frame(longitude = c(0, 1, 2, 0, 2, 3),
                        latitude = c(10, 10, 10, 11, 11, 11),
                        water_depth = c(40, 180, 650, 1900, 3200, 5200))

map_of <- function(cells = map_cells, ...) {
  duvrin_map(cells, progress = FALSE, ...)
}

small_map <- local({
  cached <- NULL
  function() {
    if (is.null(cached)) cached <<- map_of()
    cached
  }
})

# The steady state of a cell solved alone, with its inputs built by hand
# from the depth relations and its site (and the grid given).
steady_of_cell <- function(depth, site, grid = site$grid) {
  water <- duvrin_bottom_water(depth)
  parameters <- duvrin_parameters(
    grid = grid, temperature = water$temperature,
    salinity = water$salinity, pressure = 1.013253 + depth / 10)
  constant <- site$forcings$constant
  constant[c("cflux", "wsed", "biotcoef", "o2bw", "no3bw")] <- c(
    duvrin_carbon_flux(depth), duvrin_burial_velocity(depth),
    duvrin_bioturbation(depth), water$o2bw, water$no3bw)
  constant[["ratefactor"]] <- duvrin_q10(water$temperature)
  duvrin_steady(parameters, do.call(duvrin_forcings, as.list(constant)))
}

test_that("the depth relations pass through their published points", {
  per_gram <- 1e9 / 12 / 1e4 / 365.25
  cases <- data.frame(
    depth = c(5, 16, 100, 4000),
    cflux = c(2000, 2000, 35 * per_gram, 4 * per_gram))
  expect_equal(duvrin_carbon_flux(cases$depth), cases$cflux,
               tolerance = 1e-12)
  expect_true(all(diff(duvrin_carbon_flux(c(16, 50, 100, 1000, 4000, 6000)))
                  < 0))
  # The margin line continues below 4000 m with the slope of 100-4000 m.
  expect_equal(log(duvrin_carbon_flux(5000) / duvrin_carbon_flux(4000)),
               log(4 / 35) / 3900 * 1000, tolerance = 1e-12)
  expect_equal(duvrin_burial_velocity(c(1, 2000)) * 365.25,
               3.3 * 10^(-0.87478367 - 0.00043512 * c(1, 2000)))
  expect_equal(duvrin_bioturbation(4500) * 365.25,
               5.2 * 10^(0.76241122 - 0.00039724 * 4500))
  water <- duvrin_bottom_water(c(16, 700, 4000, 6000))
  expect_equal(water$temperature, c(10, 5.5, 2.2, 2.2))
  expect_equal(water$o2bw, c(250, 250, 267, 267))
  expect_equal(water$no3bw, c(13, 15, 20, 20))
  expect_error(duvrin_carbon_flux(c(100, -5)), "positive.*-5 at position 2")
})

test_that("depth classes and replaced relations reach every cell", {
  depth <- c(200, 200.5, 2000, 2000.5)
  f <- duvrin_depth_forcings(depth)
  expect_identical(f$class, c("shelf", "slope", "slope", "deep sea"))
  expect_identical(f$site, c("coastal_mud", "continental_slope",
                             "continental_slope", "deep_sea"))
  replaced <- duvrin_depth_forcings(
    depth, carbon_flux = 500, bioturbation = function(z) z / 1e5,
    bottom_water = data.frame(o2bw = 1:4, temperature = 3, salinity = 35))
  expect_identical(replaced$cflux, rep(500, 4))
  expect_identical(replaced$biotcoef, depth / 1e5)
  expect_identical(replaced$o2bw, 1:4)
  expect_error(duvrin_depth_forcings(depth, burial_velocity = c(1, 2)),
               "'burial_velocity' must give one finite number or one per")
})

test_that("cell areas add up to the sphere and the bathymetry's ocean", {
  grid <- expand.grid(longitude = seq(-179.5, 179.5), latitude =
                        seq(-89.5, 89.5))
  areas <- DUVRIN:::cell_area(grid$latitude, 1, 1)
  expect_equal(sum(areas), 4 * pi * 6371e3^2, tolerance = 1e-12)
  world <- duvrin_world_cells(1)
  # About 361 million km2 of ocean (359 of the 360 columns of longitude).
  expect_equal(sum(world$area) / 1e12, 361, tolerance = 0.01)
  coarse <- duvrin_world_cells(5)
  expect_equal(sum(coarse$area), sum(world$area), tolerance = 1e-12)
  expect_true(all(coarse$water_depth > 0))
})

test_that("every cell of a map is the steady state of its own inputs", {
  map <- small_map()
  cells <- map$cells
  expect_identical(cells$status, rep("ok", 6))
  expect_identical(cells$class, c("shelf", "shelf", "slope", "slope",
                                  "deep sea", "deep sea"))
  expect_equal(cells$area, DUVRIN:::cell_area(cells$latitude, 1, 1))
  expect_identical(map$grid$column, c(1L, 2L, 3L, 1L, 3L, 4L))
  expect_identical(map$grid$row, c(1L, 1L, 1L, 2L, 2L, 2L))
  for (k in c(1, 3, 6)) {
    alone <- steady_of_cell(cells$water_depth[k], duvrin_site(cells$site[k]))
    scalars <- duvrin_scalars(alone)
    for (name in c("o2flux", "totmin", "denittot", "fracanoxic")) {
      expect_equal(cells[[name]][k], scalars[[name]], tolerance = 1e-5,
                   label = paste(name, "of cell", k))
    }
    expect_identical(cells$cflux[k],
                     duvrin_carbon_flux(cells$water_depth[k]))
    expect_equal(cells$o2_penetration[k], duvrin_penetration(alone),
                 tolerance = 1e-5)
  }
  expect_identical(cells$denitntot, 0.8 * cells$denittot)
  # No refractory carbon: what is deposited is mineralised or buried.
  deposited <- sum(cells$cflux * cells$area)
  mineralised <- sum(cells$totmin * cells$area)
  expect_lt(mineralised, deposited)
  expect_gt(mineralised, 0.95 * deposited)
})

test_that("a map gives the same bits from local workers and keeps failures", {
  cells <- map_cells
  cells$o2bw <- c(250, 250, -1, 260, 270, 280)
  cells$label <- letters[1:6]
  map <- map_of(cells, cl = 2)
  expect_identical(map$cells$label, letters[1:6])
  expect_identical(map$cells$status[3], "error")
  expect_match(map$cells$message[3], "o2bw")
  expect_true(all(is.na(map$cells[3, c("o2flux", "denitntot")])))
  expect_identical(map$cells$o2bw, cells$o2bw)
  ok <- -3
  alone <- map_of(cells[ok, ])
  expect_identical(map$cells[ok, names(alone$cells)][, -1],
                   alone$cells[, -1], ignore_attr = TRUE)
  totals <- duvrin_map_totals(map)
  slope <- totals[totals$class == "slope", ]
  expect_identical(c(slope$cells, slope$failed), c(2L, 1L))
  expect_equal(slope$failed_area, map$cells$area[3] / 1e12)
})

test_that("a map beside published figures: its own totals and medians, and their distance from each range", {
  map <- small_map()
  cmp <- duvrin_map_compare(map)
  totals <- duvrin_map_totals(map)
  shelf <- cmp$quantity == "denitrification" & cmp$class == "shelf"
  expect_identical(cmp$model[shelf],
                   totals$denitrification[totals$class == "shelf"])
  # The 0-50 m bin holds the 40 m cell alone; no cell is near 100 m.
  expect_identical(cmp$model[cmp$class == "0-50 m"], map$cells$o2flux[1])
  expect_true(is.na(cmp$model[cmp$class == "100 m"]))
  # Outside: 0 inside the range, else the way back to its nearer end.
  known <- !is.na(cmp$model)
  inside <- cmp$model >= cmp$low & cmp$model <= cmp$high
  expect_identical((cmp$outside == 0)[known], inside[known])
  back <- (cmp$model - cmp$outside)[known & !inside]
  expect_true(all(back == cmp$low[known & !inside] |
                  back == cmp$high[known & !inside]))
  printed <- capture.output(print(cmp))
  expect_lte(max(nchar(printed)), 80)
  expect_identical(sum(printed == "  denitrification, Tg N yr-1"), 1L)
  expect_match(printed, "^    100 m +NA ", all = FALSE)
})

test_that("a cell's own grid column keeps the rest of its site's grid", {
  cells <- map_cells[c(3, 5), ]
  cells$mixed_layer <- c(4, 6)
  cells$area <- 1e10
  map <- map_of(cells)
  for (k in 1:2) {
    site <- duvrin_site(map$cells$site[k])
    expect_identical(map$cells$dx1[k], site$grid$settings$dx1)
    grid <- do.call(duvrin_grid, utils::modifyList(
      site$grid$settings, list(mixed_layer = cells$mixed_layer[k])))
    alone <- steady_of_cell(map$cells$water_depth[k], site, grid)
    expect_equal(map$cells$o2flux[k], duvrin_scalars(alone)$o2flux,
                 tolerance = 1e-5)
    expect_equal(map$cells$o2_penetration[k], duvrin_penetration(alone),
                 tolerance = 1e-5)
  }
})

test_that("a checkpointed map solves nothing again", {
  folder <- withr::local_tempdir()
  first <- map_of(checkpoint = folder)
  again <- map_of(checkpoint = folder)
  expect_identical(again$cells, first$cells)
  expect_gt(length(list.dirs(folder, recursive = FALSE)), 2)
})

test_that("gridded input from terra and NetCDF gives the table's results", {
  skip_if_not_installed("terra")
  skip_if_not_installed("ncdf4")
  table <- small_map()
  raster <- terra::rast(ncols = 4, nrows = 2, xmin = -0.5, xmax = 3.5,
                        ymin = 9.5, ymax = 11.5, crs = "EPSG:4326")
  depth <- rep(NA_real_, 8)
  depth[terra::cellFromXY(raster, cbind(map_cells$longitude,
                                        map_cells$latitude))] <-
    map_cells$water_depth
  terra::values(raster) <- depth
  names(raster) <- "water_depth"
  from_raster <- map_of(raster)
  order <- match(paste(table$cells$longitude, table$cells$latitude),
                 paste(from_raster$cells$longitude,
                       from_raster$cells$latitude))
  expect_equal(from_raster$cells$o2flux[order], table$cells$o2flux,
               tolerance = 1e-6)
  out <- from_raster$raster
  expect_true(terra::compareGeom(out, raster))
  expect_equal(terra::extract(out[["o2flux"]], cbind(3, 11))[[1]],
               table$cells$o2flux[6], tolerance = 1e-6)
  expect_identical(terra::values(out[["failed"]], mat = FALSE)[2], NA_real_)

  file <- withr::local_tempfile(fileext = ".nc")
  lon <- ncdf4::ncdim_def("lon", "degrees_east", 0:3)
  lat <- ncdf4::ncdim_def("lat", "degrees_north", 10:11)
  v <- ncdf4::ncvar_def("water_depth", "m", list(lon, lat), missval = -1)
  field <- matrix(NA_real_, 4, 2)
  field[cbind(map_cells$longitude + 1, map_cells$latitude - 9)] <-
    map_cells$water_depth
  nc <- ncdf4::nc_create(file, v)
  ncdf4::ncvar_put(nc, v, field)
  ncdf4::nc_close(nc)
  from_netcdf <- map_of(file)
  expect_identical(from_netcdf$cells$o2flux, table$cells$o2flux)
  expect_true(terra::compareGeom(from_netcdf$raster, raster))
})

test_that("maps and runs written to NetCDF read back with units", {
  skip_if_not_installed("ncdf4")
  map <- small_map()
  file <- duvrin_write_netcdf(map, withr::local_tempfile(fileext = ".nc"))
  nc <- ncdf4::nc_open(file)
  o2 <- ncdf4::ncvar_get(nc, "o2flux")
  expect_identical(dim(o2), c(4L, 2L))
  expect_identical(o2[cbind(map$grid$column, map$grid$row)],
                   map$cells$o2flux)
  expect_true(is.na(o2[2, 2]))
  expect_identical(ncdf4::ncatt_get(nc, "o2flux", "units")$value,
                   "nmol cm-2 d-1")
  expect_identical(ncdf4::ncatt_get(nc, "o2flux", "model_units")$value,
                   "nmol O2 cm-2 d-1")
  expect_identical(ncdf4::ncatt_get(nc, "lat", "standard_name")$value,
                   "latitude")
  expect_identical(ncdf4::ncatt_get(nc, 0, "Conventions")$value, "CF-1.8")
  ncdf4::nc_close(nc)

  run <- duvrin_run(0:4, y0 = default_steady(),
                    forcings = duvrin_forcings(cflux = 2500))
  file <- duvrin_write_netcdf(run, withr::local_tempfile(fileext = ".nc"))
  nc <- ncdf4::nc_open(file)
  expect_equal(ncdf4::ncvar_get(nc, "o2"),
               unclass(duvrin_profile(run, "o2")), ignore_attr = TRUE)
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "time")), 0:4 + 0)
  expect_identical(ncdf4::ncatt_get(nc, "depth", "positive")$value, "down")
  expect_identical(as.vector(ncdf4::ncvar_get(nc, "o2flux")),
                   duvrin_scalars(run)$o2flux)
  expect_match(ncdf4::ncatt_get(nc, "o2", "long_name")$value,
               "of pore water")
  ncdf4::nc_close(nc)
  skip_if(Sys.which("ncdump") == "", "ncdump (netcdf-bin) is not installed")
  header <- system2("ncdump", c("-h", file), stdout = TRUE)
  expect_true(any(grepl("o2:units = \"nmol cm-3\"", header, fixed = TRUE)))
})
