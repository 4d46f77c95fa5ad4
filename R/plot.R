# Base-graphics plots of results: depth profiles (depth downward from the
# surface at 0), time series of scalar outputs, and time-depth images with a
# colour key. Every axis carries its quantity and unit, taken from the layout
# tables; values are shown in a unit that fits them (umol photons m-2 d-1 as
# mol photons m-2 d-1, for instance).

default_profile_names <- function(variant) {
  c("o2", "no3", "nh3", "odu", "dic", "po4", "fdet", "sdet", "oxicmin",
    "denitrif", "anoxicmin", "nitri1",
    if (variant$microalgae) c("mpbc", "chl", "lightmid"))
}

default_image_names <- function(variant) {
  c("o2", "no3", "nh3", "oxicmin",
    if (variant$microalgae) c("mpbc", "chl"))
}

default_scalar_names <- function(variant) {
  c("o2flux", "dicflux", "nh3flux", "no3flux", "po4flux", "oduflux",
    if (variant$microalgae) c("mpbcprodtot", "mpbctot"),
    if (variant$box) c("o2_box", "nh3_box"))
}

# Unit and description of any name of a variant.
name_info <- function(variant, name) {
  table <- duvrin_variables(variant$microalgae, variant$bottom_water)
  row <- table[table$name == name, ][1, ]
  list(unit = row$unit, description = row$description)
}

# A panel title from the description: its first clause, capitalised, and the
# name the user asks for.
panel_title <- function(variant, name) {
  box <- grepl("_box$", name) && variant$box
  text <- name_info(variant, sub("_box$", "", name))$description
  if (is.na(text) || text == "") return(name)
  if (grepl(": ", text, fixed = TRUE)) text <- sub("^.*: ", "", text)
  text <- trimws(sub("[(,;].*$", "", text))
  if (box) text <- paste(text, "in the box")
  paste0(toupper(substring(text, 1, 1)), substring(text, 2), " (", name, ")")
}

# A unit written as text ("nmol cm-2 d-1") as a plotmath expression with
# exponents raised and umol as a micro sign.
unit_expression <- function(unit) {
  if (is.null(unit) || is.na(unit) || unit %in% c("", "-")) {
    return(quote("dimensionless"))
  }
  parts <- lapply(strsplit(unit, " ", fixed = TRUE)[[1]], function(token) {
    prefix <- if (grepl("^umol", token)) quote(mu) else NULL
    if (!is.null(prefix)) token <- sub("^u", "", token)
    power <- regmatches(token, regexec("^(.*[A-Za-z)])(-?[0-9]+)$", token))[[1]]
    term <- if (length(power) == 3) {
      call("^", power[2], as.numeric(power[3]))
    } else {
      token
    }
    if (is.null(prefix)) term else call("*", prefix, term)
  })
  Reduce(function(a, b) call("~", a, b), parts)
}

# A factor and a unit in which values fit: amounts in nmol, umol or mmol are
# moved to a larger prefix while the largest value is 10000 or more; other
# units get a power of ten in front.
fitting_unit <- function(values, unit) {
  values <- as.numeric(values)
  largest <- suppressWarnings(max(abs(values[is.finite(values)])))
  if (!is.finite(largest) || largest < 1e4 || is.na(unit)) {
    return(list(factor = 1, unit = unit))
  }
  prefixes <- c(n = -9, u = -6, m = -3)
  first <- strsplit(unit, " ", fixed = TRUE)[[1]][1]
  prefix <- substring(first, 1, 1)
  if (prefix %in% names(prefixes) && substring(first, 2) %in% c("mol", "g")) {
    power <- prefixes[[prefix]]
    while (largest >= 1e4 && power < 0) {
      power <- power + 3
      largest <- largest / 1000
    }
    new_prefix <- c(names(prefixes), "")[match(power, c(prefixes, 0))]
    return(list(factor = 10^(power - prefixes[[prefix]]),
                unit = sub(paste0("^", prefix), new_prefix, unit)))
  }
  power <- 3 * floor(log10(largest) / 3)
  list(factor = 10^power, unit = paste0("10^", power, " ", unit))
}

