# Maps of a sea-floor map's cells: one panel per quantity, each with a
# colour key in the quantity's unit, land (no cell) in grey and failed
# cells marked; and the totals by depth class beside the published figures.

# Names and units of the quantities a map shows that are not outputs of the
# model's layout table.
kMapQuantities <- list(
  water_depth = c("water depth", "m"),
  denitntot = c("denitrification (N removed)", "nmol N cm-2 d-1"),
  o2_penetration = c("O2 penetration depth", "cm"),
  o2flux = c("O2 uptake", "nmol O2 cm-2 d-1"),
  totmin = c("carbon oxidation", "nmol C cm-2 d-1"),
  fracoxic = c("share of oxic mineralisation", "-"),
  fracdenit = c("share of denitrification", "-"),
  fracanoxic = c("share of anoxic mineralisation", "-"))

map_quantity <- function(name) {
  known <- kMapQuantities[[name]]
  if (!is.null(known)) return(known)
  table <- layout_table("outputs")
  row <- match(name, table$name)
  if (is.na(row)) return(c(name, ""))
  c(table$description[row], table$unit[row])
}

#' Plot a sea-floor map
#'
#' Draws quantities of the cells of a [duvrin_map()] on their
#' longitude-latitude grid, one panel per quantity with a colour key in its
#' unit; places without a cell (land, in a map of the ocean) are grey,
#' cells without a value (such as the O2 penetration depth where O2 reaches
#' the bottom of the grid) white, and cells whose column failed red. Cells
#' not on a regular grid are drawn as points.
#'
#' @param x a `duvrin_map`.
#' @param which names of numeric columns of `x$cells`: outputs such as
#'   `"o2flux"`, `"totmin"`, `"denitntot"`, `"fracdenit"`, or inputs such as
#'   `"water_depth"`, `"cflux"`.
#' @param log logical, one per panel or one for all: a logarithmic colour
#'   scale; by default for positive quantities whose largest value is more
#'   than 20 times the smallest.
#' @param main titles of the panels; by default the quantity's name.
#' @param land,failed colours of places without a cell and of failed cells.
#' @param ... not used.
#' @return `x`, invisibly.
#' @examples
#' cells <- expand.grid(longitude = 0:3, latitude = 50:52)
#' cells$water_depth <- 50 + 400 * cells$longitude
#' map <- duvrin_map(cells, progress = FALSE)
#' plot(map, c("o2flux", "fracdenit"))
#' @export
plot.duvrin_map <- function(x, which = "o2flux", log = NULL, main = NULL,
                            land = "grey80", failed = "red", ...) {
  caller <- "plot.duvrin_map"
  check_dots(list(...), character(0), caller)
  cells <- x$cells
  unknown <- setdiff(which, names(cells)[vapply(cells, is.numeric, NA)])
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no numeric column '", unknown[1], "' in the map's ",
                "cells")
  }
  if (is.null(log)) {
    log <- vapply(which, function(name) {
      values <- cells[[name]][is.finite(cells[[name]]) & cells[[name]] > 0]
      length(values) > 0 && all(cells[[name]] > 0, na.rm = TRUE) &&
        max(values) / min(values) > 20
    }, NA)
  }
  log <- rep_len(log, length(which))
  if (is.null(main)) {
    main <- vapply(which, function(name) map_quantity(name)[1], "")
  }
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  map_layout(length(which), c(6, 1.5))
  for (k in seq_along(which)) {
    map_panel(x, which[k], log[k], main[k], land, failed)
  }
  invisible(x)
}

# One map and its colour key.
map_panel <- function(x, name, log, title, land, failed) {
  cells <- x$cells
  values <- cells[[name]]
  shown <- if (log) log10(ifelse(values > 0, values, NA)) else values
  range <- range(shown, finite = TRUE)
  if (!all(is.finite(range))) range <- c(0, 1)
  if (range[1] == range[2]) range <- range + c(-0.5, 0.5)
  colours <- grDevices::hcl.colors(64, "viridis")
  breaks <- seq(range[1], range[2], length.out = length(colours) + 1)
  level <- findInterval(shown, breaks, rightmost.closed = TRUE,
                        all.inside = TRUE)
  colour <- ifelse(is.finite(shown), colours[level], NA)
  colour[cells$status != "ok"] <- failed
  graphics::par(mar = c(4.6, 4, 2.5, 0.5), mgp = c(2.4, 0.8, 0), las = 1)
  grid <- x$grid
  if (is.null(grid)) {
    graphics::plot(cells$longitude, cells$latitude, pch = 15, col = colour,
                   xlab = "longitude, degrees east",
                   ylab = "latitude, degrees north", main = title,
                   cex.main = 0.95)
  } else {
    pixels <- matrix(land, length(grid$latitude), length(grid$longitude))
    pixels[cbind(length(grid$latitude) + 1 - grid$row, grid$column)] <-
      ifelse(is.na(colour), "white", colour)
    dlon <- grid_step(grid$longitude)
    dlat <- grid_step(grid$latitude)
    xlim <- range(grid$longitude) + c(-1, 1) * dlon / 2
    ylim <- range(grid$latitude) + c(-1, 1) * dlat / 2
    graphics::plot(NA, xlim = xlim, ylim = ylim, xaxs = "i", yaxs = "i",
                   xlab = "longitude, degrees east",
                   ylab = "latitude, degrees north", main = title,
                   cex.main = 0.95)
    graphics::rasterImage(grDevices::as.raster(pixels), xlim[1], ylim[1],
                          xlim[2], ylim[2], interpolate = FALSE)
    graphics::box()
  }
  # A penetration depth has no value where the solute reaches the bottom of
  # the cell's grid: say so rather than leave white unexplained.
  none <- if (grepl("penetration", name, fixed = TRUE)) {
    "white: below the grid"
  } else {
    "white: no value"
  }
  graphics::mtext(paste0(if (!is.null(grid)) "grey: land; ", none,
                         "; red: failed"),
                  side = 1, line = 3.5, adj = 1, cex = 0.7)
  unit <- map_quantity(name)[2]
  map_colour_key(breaks, colours,
             if (unit %in% c("", "-")) "fraction" else unit, log,
             mar = c(4.6, 0.5, 2.5, 3.4))
}

