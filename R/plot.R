# Base-graphics plots of results: depth profiles (depth downward from the
# surface at 0), time series of scalar outputs, and time-depth images with a
# colour key. Every axis carries its quantity and unit, taken from the layout
# tables with the element each amount counts; values are shown in a unit
# that fits them (umol photons m-2 d-1 as mol photons m-2 d-1, for
# instance). The panels of a figure share one depth axis, and their text is
# fitted to the device (R/plot-layout.R).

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

# The names of a variant with their units and descriptions, built once per
# variant and session (a figure looks up every panel's name several times);
# every variant's names when no variant is known (a profile on its own).
variables_cache <- new.env(parent = emptyenv())

variant_variables <- function(variant) {
  if (is.null(variant)) variant <- list(microalgae = TRUE,
                                        bottom_water = "dynamic")
  key <- paste(variant$microalgae, variant$bottom_water)
  if (is.null(variables_cache[[key]])) {
    variables_cache[[key]] <- duvrin_variables(variant$microalgae,
                                               variant$bottom_water)
  }
  variables_cache[[key]]
}

# Unit and description of any name of a variant.
name_info <- function(variant, name) {
  table <- variant_variables(variant)
  row <- table[table$name == name, ][1, ]
  list(unit = row$unit, description = row$description)
}

# A panel title from the description: its first clause, capitalised, and the
# name the user asks for.
panel_title <- function(variant, name) {
  box <- grepl("_box$", name) && (is.null(variant) || variant$box)
  text <- name_info(variant, sub("_box$", "", name))$description
  if (is.na(text) || text == "") return(name)
  if (grepl(": ", text, fixed = TRUE)) text <- sub("^.*: ", "", text)
  text <- trimws(sub("[(,;].*$", "", text))
  # Ammonium as the observations name it; the model's names keep NH3.
  text <- gsub("\\bNH3\\b", "NH4", text)
  if (box && !grepl("box", text, fixed = TRUE)) {
    text <- paste(text, "in the box")
  }
  paste0(toupper(substring(text, 1, 1)), substring(text, 2), " (", name, ")")
}

# A factor and a unit in which values fit: amounts in ng, nmol, ug, umol, mg
# or mmol are moved to a larger prefix while the largest value is 10000 or
# more; other units get a power of ten in front.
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

# An axis label "quantity, unit": the whole label, and its two parts for a
# label on two lines.
axis_label <- function(what, unit) {
  unit <- if (grepl("^10\\^", unit)) {
    power <- as.numeric(sub("^10\\^(-?[0-9]+) .*$", "\\1", unit))
    rest <- sub("^10\\^-?[0-9]+ ", "", unit)
    bquote(10^.(power) ~ .(unit_expression(rest)))
  } else {
    unit_expression(unit)
  }
  list(both = bquote(.(what) * "," ~ .(unit)), what = what, unit = unit)
}

# The label of axis_label() with, for narrow panels, the unit without its
# qualifier ("of pore water").
qualified_label <- function(what, unit) {
  label <- axis_label(what, unit)
  bare <- sub(" of (pore water|solids|bottom water)$", "", unit)
  if (bare != unit) label$short <- list(axis_label(what, bare)$unit)
  label
}

# The axis label of a name of a variant, in the unit `unit` (the layout's
# unit rescaled by fitting_unit()).
name_label <- function(variant, name, unit) {
  qualified_label(quantity_symbol(name), named_unit(name, unit, variant))
}

# Depth of the layer boundaries, cm, from the surface (0) down.
layer_boundaries <- function(parameters) {
  c(0, cumsum(parameters$dx))
}

# The depth of a figure's one depth axis, cm: `depth_max` when given (at
# most the column), else twice the deepest penetration depth of O2 and NO3
# (below 1 uM) over the result's times, rounded up, where the redox zones
# and their fronts lie (NO3 stays above 1 uM in deep-sea muds: then O2
# alone); the whole column where neither falls below 1 uM.
figure_depth <- function(x, depth_max) {
  column <- sum(x$parameters$dx)
  if (!is.null(depth_max)) return(min(depth_max, column))
  depths <- c(duvrin_penetration(x, "o2"), duvrin_penetration(x, "no3"))
  deepest <- suppressWarnings(max(depths, na.rm = TRUE))
  if (!is.finite(deepest) || deepest <= 0) return(column)
  nice <- pretty(c(0, 2 * deepest))
  min(column, nice[nice >= 2 * deepest][1])
}

