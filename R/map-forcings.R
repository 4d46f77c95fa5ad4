# Forcings of a sediment column that follow the water depth of its place on
# the sea floor: the organic carbon reaching the sea floor, the burial
# velocity, the bioturbation coefficient and the bottom water, and the site
# type (grid, other forcings) of each depth class. Water depth in m, positive
# downward; the results in the model's units.

# nmol C cm-2 d-1 per g C m-2 yr-1: 1/12 mol per g, 1e9 nmol per mol, 1e-4
# m2 per cm2, 1/365.25 yr per day.
kCarbonFluxPerGram <- 1e9 / 12 / 1e4 / 365.25

kDaysPerYear <- 365.25

# Points of the carbon flux against water depth: the coastal site's
# deposition at 16 m, then the margin synthesis's 35 g C m-2 yr-1 at 100 m
# and 4 g C m-2 yr-1 at 4000 m (nmol C cm-2 d-1).
kCarbonFluxDepths <- c(16, 100, 4000)
kCarbonFluxValues <- c(2000, 35 * kCarbonFluxPerGram, 4 * kCarbonFluxPerGram)

#' Sea-floor forcings that follow water depth
#'
#' Relations between water depth and the forcings of a sediment column, for
#' maps of the sea floor ([duvrin_map()]). Each takes the water depth in m
#' (positive downward) and returns one value per depth in the model's units.
#' They are defaults, meant to be replaced: give [duvrin_depth_forcings()]
#' other functions or numbers, or give the forcing as a column of the cells
#' of [duvrin_map()] (for instance observed bottom-water O2 of each cell).
#'
#' \describe{
#'   \item{`duvrin_carbon_flux()`}{organic carbon reaching the sea floor,
#'     nmol C cm-2 d-1 (the forcing `cflux`). Log-linear in water depth
#'     between three points: 2000 at 16 m (the deposition of the coastal
#'     site, [duvrin_site()] `"coastal_mud"`, itself judgement within the
#'     carbon oxidation of shallow coastal muds, 1480-2770), 35 g C m-2 yr-1
#'     (799) at 100 m and 4 g C m-2 yr-1 (91) at 4000 m (the decline of
#'     community O2 consumption with depth reported by an ocean-margin
#'     synthesis, Ocean Margin Systems, Springer 2002, chapter on early
#'     diagenetic processes). Constant 2000 above 16 m and the 100-4000 m
#'     line continued below 4000 m. The log-linear shape between the points
#'     and both ends are judgement. The margin figures are community O2
#'     consumption expressed as carbon, i.e. carbon mineralised, used here as
#'     the flux reaching the sea floor (judgement: burial is small beside
#'     it).}
#'   \item{`duvrin_burial_velocity()`}{sedimentation (burial) velocity, cm
#'     d-1 (the forcing `wsed`): w = 3.3 x 10^(-0.87478367 - 0.00043512 z)
#'     cm yr-1 (Middelburg, Soetaert and Herman 1997, Deep-Sea Research I
#'     44:327, second-hand: the coefficients are approximate and were not
#'     checked in the paper), about 0.44 cm yr-1 at the coast, 0.06 at 2000
#'     m and 0.005 at 4500 m.}
#'   \item{`duvrin_bioturbation()`}{bioturbation coefficient, cm2 d-1 (the
#'     forcing `biotcoef`): Db = 5.2 x 10^(0.76241122 - 0.00039724 z) cm2
#'     yr-1 (Middelburg et al. 1997, second-hand, approximate as above),
#'     about 30 cm2 yr-1 at the coast, 5 at 2000 m and 0.5 at 4500 m.
#'     Measured values on continental slopes can be about ten times lower
#'     (1.3 cm2 yr-1 at the Cape Hatteras slope against 16 from the
#'     relation at 700 m; Alperin et al. 2002).}
#'   \item{`duvrin_bottom_water()`}{temperature (degC), salinity, O2 and NO3
#'     (uM) of the bottom water: no global source is used here. The values
#'     of the three documented sea-floor sites of [duvrin_site()] (coastal
#'     mud at 16 m: 10 degC, salinity 30, O2 250, NO3 13; continental slope
#'     at 700 m: 5.5, 35, 250, 15; deep sea at 4000 m: 2.2, 34.7, 267, 20),
#'     interpolated linearly in water depth between the sites and held
#'     constant beyond them. This profile is judgement: it knows no
#'     latitude, no oxygen minimum zone and no basin; give observed values
#'     as columns of the cells where they matter (denitrification is most
#'     sensitive to bottom-water O2 and NO3).}
#' }
#'
#' @param water_depth water depth, m (positive, one value per place).
#' @return `duvrin_carbon_flux()`, `duvrin_burial_velocity()`,
#'   `duvrin_bioturbation()`: a numeric vector as long as `water_depth`.
#'   `duvrin_bottom_water()`: a data frame with `temperature`, `salinity`,
#'   `o2bw` and `no3bw`, one row per depth.
#' @seealso [duvrin_depth_forcings()] to combine them, [duvrin_map()].
#' @examples
#' z <- c(50, 100, 1000, 4000)
#' duvrin_carbon_flux(z)        # nmol C cm-2 d-1
#' duvrin_burial_velocity(z) * 365.25   # cm yr-1
#' duvrin_bioturbation(z) * 365.25      # cm2 yr-1
#' duvrin_bottom_water(z)
#' @export
duvrin_carbon_flux <- function(water_depth) {
  check_water_depth(water_depth, "duvrin_carbon_flux")
  depth <- pmax(water_depth, kCarbonFluxDepths[1])
  log_flux <- stats::approx(kCarbonFluxDepths, log(kCarbonFluxValues),
                            xout = pmin(depth, kCarbonFluxDepths[3]))$y
  deep <- depth > kCarbonFluxDepths[3]
  slope <- diff(log(kCarbonFluxValues[2:3])) / diff(kCarbonFluxDepths[2:3])
  log_flux[deep] <- log(kCarbonFluxValues[3]) +
    slope * (depth[deep] - kCarbonFluxDepths[3])
  exp(log_flux)
}

