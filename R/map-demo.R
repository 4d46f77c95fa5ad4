# The demonstration of sea-floor maps: the world ocean from marelac's
# bathymetry, one column per cell, mapped and totalled by depth class beside
# the published figures.

#' Demonstration of a map of the world's sea floor
#'
#' Solves every ocean cell of [duvrin_world_cells()] at `resolution` degrees
#' with [duvrin_map()] and its default forcings that follow water depth,
#' prints the totals by depth class and the comparison with published
#' figures, and writes into `outdir` the maps of O2 uptake, carbon
#' oxidation, denitrification and the share of each mineralisation pathway
#' (PNG), the totals beside the published figures (PNG and CSV), the cells
#' (CSV) and, when the package ncdf4 is installed, the map as NetCDF.
#'
#' @param outdir folder for the files; created if missing.
#' @param resolution cell size, whole degrees (1 for the full bathymetry,
#'   about 42,500 cells; 5 for about 2,000).
#' @param ... passed to [duvrin_map()], such as `cl = 4`.
#' @return Invisibly, a list with the `map`, its `totals`, the `comparison`
#'   and the `files` written.
#' @examples
#' \donttest{
#' demo <- duvrin_map_demo(file.path(tempdir(), "duvrin-map"), resolution = 10)
#' }
#' @export
duvrin_map_demo <- function(outdir = "duvrin-output", resolution = 5, ...) {
  caller <- "duvrin_map_demo"
  if (!is.character(outdir) || length(outdir) != 1 || outdir == "") {
    stop_duvrin(caller, "'outdir' must be a folder name; got ",
                describe_value(outdir))
  }
  dir.create(outdir, showWarnings = FALSE, recursive = TRUE)
  if (!dir.exists(outdir)) {
    stop_duvrin(caller, "cannot create the folder '", outdir, "'")
  }
  cells <- duvrin_world_cells(resolution)
  cat("DUVRIN sea-floor map: ", nrow(cells), " ocean cells of ", resolution,
      " degrees from marelac's bathymetry\n", sep = "")
  map <- duvrin_map(cells, ...)
  print(map)
  comparison <- duvrin_map_compare(map)
  print(comparison)
  title <- paste0(" (", resolution, "-degree cells)")
  files <- c(
    write_demo_png(outdir, "map-o2-uptake.png", function() {
      plot(map, "o2flux", main = paste0("O2 uptake", title))
    }),
    write_demo_png(outdir, "map-carbon-oxidation.png", function() {
      plot(map, "totmin", main = paste0("Carbon oxidation", title))
    }),
    write_demo_png(outdir, "map-denitrification.png", function() {
      plot(map, "denitntot", main = paste0("Denitrification", title))
    }),
    write_demo_png(outdir, "map-pathways.png", function() {
      plot(map, c("fracoxic", "fracdenit", "fracanoxic", "o2_penetration"))
    }),
    write_demo_png(outdir, "map-depth-classes.png",
                   function() plot_map_totals(map)),
    write_demo_csv(outdir, "map-depth-classes.csv", duvrin_map_totals(map)),
    write_demo_csv(outdir, "map-published.csv", comparison),
    write_demo_csv(outdir, "map-cells.csv", map$cells))
  if (requireNamespace("ncdf4", quietly = TRUE)) {
    files <- c(files, duvrin_write_netcdf(map, file.path(outdir, "map.nc")))
  }
  cat("\nMap files written to ", normalizePath(outdir), ":\n", sep = "")
  cat(paste0("  ", basename(files), "\n"), sep = "")
  invisible(list(map = map, totals = duvrin_map_totals(map),
                 comparison = comparison, files = files))
}
