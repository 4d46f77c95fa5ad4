# Base-graphics plots of results: depth profiles (depth downward), time
# series of surface fluxes, and time-depth images.

default_profile_names <- function(variant) {
  c("o2", "no3", "nh3", "odu", "dic", "po4", "fdet", "sdet", "oxicmin",
    "denitrif", "anoxicmin", "nitri1",
    if (variant$microalgae) c("mpbc", "chl", "lightmid"))
}

# Panels in a grid of about equal rows and columns.
panel_layout <- function(n) {
  columns <- ceiling(sqrt(n))
  c(ceiling(n / columns), columns)
}

# Profiles of several names, each a panel with depth downward and one line
# per time.
plot_profiles <- function(x, which, times_index, depth_max, ...) {
  depth <- x$parameters$depthmid
  shown <- depth <= depth_max
  old <- graphics::par(mfrow = panel_layout(length(which)),
                       mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(old))
  colours <- grDevices::hcl.colors(max(length(times_index), 2), "Viridis")
  for (name in which) {
    full <- duvrin_profile(x, name)
    profile <- full[shown, times_index, drop = FALSE]
    graphics::matplot(profile, depth[shown], type = "l", lty = 1,
                      col = colours, ylim = rev(range(depth[shown])),
                      xlab = attr(full, "unit"),
                      ylab = "depth, cm", main = name, ...)
  }
  if (length(times_index) > 1) {
    graphics::legend("bottomright", legend = paste("day",
      format(result_times(x)[times_index])), col = colours, lty = 1,
      bty = "n", cex = 0.8)
  }
  invisible(x)
}

#' Plot a steady state or a run
#'
#' `plot.duvrin_steady()` draws depth profiles of states and rates, one panel
#' per name, depth downward. `plot.duvrin_run()` draws, by `type`, the
#' profiles at several times overlaid (`"profiles"`), time series of the
#' surface fluxes (`"fluxes"`, positive into the sediment) or time-depth
#' images (`"image"`).
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param which names of species or profile outputs (profiles and images) or
#'   of scalar outputs (fluxes).
#' @param depth_max deepest depth shown, cm.
#' @param type for runs: `"profiles"`, `"fluxes"` or `"image"`.
#' @param times for profiles of runs: the days shown (the nearest output
#'   times are used); by default five times spread over the run.
#' @param ... passed to the base-graphics plotting function.
#' @return `x`, invisibly.
#' @examples
#' st <- duvrin_steady()
#' plot(st, which = c("o2", "no3", "nh3", "oxicmin"), depth_max = 2)
#' @export
plot.duvrin_steady <- function(x, which = default_profile_names(x$variant),
                               depth_max = 5, ...) {
  check_dots(list(...), kPassedOn$graphics, "plot.duvrin_steady")
  plot_profiles(x, which, 1, depth_max, ...)
}

#' @rdname plot.duvrin_steady
#' @export
plot.duvrin_run <- function(x, type = c("profiles", "fluxes", "image"),
                            which = NULL, depth_max = 5, times = NULL, ...) {
  check_dots(list(...), kPassedOn$graphics, "plot.duvrin_run")
  type <- match.arg(type)
  all_times <- x$times
  if (type == "profiles") {
    if (is.null(which)) which <- default_profile_names(x$variant)
    if (is.null(times)) {
      times <- all_times[unique(round(seq(1, length(all_times),
                                          length.out = 5)))]
    }
    index <- vapply(times, function(t) which.min(abs(all_times - t)), 1L)
    return(plot_profiles(x, which, index, depth_max, ...))
  }
  if (type == "fluxes") {
    if (is.null(which)) {
      which <- c("o2flux", "dicflux", "nh3flux", "no3flux", "po4flux",
                 "oduflux")
    }
    scalars <- duvrin_scalars(x)
    old <- graphics::par(mfrow = panel_layout(length(which)),
                         mar = c(4, 4, 2.5, 1))
    on.exit(graphics::par(old))
    for (name in which) {
      graphics::plot(scalars$time, scalars[[name]], type = "l",
                     xlab = "day", ylab = "nmol cm-2 d-1", main = name, ...)
      graphics::abline(h = 0, col = "grey")
    }
    return(invisible(x))
  }
  if (is.null(which)) which <- c("o2", "nh3", "oxicmin")
  depth <- x$parameters$depthmid
  shown <- depth <= depth_max
  old <- graphics::par(mfrow = panel_layout(length(which)),
                       mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(old))
  for (name in which) {
    full <- duvrin_profile(x, name)
    profile <- full[shown, , drop = FALSE]
    graphics::image(all_times, depth[shown], t(profile),
                    ylim = rev(range(depth[shown])),
                    col = grDevices::hcl.colors(50, "YlGnBu", rev = TRUE),
                    xlab = "day", ylab = "depth, cm",
                    main = paste0(name, " (", attr(full, "unit"), ")"),
                    ...)
  }
  invisible(x)
}