# The deepest depth worth showing for a profile on its own (layers x
# times): below it every profile stays within 1 % of its range of its
# deepest shown value; at least the top 5 layers, at most depth_max.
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

# Margins, lines, of a profile panel.
kProfileMargins <- c(4.6, 4.2, 2.4, 1)

# One profile panel: depth downward from 0 to `depth`, one line per time,
# earlier times drawn wider so that lines that coincide still show; the
# values are those of the layers down to the first one below `depth`.
profile_panel <- function(profile, depth, colours, widths, title, short,
                          variant, titles = list(title), ...) {
  centres <- attr(profile, "depth")
  shown <- seq_len(min(length(centres), sum(centres <= depth) + 1))
  fit <- fitting_unit(profile[shown, ], attr(profile, "unit"))
  values <- unclass(profile)[shown, , drop = FALSE] / fit$factor
  graphics::matplot(values, centres[shown], type = "l", lty = 1,
                    lwd = widths, col = colours, ylim = c(depth, 0),
                    yaxs = "i", yaxt = "n", xlab = "", ylab = "", ...)
  depth_axis(depth)
  panel_main(title, short, titles)
  axis_title(name_label(variant, short, fit$unit), 1,
             graphics::par("mgp")[1])
  axis_title(list(both = "depth, cm"), 2, graphics::par("mgp")[1])
}

# A depth axis with the surface tick 0 and horizontal labels, at most one
# label per three lines of the axis' height, so that none is dropped for
# overlapping.
depth_axis <- function(depth_max, top = 0) {
  room <- graphics::par("pin")[2] / (3 * graphics::par("csi"))
  ticks <- pretty(c(top, depth_max), n = min(5, max(2, floor(room))))
  graphics::axis(2, at = ticks[ticks <= depth_max], las = 1)
}

# Profiles of several names, one panel each on one depth axis, with one
# legend of the times below the panels in as many rows as it needs.
plot_profiles <- function(x, which, times_index, depth_max, main = NULL,
                          ...) {
  grid <- panel_layout(length(which))
  labels <- paste("day", format(result_times(x)[times_index]))
  several <- length(labels) > 1
  cex <- panel_cex(grid, kProfileMargins, c(if (several) 2 else 0, 0, 0, 0))
  rows <- if (several) {
    legend_grid(labels, 0.95 * graphics::par("din")[1], cex)[["rows"]]
  } else {
    0
  }
  old <- graphics::par(mfrow = grid, mar = kProfileMargins,
                       mgp = c(2.6, 0.7, 0),
                       oma = c(if (several) 1.3 * rows + 0.4 else 0, 0,
                               title_lines(main), 0))
  on.exit(graphics::par(old))
  graphics::par(cex = cex)
  colours <- time_colours(length(labels))
  widths <- if (several) seq(3.5, 1.3, length.out = length(labels)) else 1.5
  depth <- figure_depth(x, depth_max)
  titles <- lapply(which, function(name) panel_title(x$variant, name))
  for (k in seq_along(which)) {
    profile <- duvrin_profile(x, which[k])[, times_index, drop = FALSE]
    profile_panel(profile, depth, colours, widths, titles[[k]], which[k],
                  x$variant, titles, ...)
  }
  figure_title(main, cex)
  if (several) time_legend(labels, colours, widths, cex)
  invisible(x)
}

# The legend of the times across the bottom of the device.
time_legend <- function(labels, colours, widths, cex) {
  columns <- legend_grid(labels, 0.95 * graphics::par("din")[1],
                         cex)[["columns"]]
  graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0),
                mar = c(0.3, 0, 0, 0), new = TRUE)
  graphics::plot.new()
  graphics::legend("bottom", legend = labels, col = colours, lwd = widths,
                   ncol = columns, bty = "n", cex = cex / graphics::par("cex"),
                   xpd = NA)
}