# An axis label "quantity, unit" as an expression.
axis_label <- function(what, unit) {
  if (grepl("^10\\^", unit)) {
    power <- as.numeric(sub("^10\\^(-?[0-9]+) .*$", "\\1", unit))
    rest <- sub("^10\\^-?[0-9]+ ", "", unit)
    return(bquote(.(what) * "," ~ 10^.(power) ~ .(unit_expression(rest))))
  }
  bquote(.(what) * "," ~ .(unit_expression(unit)))
}

# Depth of the layer boundaries, cm, from the surface (0) down.
layer_boundaries <- function(parameters) {
  c(0, cumsum(parameters$dx))
}

# The deepest depth worth showing for a set of profiles (layers x times):
# below it every profile stays within 1 % of its range of its deepest shown
# value; at least the top 5 layers, at most depth_max.
fitted_depth <- function(values, boundaries, depth_max) {
  n <- min(nrow(values), max(1, sum(boundaries[-1] <= depth_max + 1e-12)))
  values <- values[seq_len(n), , drop = FALSE]
  range <- diff(range(values, finite = TRUE))
  if (!is.finite(range) || range == 0) return(depth_max)
  deep <- values[n, ]
  moving <- which(apply(abs(values - rep(deep, each = n)) > 0.01 * range, 1,
                        any))
  last <- if (length(moving) == 0) 5 else max(5, max(moving))
  depth <- boundaries[min(n, ceiling(last * 1.2)) + 1]
  nice <- pretty(c(0, depth))
  min(depth_max, nice[nice >= depth][1])
}

# Colours for profiles at several times: a sequential palette from dark to
# mid-light, without the pale end that vanishes on white.
time_colours <- function(n) {
  if (n == 1) return("black")
  grDevices::hcl.colors(n + 1, "viridis")[seq_len(n)]
}

# Panels in a grid of about equal rows and columns.
panel_layout <- function(n) {
  columns <- ceiling(sqrt(n))
  c(ceiling(n / columns), columns)
}

# One profile panel: depth downward from 0, one line per time, earlier times
# drawn wider so that lines that coincide still show.
profile_panel <- function(profile, boundaries, depth_max, colours, widths,
                          title, what, ...) {
  depth <- attr(profile, "depth")
  shown_max <- fitted_depth(unclass(profile), boundaries,
                            if (is.null(depth_max)) max(boundaries)
                            else depth_max)
  shown <- depth <= shown_max
  fit <- fitting_unit(profile[shown, ], attr(profile, "unit"))
  values <- unclass(profile)[shown, , drop = FALSE] / fit$factor
  graphics::matplot(values, depth[shown], type = "l", lty = 1,
                    lwd = widths, col = colours, ylim = c(shown_max, 0),
                    yaxs = "i", yaxt = "n", xlab = axis_label(what, fit$unit),
                    ylab = "depth, cm", main = title, cex.main = 0.95,
                    ...)
  depth_axis(shown_max)
}

# A depth axis with the surface tick 0 and horizontal labels.
depth_axis <- function(depth_max, top = 0) {
  ticks <- pretty(c(top, depth_max), n = 5)
  graphics::axis(2, at = ticks[ticks <= depth_max], las = 1)
}

# Profiles of several names, one panel each, with one legend of the times
# below the panels.
plot_profiles <- function(x, which, times_index, depth_max, ...) {
  variant <- x$variant
  boundaries <- layer_boundaries(x$parameters)
  n <- length(times_index)
  several <- n > 1
  old <- graphics::par(mfrow = panel_layout(length(which)),
                       mar = c(4.2, 4.6, 2.5, 1), mgp = c(2.9, 0.8, 0),
                       oma = c(if (several) 3 else 0, 0, 0, 0))
  on.exit(graphics::par(old))
  colours <- time_colours(n)
  widths <- if (several) seq(3.5, 1.3, length.out = n) else 1.5
  for (name in which) {
    profile <- duvrin_profile(x, name)[, times_index, drop = FALSE]
    profile_panel(profile, boundaries, depth_max, colours, widths,
                  panel_title(variant, name), name, ...)
  }
  if (several) {
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0),
                  mar = c(0.5, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", legend = paste("day",
      format(result_times(x)[times_index])), col = colours, lwd = widths,
      horiz = TRUE, bty = "n", cex = 0.95, xpd = NA)
  }
  invisible(x)
}