#' @rdname duvrin_carbon_flux
#' @export
duvrin_burial_velocity <- function(water_depth) {
  check_water_depth(water_depth, "duvrin_burial_velocity")
  3.3 * 10^(-0.87478367 - 0.00043512 * water_depth) / kDaysPerYear
}

#' @rdname duvrin_carbon_flux
#' @export
duvrin_bioturbation <- function(water_depth) {
  check_water_depth(water_depth, "duvrin_bioturbation")
  5.2 * 10^(0.76241122 - 0.00039724 * water_depth) / kDaysPerYear
}

#' @rdname duvrin_carbon_flux
#' @export
duvrin_bottom_water <- function(water_depth) {
  check_water_depth(water_depth, "duvrin_bottom_water")
  sites <- lapply(c("coastal_mud", "continental_slope", "deep_sea"),
                  duvrin_site)
  depths <- vapply(sites, `[[`, 0, "water_depth")
  along <- function(values) {
    stats::approx(depths, values, xout = water_depth, rule = 2)$y
  }
  bottom <- function(name) {
    along(vapply(sites, function(site) site$forcings$constant[[name]], 0))
  }
  data.frame(temperature = along(vapply(sites, `[[`, 0, "temperature")),
             salinity = along(vapply(sites, `[[`, 0, "salinity")),
             o2bw = bottom("o2bw"), no3bw = bottom("no3bw"))
}