# Margins, lines, of a scalar panel, whose left margin follows the width of
# its tick labels (with room for a label on two lines).
kScalarMargins <- c(4.2, 6.2, 2.4, 1)

# Scalars over time, one panel each, in its own unit with the element it
# counts; a note on the sign of fluxes when any is shown.
plot_scalars <- function(x, which, main = NULL, ...) {
  variant <- x$variant
  scalars <- duvrin_scalars(x)
  unknown <- setdiff(which, names(scalars))
  if (length(unknown) > 0) {
    stop_duvrin("plot", "no scalar output named '", unknown[1], "'")
  }
  units <- vapply(which, function(name) name_info(variant, name)$unit, "")
  fluxes <- grepl("cm-2 d-1", units, fixed = TRUE)
  grid <- panel_layout(length(which))
  oma <- c(if (any(fluxes)) 2 else 0, 0, title_lines(main), 0)
  cex <- panel_cex(grid, kScalarMargins, oma)
  old <- graphics::par(mfrow = grid, mgp = c(2.5, 0.7, 0), las = 1,
                       oma = oma)
  on.exit(graphics::par(old))
  graphics::par(cex = cex)
  titles <- lapply(which, function(name) panel_title(variant, name))
  for (k in seq_along(which)) {
    fit <- fitting_unit(scalars[[which[k]]], units[[k]])
    scalar_panel(scalars$time, scalars[[which[k]]] / fit$factor,
                 titles[[k]], which[k],
                 name_label(variant, which[k], fit$unit), fluxes[k], titles,
                 ...)
  }
  if (any(fluxes)) {
    note <- fitted_text(list(paste("Fluxes are positive into the sediment",
                                   "(downward), negative out of it."),
                             "Fluxes: positive into the sediment."),
                        0.95 * graphics::par("din")[1], 0.9 * cex)
    graphics::mtext(note$text, side = 1, outer = TRUE, line = 0.6,
                    cex = note$cex)
  }
  figure_title(main, cex)
  invisible(x)
}

# One scalar panel, its left margin as wide as its tick labels need.
scalar_panel <- function(time, values, title, short, label, flux,
                         titles = list(title), ...) {
  cex <- graphics::par("cex")
  ticks <- tick_label_lines(range(values, finite = TRUE), cex)
  graphics::par(mar = c(kScalarMargins[1], ticks + 3.4, kScalarMargins[3:4]))
  graphics::plot(time, values, type = "l", lwd = 1.8, col = "#1F4E79",
                 xlab = "", ylab = "", ...)
  panel_main(title, short, titles)
  axis_title(list(both = "day"), 1, graphics::par("mgp")[1])
  axis_title(label, 2, ticks + 1.1)
  if (flux) graphics::abline(h = 0, col = "grey60", lty = 2)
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
#' Each axis shows its quantity and unit, with the element an amount counts
#' (nmol C, nmol N, nmol O2 ...); values of 10000 or more are shown in a
#' larger unit (nmol as umol, umol as mol) or with a power of ten.
#' The panels of a figure share one depth axis: down to `depth_max`, or by
#' default to twice the deepest penetration depth of O2 and NO3 that is
#' found ([duvrin_penetration()]), where the redox zones lie. Text, margins,
#' legends and colour keys follow the size of the device, so that a figure
#' draws whole on a small PNG as on a page-sized PDF. Images use the
#' perceptually uniform viridis palette.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param which names of species or profile outputs (profiles and images) or
#'   of scalar outputs, including box values such as `o2_box` (fluxes).
#' @param depth_max deepest depth shown, cm; `NULL` for the default from the
#'   penetration depths.
#' @param type for runs: `"profiles"`, `"fluxes"` or `"image"`.
#' @param times for profiles of runs: the days shown (the nearest output
#'   times are used); by default five times spread over the run.
#' @param main for runs: a title over the whole figure, or `NULL`.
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
  check_plot_names(which, "plot.duvrin_steady")
  plot_profiles(x, which, 1, depth_max, ...)
}