# Scalars over time, one panel each, in its own unit; a note on the sign of
# fluxes when any is shown.
plot_scalars <- function(x, which, ...) {
  variant <- x$variant
  scalars <- duvrin_scalars(x)
  unknown <- setdiff(which, names(scalars))
  if (length(unknown) > 0) {
    stop_duvrin("plot", "no scalar output named '", unknown[1], "'")
  }
  units <- vapply(which, function(name) name_info(variant, name)$unit, "")
  fluxes <- grepl("cm-2 d-1", units, fixed = TRUE)
  old <- graphics::par(mfrow = panel_layout(length(which)),
                       mar = c(4.2, 5.4, 2.5, 1), mgp = c(2.5, 0.8, 0),
                       las = 1,
                       oma = c(if (any(fluxes)) 2 else 0, 0, 0, 0))
  on.exit(graphics::par(old))
  for (k in seq_along(which)) {
    values <- scalars[[which[k]]]
    fit <- fitting_unit(values, units[[k]])
    graphics::plot(scalars$time, values / fit$factor, type = "l", lwd = 1.8,
                   col = "#1F4E79", xlab = "day", ylab = "",
                   main = panel_title(variant, which[k]), cex.main = 0.95,
                   ...)
    graphics::title(ylab = axis_label(which[k], fit$unit), line = 3.9)
    if (fluxes[k]) graphics::abline(h = 0, col = "grey60", lty = 2)
  }
  if (any(fluxes)) {
    graphics::mtext(paste("Fluxes are positive into the sediment",
                          "(downward), negative out of it."),
                    side = 1, outer = TRUE, line = 0.6, cex = 0.9)
  }
  invisible(x)
}

# A colour key: a vertical bar of the colours with the values on the right
# and the label beside them or, with `label_on_top`, above the bar (narrow
# keys). With `log`, the breaks are log10 of the values and the ticks are
# powers of ten and the values between them.
colour_key <- function(breaks, colours, label, log = FALSE,
                       mar = c(4.2, 0.6, 2.5, 4.2), label_on_top = FALSE) {
  graphics::par(mar = mar)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 1), ylim = range(breaks), xaxs = "i",
                        yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(matrix(rev(colours), ncol = 1)),
                        0, min(breaks), 1, max(breaks), interpolate = FALSE)
  graphics::box()
  if (log) {
    ticks <- outer(c(1, 2, 5), 10^(floor(min(breaks)):ceiling(max(breaks))))
    ticks <- sort(ticks[log10(ticks) >= min(breaks) &
                          log10(ticks) <= max(breaks)])
    graphics::axis(4, at = log10(ticks),
                   labels = format(ticks, digits = 2, trim = TRUE), las = 1)
  } else {
    graphics::axis(4, las = 1)
  }
  if (label_on_top) {
    graphics::mtext(label, side = 3, line = 0.5, adj = 0, cex = 0.75)
  } else {
    graphics::mtext(label, side = 4, line = mar[4] - 1.4, cex = 0.8)
  }
}

