# Time-depth images with a colour key: the layers as their true thickness,
# the output times as cells around each time, drawn as a raster (no gaps
# between cells) in a perceptually uniform palette, so that the colour steps
# are even and draw no fronts that are not in the data.

image_colours <- function(n = 64) {
  grDevices::hcl.colors(n, "viridis")
}

# Margins, lines, of an image and of its colour key (whose right margin
# grows with its tick labels).
kImageMargins <- c(4.2, 4.2, 2.4, 0.6)
kKeyMargins <- c(4.2, 0.4, 2.4, 0.4)
# Width of the key's colour bar, and the room from its axis to the outer
# side of its label beyond the tick labels, lines.
kKeyBar <- 1.1
kKeyLabel <- 2.3

# What an image shows: its values in a fitting unit, their range and the
# cells of its times.
image_data <- function(profile) {
  fit <- fitting_unit(profile, attr(profile, "unit"))
  values <- unclass(profile) / fit$factor
  range <- range(values, finite = TRUE)
  if (range[1] == range[2]) range <- range + c(-0.5, 0.5)
  times <- attr(profile, "times")
  edges <- if (length(times) > 1) {
    middle <- (times[-1] + times[-length(times)]) / 2
    c(times[1] - (middle[1] - times[1]), middle,
      times[length(times)] + (times[length(times)] - middle[length(middle)]))
  } else {
    times + c(-0.5, 0.5)
  }
  list(values = values, unit = fit$unit, range = range, edges = edges,
       name = attr(profile, "name"))
}

# Width, lines, of the colour key of an image at `cex`: its margins, bar,
# tick labels and the line of its label.
key_lines <- function(data, cex) {
  sum(kKeyMargins[c(2, 4)]) + kKeyBar + kKeyLabel +
    tick_label_lines(data$range, cex)
}

# The image's pixels: 400 rows over the depth shown and as many columns as
# the times need, each the colour of the layer and time it lies in.
image_pixels <- function(data, boundaries, depth, colours, breaks) {
  rows <- 400
  columns <- min(1000, max(200, 4 * length(data$edges)))
  edges <- data$edges
  pixel_depth <- boundaries[1] + (seq_len(rows) - 0.5) / rows *
    (depth - boundaries[1])
  pixel_time <- min(edges) + (seq_len(columns) - 0.5) / columns *
    diff(range(edges))
  layer <- findInterval(pixel_depth, boundaries, rightmost.closed = TRUE)
  layer <- pmin(pmax(layer, 1), nrow(data$values))
  time <- pmin(pmax(findInterval(pixel_time, edges), 1),
               ncol(data$values))
  level <- findInterval(data$values[layer, time], breaks,
                        rightmost.closed = TRUE, all.inside = TRUE)
  matrix(colours[level], nrow = rows)
}

# One time-depth image from the surface (or the top boundary) to `depth`,
# and its colour key beside it.
image_panel <- function(data, boundaries, depth, title, label,
                        titles = list(title), ...) {
  colours <- image_colours()
  breaks <- seq(data$range[1], data$range[2],
                length.out = length(colours) + 1)
  pixels <- image_pixels(data, boundaries, depth, colours, breaks)
  graphics::par(mar = kImageMargins)
  top <- boundaries[1]
  edges <- range(data$edges)
  graphics::plot(NA, xlim = edges, ylim = c(depth, top), xaxs = "i",
                 yaxs = "i", xaxt = "n", yaxt = "n", xlab = "", ylab = "",
                 ...)
  # Evenly labelled days: R's own ticks every 50 days drop every other
  # label where they would touch, leaving uneven ones.
  days <- pretty(edges, n = 4)
  graphics::axis(1, at = days[days >= edges[1] & days <= edges[2]])
  depth_axis(depth, top)
  graphics::rasterImage(grDevices::as.raster(pixels), edges[1], depth,
                        edges[2], top, interpolate = FALSE)
  graphics::box()
  panel_main(title, data$name, titles)
  axis_title(list(both = "day"), 1, graphics::par("mgp")[1])
  axis_title(list(both = "depth, cm"), 2, graphics::par("mgp")[1])
  colour_key(breaks, colours, label)
}

# A vertical bar of the colours between the breaks, in a plot of its own.
colour_bar <- function(breaks, colours) {
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = range(breaks), xaxs = "i",
                        yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(matrix(rev(colours), ncol = 1)),
                        0, min(breaks), 1, max(breaks), interpolate = FALSE)
  graphics::box()
}

# A colour key: a vertical bar of the colours with the values on the right
# and the label beyond the widest of them.
colour_key <- function(breaks, colours, label) {
  cex <- graphics::par("cex")
  ticks <- tick_label_lines(range(breaks), cex)
  graphics::par(mar = c(kKeyMargins[1:3], kKeyMargins[4] + ticks + kKeyLabel))
  colour_bar(breaks, colours)
  graphics::axis(4, las = 1, mgp = c(3, 0.5, 0))
  margin_text(c(list(label$both, label$unit), label$short), 4, ticks + 1.1,
              cex)
}

# Images of several names on one depth axis, each with its colour key
# beside it; key columns as wide as their widest key needs.
plot_images <- function(x, which, depth_max, main = NULL, ...) {
  depth <- figure_depth(x, depth_max)
  boundaries <- layer_boundaries(x$parameters)
  data <- lapply(which, function(name) image_data(duvrin_profile(x, name)))
  draw_images(data, boundaries, depth,
              vapply(which, function(name) panel_title(x$variant, name), ""),
              lapply(seq_along(which), function(k) {
                name_label(x$variant, which[k], data[[k]]$unit)
              }), main, ...)
  invisible(x)
}

# Lays out images and keys in a grid and draws them.
draw_images <- function(data, boundaries, depth, titles, labels, main = NULL,
                        ...) {
  n <- length(data)
  # Fewer columns than for panels alone, for the keys beside the images.
  columns <- min(n, ceiling(sqrt(n) / 1.3))
  grid <- c(ceiling(n / columns), columns)
  oma <- c(0, 0, title_lines(main), 0)
  cex <- panel_cex(grid, kImageMargins, oma,
                   extra = max(vapply(data, key_lines, 0, cex = 1)))
  key <- vapply(seq_len(grid[2]), function(column) {
    panels <- seq(column, n, by = grid[2])
    max(vapply(data[panels], key_lines, 0, cex = cex))
  }, 0) * line_inches() * cex * 2.54
  cells <- matrix(0, grid[1], 2 * grid[2])
  for (k in seq_len(n)) {
    cells[(k - 1) %/% grid[2] + 1, 2 * ((k - 1) %% grid[2]) + 1:2] <-
      2 * k - 1:0
  }
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::layout(cells, widths = as.vector(rbind(1, graphics::lcm(key))))
  graphics::par(mgp = c(2.6, 0.7, 0), cex = cex, oma = oma)
  for (k in seq_len(n)) {
    image_panel(data[[k]], boundaries, depth, titles[[k]], labels[[k]],
                titles, ...)
  }
  figure_title(main, cex)
}