#' @rdname plot.duvrin_steady
#' @export
plot.duvrin_run <- function(x, type = c("profiles", "fluxes", "image"),
                            which = NULL, depth_max = NULL, times = NULL,
                            main = NULL, ...) {
  check_dots(list(...), kPassedOn$graphics, "plot.duvrin_run")
  type <- match.arg(type)
  if (!is.null(which)) check_plot_names(which, "plot.duvrin_run")
  variant <- x$variant
  if (type == "fluxes") {
    if (is.null(which)) which <- default_scalar_names(variant)
    return(plot_scalars(x, which, main, ...))
  }
  if (type == "image") {
    if (is.null(which)) which <- default_image_names(variant)
    return(plot_images(x, which, depth_max, main, ...))
  }
  if (is.null(which)) which <- default_profile_names(variant)
  all_times <- result_times(x)
  if (is.null(times)) {
    times <- all_times[unique(round(seq(1, length(all_times),
                                        length.out = 5)))]
  }
  index <- unique(vapply(times, function(t) which.min(abs(all_times - t)),
                         1L))
  plot_profiles(x, which, index, depth_max, main, ...)
}

# Names of what to plot: at least one, none of them NA.
check_plot_names <- function(which, caller) {
  if (!is.character(which) || length(which) == 0 || anyNA(which)) {
    stop_duvrin(caller, "'which' must name the species or outputs to plot ",
                "(NULL: the defaults); got ", describe_value(which))
  }
}

#' @rdname plot.duvrin_steady
#' @export
image.duvrin_steady <- function(x, ...) {
  stop_duvrin("image.duvrin_steady", "image() draws a time-depth view of a ",
              "run; a steady state has one time: plot() draws its profiles, ",
              "or image() the profiles of duvrin_run()")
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
#' @param main title; by default the description of the profile's name.
#' @param ... passed to the base-graphics plotting function.
#' @return `x`, invisibly.
#' @examples
#' st <- duvrin_steady()
#' run <- duvrin_run(0:10, y0 = st, forcings = duvrin_forcings(o2bw = 150))
#' o2 <- duvrin_profile(run, "o2")
#' image(o2[1:40, ])
#' plot(o2[, c(1, 3, 11)])
#' @export
image.duvrin_profile <- function(x, depth_max = NULL, main = NULL, ...) {
  boundaries <- profile_boundaries(attr(x, "depth"))
  depth <- fitted_depth(unclass(x), boundaries,
                        if (is.null(depth_max)) max(boundaries) else depth_max)
  data <- image_data(x)
  name <- attr(x, "name")
  draw_images(list(data), boundaries, depth,
              list(if (is.null(main)) panel_title(NULL, name) else main),
              list(name_label(NULL, name, data$unit)), ...)
  invisible(x)
}

#' @rdname image.duvrin_profile
#' @export
plot.duvrin_profile <- function(x, depth_max = NULL, main = NULL, ...) {
  n <- ncol(x)
  name <- attr(x, "name")
  labels <- paste("day", format(attr(x, "times")))
  boundaries <- profile_boundaries(attr(x, "depth"))
  depth <- fitted_depth(unclass(x), boundaries,
                        if (is.null(depth_max)) max(boundaries) else depth_max)
  # Room on the right for the legend of the times, measured in lines.
  right <- if (n > 1) {
    (max(text_inches(labels, graphics::par("cex"))) +
       4 * graphics::par("cin")[1]) / line_inches() + 1
  } else {
    1
  }
  margins <- c(kProfileMargins[1:3], right)
  # The margins stay set, so that points() and lines() can be added.
  graphics::par(mar = margins, mgp = c(2.6, 0.7, 0),
                cex = panel_cex(c(1, 1), margins))
  colours <- time_colours(n)
  widths <- if (n > 1) seq(3.5, 1.3, length.out = n) else 1.5
  profile_panel(x, depth, colours, widths,
                if (is.null(main)) panel_title(NULL, name) else main, name,
                NULL, ...)
  if (n > 1) {
    graphics::legend("topleft", inset = c(1.02, 0), legend = labels,
                     col = colours, lwd = widths, bty = "n", xpd = NA)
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