# One time-depth image: the layers as their true thickness, the output times
# as cells around each time, drawn as a raster (no gaps between cells).
image_panel <- function(profile, boundaries, depth_max, title, what,
                        colours = grDevices::hcl.colors(64, "YlGnBu",
                                                        rev = TRUE), ...) {
  times <- attr(profile, "times")
  depth_max <- fitted_depth(unclass(profile), boundaries,
                            if (is.null(depth_max)) max(boundaries)
                            else depth_max)
  fit <- fitting_unit(profile, attr(profile, "unit"))
  values <- unclass(profile) / fit$factor
  range <- range(values, finite = TRUE)
  if (range[1] == range[2]) range <- range + c(-0.5, 0.5)
  breaks <- seq(range[1], range[2], length.out = length(colours) + 1)
  edges <- if (length(times) > 1) {
    middle <- (times[-1] + times[-length(times)]) / 2
    c(times[1] - (middle[1] - times[1]), middle,
      times[length(times)] + (times[length(times)] - middle[length(middle)]))
  } else {
    times + c(-0.5, 0.5)
  }
  rows <- 400
  columns <- min(1000, max(200, 4 * length(times)))
  pixel_depth <- boundaries[1] + (seq_len(rows) - 0.5) / rows *
    (depth_max - boundaries[1])
  pixel_time <- min(edges) + (seq_len(columns) - 0.5) / columns *
    diff(range(edges))
  layer <- findInterval(pixel_depth, boundaries, rightmost.closed = TRUE)
  layer <- pmin(pmax(layer, 1), nrow(values))
  time <- pmin(pmax(findInterval(pixel_time, edges), 1), length(times))
  level <- findInterval(values[layer, time], breaks, rightmost.closed = TRUE,
                        all.inside = TRUE)
  pixels <- matrix(colours[level], nrow = rows)
  graphics::par(mar = c(4.2, 4.6, 2.5, 0.6), mgp = c(2.9, 0.8, 0))
  top <- boundaries[1]
  graphics::plot(NA, xlim = range(edges), ylim = c(depth_max, top), xaxs = "i",
                 yaxs = "i", yaxt = "n", xlab = "day", ylab = "depth, cm",
                 main = title, cex.main = 0.95, ...)
  depth_axis(depth_max, top)
  graphics::rasterImage(grDevices::as.raster(pixels), min(edges), depth_max,
                        max(edges), top, interpolate = FALSE)
  graphics::box()
  colour_key(breaks, colours, axis_label(what, fit$unit))
}

# A layout of `n` panels, each followed by its colour key on the right, with
# the relative widths of a panel and a key.
keyed_layout <- function(n, widths) {
  grid <- panel_layout(n)
  cells <- matrix(0, grid[1], 2 * grid[2])
  for (k in seq_len(n)) {
    row <- (k - 1) %/% grid[2] + 1
    column <- (k - 1) %% grid[2]
    cells[row, 2 * column + 1:2] <- 2 * k - 1:0
  }
  graphics::layout(cells, widths = rep(widths, grid[2]))
}

# Images of several names, each with its colour key beside it.
plot_images <- function(x, which, depth_max, ...) {
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  keyed_layout(length(which), c(5, 1.3))
  graphics::par(mgp = c(2.4, 0.8, 0))
  boundaries <- layer_boundaries(x$parameters)
  for (name in which) {
    image_panel(duvrin_profile(x, name), boundaries, depth_max,
                panel_title(x$variant, name), name, ...)
  }
  invisible(x)
}

#' Plot a steady state or a run
#'
#' `plot.duvrin_steady()` draws depth profiles of states and rates, one panel
#' per name, depth downward from the sediment surface at 0.
#' `plot.duvrin_run()` draws, by `type`, the profiles at several times in one
#' panel per name (`"profiles"`, one legend of the times below the panels),
#' scalar outputs over time (`"fluxes"`, each in its own unit; fluxes are
#' positive into the sediment) or time-depth images with a colour key
#' (`"image"`; also `image(run)`). The default panels follow the variant:
#' microalgae and light when they are modelled, the bottom-water box when
#' there is one. Names and units are listed by [duvrin_variables()].
#'
#' Each axis shows its quantity and unit; values of 10000 or more are shown
#' in a larger unit (nmol as umol, umol as mol) or with a power of ten.
#' Each panel shows the depth down to which its profile changes, at most
#' `depth_max`.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param which names of species or profile outputs (profiles and images) or
#'   of scalar outputs, including box values such as `o2_box` (fluxes).
#' @param depth_max deepest depth shown, cm; `NULL` for the whole column.
#' @param type for runs: `"profiles"`, `"fluxes"` or `"image"`.
#' @param times for profiles of runs: the days shown (the nearest output
#'   times are used); by default five times spread over the run.
#' @param ... passed to the base-graphics plotting function.
#' @return `x`, invisibly.
#' @examples
#' st <- duvrin_steady()
#' plot(st, which = c("o2", "no3", "nh3", "oxicmin"))
#' run <- duvrin_run(0:20, y0 = st,
#'                   forcings = duvrin_forcings(series = data.frame(
#'                     time = 0:20, cflux = 800 + 40 * (0:20))))
#' plot(run, type = "fluxes", which = c("o2flux", "dicflux"))
#' plot(run, type = "image", which = c("o2", "nh3"))
#' @export
plot.duvrin_steady <- function(x, which = NULL, depth_max = NULL, ...) {
  if (is.null(which)) which <- default_profile_names(x$variant)
  check_dots(list(...), kPassedOn$graphics, "plot.duvrin_steady")
  plot_profiles(x, which, 1, depth_max, ...)
}