# The totals by depth class beside the published denitrification figures:
# bars of the map's denitrification and carbon oxidation by class, the
# published ranges as intervals.
plot_map_totals <- function(x) {
  totals <- duvrin_map_totals(x)
  figures <- duvrin_published_figures()
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::par(mfrow = c(1, 2), mar = c(5, 5, 3, 1), las = 1)
  denitrification <- stats::setNames(totals$denitrification, totals$class)
  published <- figures[figures$quantity == "denitrification", ]
  top <- max(c(denitrification, published$high), na.rm = TRUE) * 1.15
  # Room right of the last bar for the earlier estimates.
  centres <- graphics::barplot(denitrification, ylim = c(0, top),
                               xlim = c(0.2, 1.2 * length(denitrification) +
                                          0.6),
                               col = "steelblue",
                               ylab = expression("denitrification, Tg N yr"^-1),
                               main = "Sediment denitrification")
  for (k in seq_len(nrow(published))) {
    at <- centres[match(published$class[k], totals$class)]
    if (published$high[k] > published$low[k]) {
      graphics::arrows(at, published$low[k], at, published$high[k],
                       angle = 90, code = 3, length = 0.08, lwd = 2,
                       col = "darkred")
    }
    graphics::points(at, (published$low[k] + published$high[k]) / 2,
                     pch = 19, col = "darkred")
  }
  earlier <- figures[figures$quantity == "denitrification, earlier estimates", ]
  graphics::rect(centres[length(centres)] + 0.6, earlier$low,
                 centres[length(centres)] + 0.75, earlier$high,
                 col = "grey60", border = NA)
  graphics::legend("topleft", bty = "n", cex = 0.8,
                   fill = c("steelblue", NA, "grey60"),
                   border = c("black", NA, NA),
                   pch = c(NA, 19, NA), col = c(NA, "darkred", NA),
                   legend = c("this map", "GBC 10:661 (1996)",
                              "earlier estimates"))
  carbon <- stats::setNames(totals$carbonoxidation, totals$class)
  graphics::barplot(carbon, col = "darkseagreen",
                    ylim = c(0, max(pretty(c(0, carbon)))),
                    ylab = expression("carbon oxidation, Tmol C yr"^-1),
                    main = "Carbon oxidation")
  invisible(x)
}

# A map's colour key: a vertical bar of the colours with the values on the
# right and the label above the bar. With `log`, the breaks are log10 of the
# values and the ticks are powers of ten and the values between them.
map_colour_key <- function(breaks, colours, label, log, mar) {
  graphics::par(mar = mar)
  colour_bar(breaks, colours)
  if (log) {
    ticks <- outer(c(1, 2, 5), 10^(floor(min(breaks)):ceiling(max(breaks))))
    ticks <- sort(ticks[log10(ticks) >= min(breaks) &
                          log10(ticks) <= max(breaks)])
    graphics::axis(4, at = log10(ticks),
                   labels = format(ticks, digits = 2, trim = TRUE), las = 1)
  } else {
    graphics::axis(4, las = 1)
  }
  graphics::mtext(label, side = 3, line = 0.5, adj = 0, cex = 0.75)
}

# A layout of `n` maps, each followed by its colour key on the right, with
# the relative widths of a panel and a key.
map_layout <- function(n, widths) {
  grid <- panel_layout(n)
  cells <- matrix(0, grid[1], 2 * grid[2])
  for (k in seq_len(n)) {
    row <- (k - 1) %/% grid[2] + 1
    column <- (k - 1) %% grid[2]
    cells[row, 2 * column + 1:2] <- 2 * k - 1:0
  }
  graphics::layout(cells, widths = rep(widths, grid[2]))
}