#' Forcings of sea-floor columns from their water depth
#'
#' The per-cell inputs that [duvrin_map()] derives from water depth: the
#' depth class and its site type, the carbon flux, burial velocity,
#' bioturbation and bottom water. Each relation can be replaced by a
#' function of the water depth (m), by one number for every cell, or by a
#' vector with one value per cell.
#'
#' @section Depth classes and site types:
#' Every cell belongs to a depth class, shelf (0-200 m), slope (200-2000
#' m) or deep sea (below 2000 m), and takes the grid and the forcings not
#' set here (the fraction of fast-decaying detritus, irrigation, the other
#' bottom-water solutes, phosphorus deposition) from the documented site of
#' its class ([duvrin_site()]): `"coastal_mud"` (30 cm grid with a first
#' layer of 0.1 mm, mixed layer 3 cm, irrigation), `"continental_slope"`
#' (30 cm, mixed layer 10 cm, weak irrigation) and `"deep_sea"` (100 cm with
#' a first layer of 0.5 mm, so that O2 can penetrate decimetres; no
#' irrigation). That each class takes its site's settings unchanged over its
#' whole depth range is judgement, and so are the class limits (the usual
#' 200 m shelf break; 2000 m for the foot of the slope), which are the
#' limits of the published totals set beside the maps. The properties then
#' jump at 200 and 2000 m.
#'
#' @param water_depth water depth of each cell, m (positive).
#' @param carbon_flux,burial_velocity,bioturbation the forcings `cflux`
#'   (nmol C cm-2 d-1), `wsed` (cm d-1) and `biotcoef` (cm2 d-1): a
#'   function of the water depth, one number, or one value per cell.
#' @param bottom_water a function of the water depth that returns a data
#'   frame with one row per cell and some of the columns `temperature`
#'   (degC), `salinity`, `o2bw`, `no3bw` (uM) or any other forcing, or such
#'   a data frame itself.
#' @param classes the depth classes: a data frame with `class` (names),
#'   `deepest` (the deepest water depth of the class, m; the last `Inf`),
#'   `site` (the name of a site of [duvrin_site()] whose grid and forcings
#'   the class takes), in order of depth, and, for [duvrin_map()], `band`:
#'   the cells of a class are solved in bands of this width in water depth
#'   (m), each from the steady state of its middle cell. The default bands,
#'   50, 300 and 500 m, are a numerical choice: deep-sea columns converged
#'   from a state up to 250 m of water depth away, not always from 500 m.
#' @return A data frame with one row per cell: `water_depth`, `class`,
#'   `site`, `cflux`, `wsed`, `biotcoef` and the columns of `bottom_water`.
#' @seealso [duvrin_carbon_flux()] for the default relations and their
#'   sources, [duvrin_map()].
#' @examples
#' duvrin_depth_forcings(c(50, 700, 4000))
#' # observed bottom-water O2 instead of the profile, Db ten times lower
#' duvrin_depth_forcings(c(50, 700, 4000),
#'   bioturbation = function(z) duvrin_bioturbation(z) / 10,
#'   bottom_water = function(z) data.frame(o2bw = c(180, 60, 220)))
#' @export
duvrin_depth_forcings <- function(water_depth,
                                  carbon_flux = duvrin_carbon_flux,
                                  burial_velocity = duvrin_burial_velocity,
                                  bioturbation = duvrin_bioturbation,
                                  bottom_water = duvrin_bottom_water,
                                  classes = duvrin_depth_classes()) {
  caller <- "duvrin_depth_forcings"
  check_water_depth(water_depth, caller)
  n <- length(water_depth)
  per_cell <- function(relation, name) {
    value <- if (is.function(relation)) relation(water_depth) else relation
    if (!is.numeric(value) || !length(value) %in% c(1, n) ||
        any(!is.finite(value))) {
      stop_duvrin(caller, "'", name, "' must give one finite number or one ",
                  "per cell (", n, "); got ", describe_value(value))
    }
    rep_len(as.numeric(value), n)
  }
  water <- if (is.function(bottom_water)) bottom_water(water_depth) else
    bottom_water
  if (!is.data.frame(water) || nrow(water) != n) {
    stop_duvrin(caller, "'bottom_water' must give a data frame with one row ",
                "per cell (", n, "); got ", describe_value(water))
  }
  check_depth_classes(classes, caller)
  class <- depth_class(water_depth, classes)
  frame <- data.frame(water_depth = water_depth,
                      class = classes$class[class],
                      site = classes$site[class],
                      cflux = per_cell(carbon_flux, "carbon_flux"),
                      wsed = per_cell(burial_velocity, "burial_velocity"),
                      biotcoef = per_cell(bioturbation, "bioturbation"),
                      stringsAsFactors = FALSE)
  cbind(frame, water)
}

#' @rdname duvrin_depth_forcings
#' @export
duvrin_depth_classes <- function() {
  data.frame(class = c("shelf", "slope", "deep sea"),
             deepest = c(200, 2000, Inf),
             site = c("coastal_mud", "continental_slope", "deep_sea"),
             band = c(50, 300, 500), stringsAsFactors = FALSE)
}

check_depth_classes <- function(classes, caller) {
  if (!is.data.frame(classes) ||
      !all(c("class", "deepest", "site") %in% names(classes)) ||
      nrow(classes) == 0) {
    stop_duvrin(caller, "'classes' must be a data frame with columns ",
                "'class', 'deepest' and 'site'")
  }
  if (!is.numeric(classes$deepest) || is.unsorted(classes$deepest,
                                                  strictly = TRUE) ||
      !is.infinite(classes$deepest[nrow(classes)])) {
    stop_duvrin(caller, "'deepest' of 'classes' must increase and end ",
                "with Inf")
  }
  unknown <- setdiff(classes$site, names(site_catalogue))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no site named '", unknown[1], "' (see duvrin_sites())")
  }
  invisible(classes)
}

# The row of `classes` each depth belongs to; a depth on a class limit
# belongs to the shallower class.
depth_class <- function(water_depth, classes) {
  findInterval(water_depth, c(0, classes$deepest), left.open = TRUE,
               rightmost.closed = FALSE)
}

check_water_depth <- function(water_depth, caller) {
  if (!is.numeric(water_depth) || length(water_depth) == 0) {
    stop_duvrin(caller, "'water_depth' must be numeric water depths in m; ",
                "got ", describe_value(water_depth))
  }
  bad <- which(!is.finite(water_depth) | water_depth <= 0)
  if (length(bad) > 0) {
    stop_duvrin(caller, "'water_depth' must be positive and finite (m, ",
                "downward); got ", format(water_depth[bad[1]]),
                " at position ", bad[1])
  }
  invisible(water_depth)
}
