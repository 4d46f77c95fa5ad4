# Totals of a map by depth class, and the map beside published global
# figures: sediment denitrification, the carbon flux against water depth and
# the O2 uptake of depth bins.

# mol yr-1 per (nmol cm-2 d-1 x m2): 1e4 cm2 per m2, 1e-9 mol per nmol,
# 365.25 days per year.
kMolesPerYear <- 1e4 * 1e-9 * kDaysPerYear

# g per mol of nitrogen.
kNitrogenGramsPerMole <- 14.0067

#' Totals of a sea-floor map by depth class
#'
#' Integrates the cells of a [duvrin_map()] over their areas, by depth class
#' and over all cells. Failed cells are counted (`failed`, `failed_area`)
#' and left out of the sums, which therefore stand for the solved cells
#' only.
#'
#' @param x a `duvrin_map`.
#' @return A data frame with one row per depth class and a last row `"all"`:
#'   `class`, `cells`, `failed`, `area` and `failed_area` (10^6 km2),
#'   `o2uptake` (Tmol O2 yr-1), `carbonoxidation` (total mineralisation,
#'   Tmol C yr-1), `denitrification` (nitrogen removed by denitrification,
#'   Tg N yr-1), `anammox` (nitrogen removed by anammox, 2 mol N per mol,
#'   Tg N yr-1) and the shares of carbon oxidation by the three pathways
#'   `fracoxic`, `fracdenit`, `fracanoxic`.
#' @seealso [duvrin_map_compare()] for the published figures.
#' @examples
#' cells <- data.frame(longitude = c(0, 1, 2), latitude = c(50, 50, 50),
#'                     water_depth = c(60, 900, 4200), area = 1e10)
#' duvrin_map_totals(duvrin_map(cells, progress = FALSE))
#' @export
duvrin_map_totals <- function(x) {
  if (!inherits(x, "duvrin_map")) {
    stop_duvrin("duvrin_map_totals", "'x' must be made by duvrin_map(); ",
                "got ", describe_value(x))
  }
  cells <- x$cells
  groups <- c(lapply(stats::setNames(nm = x$classes$class), function(class) {
    which(cells$class == class)
  }), list(all = seq_len(nrow(cells))))
  rows <- lapply(names(groups), function(class) {
    members <- groups[[class]]
    ok <- members[cells$status[members] == "ok"]
    total <- function(name) sum(cells[[name]][ok] * cells$area[ok]) *
      kMolesPerYear
    carbon <- total("totmin")
    data.frame(
      class = class, cells = length(members),
      failed = length(members) - length(ok),
      area = sum(cells$area[members]) / 1e12,
      failed_area = sum(cells$area[setdiff(members, ok)]) / 1e12,
      o2uptake = total("o2flux") / 1e12,
      carbonoxidation = carbon / 1e12,
      denitrification = total("denitntot") * kNitrogenGramsPerMole / 1e12,
      anammox = 2 * total("anammoxtot") * kNitrogenGramsPerMole / 1e12,
      fracoxic = total("oxicmintot") / carbon,
      fracdenit = total("denittot") / carbon,
      fracanoxic = total("anoxmintot") / carbon,
      stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

#' Published figures for sea-floor maps
#'
#' `duvrin_published_figures()` lists global and depth-resolved figures to
#' set beside a map: sediment denitrification from a model study, the
#' organic-carbon flux against water depth from an ocean-margin synthesis
#' and the O2 uptake of depth bins from a compilation of measurements.
#' `duvrin_map_compare()` sets a map beside them.
#'
#' \describe{
#'   \item{denitrification}{global sediment denitrification about 230-285
#'     Tg N yr-1, about 100 of it in shelf sediments, from a diagenetic
#'     model forced with carbon fluxes, bioturbation, sedimentation and
#'     bottom water that follow depth (Global Biogeochemical Cycles
#'     10:661-673, 1996); earlier literature estimates 12-89 Tg N yr-1 (as
#'     cited there).}
#'   \item{carbon flux}{35 g C m-2 yr-1 at 100 m and 4 g C m-2 yr-1 at 4000
#'     m, from sediment community O2 consumption (Ocean Margin Systems,
#'     Springer 2002, chapter on early diagenetic processes). The default
#'     carbon flux of [duvrin_carbon_flux()] passes through both figures,
#'     so this comparison shows only how much of it the model mineralises,
#'     not an independent test.}
#'   \item{O2 uptake}{medians of sediment O2 uptake in depth bins, 19.8
#'     (0-50 m), 8.6 (50-200 m), 2.6 (200-1000 m), 1.85 (1000-3000 m) and
#'     0.93 mmol m-2 d-1 (3000-6000 m), computed from the compilation of
#'     Andersson et al. 2004 (Geophysical Research Letters 31:L03304)
#'     [inferred; the figures are not the authors']; for 3000-6000 m also
#'     the interquartile range 0.33-1.87.}
#' }
#' The model's side: the totals of [duvrin_map_totals()] for
#' denitrification; for the carbon flux the median carbon oxidation of the
#' solved cells within 10% of the water depth; for the O2 uptake the median
#' of the solved cells of each bin.
#'
#' @param x a `duvrin_map`.
#' @return `duvrin_published_figures()`: a data frame with `quantity`,
#'   `class` (a depth class, `"all"`, or a range of water depth `from` to
#'   `to`, m), `low`, `high` (equal for a single figure), `unit`,
#'   `source`. `duvrin_map_compare()`: the same with `model` (the map's
#'   value, `NA` where no solved cell qualifies), `outside` (0 inside the
#'   range, else the model's distance above (positive) or below (negative)
#'   the nearer end) and `ratio` (model over the nearer end of the range,
#'   1 inside); printed by quantity.
#' @examples
#' duvrin_published_figures()[, c("quantity", "class", "low", "high", "unit")]
#' @export
duvrin_published_figures <- function() {
  denitrification <- "Global Biogeochemical Cycles 10:661-673 (1996)"
  margin <- paste0("Ocean Margin Systems (Springer 2002), chapter on early ",
                   "diagenetic processes")
  compilation <- paste0("Andersson et al. 2004 (GRL 31:L03304) compilation, ",
                        "depth-bin medians computed from its data ",
                        "[inferred]")
  row <- function(quantity, class, from, to, low, high, unit, source) {
    data.frame(quantity = quantity, class = class, from = from, to = to,
               low = low, high = high, unit = unit, source = source,
               stringsAsFactors = FALSE)
  }
  uptake <- function(from, to, low, high = low) {
    row("o2 uptake, median", paste0(from, "-", to, " m"), from, to,
        low * 100, high * 100, "nmol O2 cm-2 d-1", compilation)
  }
  rbind(
    row("denitrification", "all", NA, NA, 230, 285, "Tg N yr-1",
        denitrification),
    row("denitrification", "shelf", NA, NA, 100, 100, "Tg N yr-1",
        paste0(denitrification, ", 'about 100'")),
    row("denitrification, earlier estimates", "all", NA, NA, 12, 89,
        "Tg N yr-1", paste0("as cited in ", denitrification)),
    row("carbon flux", "100 m", 90, 110, 35 * kCarbonFluxPerGram,
        35 * kCarbonFluxPerGram, "nmol C cm-2 d-1",
        paste0(margin, ", 35 g C m-2 yr-1")),
    row("carbon flux", "4000 m", 3600, 4400, 4 * kCarbonFluxPerGram,
        4 * kCarbonFluxPerGram, "nmol C cm-2 d-1",
        paste0(margin, ", 4 g C m-2 yr-1")),
    uptake(0, 50, 19.8), uptake(50, 200, 8.6), uptake(200, 1000, 2.6),
    uptake(1000, 3000, 1.85), uptake(3000, 6000, 0.93),
    row("o2 uptake, interquartile range", "3000-6000 m", 3000, 6000, 33,
        187, "nmol O2 cm-2 d-1", compilation))
}

#' @rdname duvrin_published_figures
#' @export
duvrin_map_compare <- function(x) {
  if (!inherits(x, "duvrin_map")) {
    stop_duvrin("duvrin_map_compare", "'x' must be made by duvrin_map(); ",
                "got ", describe_value(x))
  }
  figures <- duvrin_published_figures()
  totals <- duvrin_map_totals(x)
  cells <- x$cells[x$cells$status == "ok", , drop = FALSE]
  in_depths <- function(from, to) {
    cells$water_depth > from & cells$water_depth <= to
  }
  median_of <- function(name, from, to) {
    values <- cells[[name]][in_depths(from, to)]
    if (length(values) == 0) NA_real_ else stats::median(values)
  }
  figures$model <- vapply(seq_len(nrow(figures)), function(k) {
    f <- figures[k, ]
    if (startsWith(f$quantity, "denitrification")) {
      value <- totals$denitrification[totals$class == f$class]
      return(if (length(value) == 1) value else NA_real_)
    }
    if (f$quantity == "carbon flux") return(median_of("totmin", f$from, f$to))
    median_of("o2flux", f$from, f$to)
  }, 0)
  figures$outside <- ifelse(figures$model > figures$high,
                            figures$model - figures$high,
                            ifelse(figures$model < figures$low,
                                   figures$model - figures$low, 0))
  figures$ratio <- ifelse(figures$model > figures$high,
                          figures$model / figures$high,
                          ifelse(figures$model < figures$low,
                                 figures$model / figures$low, 1))
  structure(figures[, c("quantity", "class", "model", "low", "high", "unit",
                        "outside", "ratio", "source")],
            class = c("duvrin_map_comparison", "data.frame"))
}

#' @export
print.duvrin_map_comparison <- function(x, ...) {
  if (!all(c("quantity", "class", "model", "low", "high", "unit",
             "outside") %in% names(x))) {
    return(print(as.data.frame(unclass(x)), ...))
  }
  cat("DUVRIN map beside published figures (outside: the map's distance from",
      "the nearer\nend of the published range, 0 inside)\n")
  # One column width for every quantity, the header's too.
  published <- ifelse(x$low == x$high, format_three(x$low),
                      paste(format_three(x$low), "to",
                            format_three(x$high)))
  column <- function(header, values, justify = "left") {
    format(c(header, values), justify = justify)
  }
  lines <- paste0("    ", column("", x$class), "  ",
                  column("map", format_three(x$model), "right"), "  ",
                  column("published", published), "  ",
                  column("outside", format_three(x$outside), "right"))
  cat(lines[1], "\n", sep = "")
  rows <- lines[-1]
  heading <- paste0(x$quantity, ", ", x$unit)
  for (quantity in unique(heading)) {
    cat("  ", quantity, "\n", sep = "")
    cat(rows[heading == quantity], sep = "\n")
  }
  invisible(x)
}