#' @rdname plot.duvrin_steady
#' @export
plot.duvrin_run <- function(x, type = c("profiles", "fluxes", "image"),
                            which = NULL, depth_max = NULL, times = NULL,
                            ...) {
  check_dots(list(...), kPassedOn$graphics, "plot.duvrin_run")
  type <- match.arg(type)
  variant <- x$variant
  if (type == "fluxes") {
    if (is.null(which)) which <- default_scalar_names(variant)
    return(plot_scalars(x, which, ...))
  }
  if (type == "image") {
    if (is.null(which)) which <- default_image_names(variant)
    return(plot_images(x, which, depth_max, ...))
  }
  if (is.null(which)) which <- default_profile_names(variant)
  all_times <- result_times(x)
  if (is.null(times)) {
    times <- all_times[unique(round(seq(1, length(all_times),
                                        length.out = 5)))]
  }
  index <- unique(vapply(times, function(t) which.min(abs(all_times - t)),
                         1L))
  plot_profiles(x, which, index, depth_max, ...)
}

#' @rdname plot.duvrin_steady
#' @export
image.duvrin_run <- function(x, which = NULL, depth_max = NULL, ...) {
  plot.duvrin_run(x, type = "image", which = which, depth_max = depth_max,
                  ...)
}

#' Plot a profile
#'
#' `image()` draws a [duvrin_profile()] as a time-depth image with a colour
#' key in its unit, depth downward from the surface; `plot()` draws it as
#' one line per time, with a legend of the times, and leaves the plot open
#' for `points()` and `lines()` in the same units (values of 10000 or more
#' are shown in a larger unit, named on the axis).
#'
#' @param x a result of [duvrin_profile()], possibly with rows or columns
#'   taken from it.
#' @param depth_max deepest depth shown, cm, where the profile still changes
#'   there; `NULL` for the whole column.
#' @param main title.
#' @param ... passed to the base-graphics plotting function.
#' @return `x`, invisibly.
#' @examples
#' st <- duvrin_steady()
#' run <- duvrin_run(0:10, y0 = st, forcings = duvrin_forcings(o2bw = 150))
#' o2 <- duvrin_profile(run, "o2")
#' image(o2[1:40, ])
#' plot(o2[, c(1, 3, 11)])
#' @export
image.duvrin_profile <- function(x, depth_max = NULL,
                                 main = attr(x, "name"), ...) {
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  graphics::layout(matrix(1:2, 1), widths = c(5, 1.3))
  graphics::par(mgp = c(2.4, 0.8, 0))
  image_panel(x, profile_boundaries(attr(x, "depth")), depth_max, main,
              attr(x, "name"), ...)
  invisible(x)
}

#' @rdname image.duvrin_profile
#' @export
plot.duvrin_profile <- function(x, depth_max = NULL, main = attr(x, "name"),
                                ...) {
  n <- ncol(x)
  # The margins stay set, so that points() and lines() can be added.
  graphics::par(mar = c(4.2, 4.6, 2.5, if (n > 1) 6 else 1),
                mgp = c(2.9, 0.8, 0))
  colours <- time_colours(n)
  widths <- if (n > 1) seq(3.5, 1.3, length.out = n) else 1.5
  profile_panel(x, profile_boundaries(attr(x, "depth")), depth_max, colours,
                widths, main, attr(x, "name"), ...)
  if (n > 1) {
    graphics::legend("topleft", inset = c(1.02, 0), legend = paste("day",
      format(attr(x, "times"))), col = colours, lwd = widths, bty = "n",
      xpd = NA, cex = 0.9)
  }
  invisible(x)
}

# Boundaries of the layers of a profile, from their centres: midway between
# neighbouring centres, and as far beyond the first and last centres as the
# neighbouring boundary is on the other side (not above the surface).
profile_boundaries <- function(depth) {
  n <- length(depth)
  if (n == 1) return(c(0, 2 * depth))
  middle <- (depth[-1] + depth[-n]) / 2
  c(max(0, 2 * depth[1] - middle[1]), middle,
    2 * depth[n] - middle[n - 1])
}
