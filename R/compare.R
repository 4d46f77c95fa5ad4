# The model beside observations: the value of each observed quantity in a
# steady state, or its range and mean over a run, against the observed range.

# An observable quantity: its label, the panel group of quantities of one
# unit, the unit, and the function that gives it at every time of a result.
quantity <- function(label, group, unit, value) {
  list(label = label, group = group, unit = unit, value = value)
}

quantity_definitions <- list(
  o2_penetration = quantity(
    "O2 penetration depth", "depths", "cm",
    function(x) duvrin_penetration(x)),
  no3_penetration = quantity(
    "NO3 penetration depth", "depths", "cm",
    function(x) duvrin_penetration(x, "no3")),
  o2flux = quantity(
    "O2 flux, total", "O2 fluxes", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$o2flux),
  dou = quantity(
    "O2 flux, diffusive", "O2 fluxes", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$o2flux - o2_irrigation(x)),
  tou_dou = quantity(
    "total / diffusive O2 uptake", "ratios and shares", "-",
    function(x) {
      total <- duvrin_scalars(x)$o2flux
      total / (total - o2_irrigation(x))
    }),
  totmin = quantity(
    "carbon oxidation", "carbon", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$totmin),
  anoxmintot = quantity(
    "anoxic mineralisation", "carbon", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$anoxmintot),
  fracdenit = quantity(
    "denitrification share", "ratios and shares", "-",
    function(x) duvrin_scalars(x)$fracdenit),
  fracanoxic = quantity(
    "anoxic share", "ratios and shares", "-",
    function(x) duvrin_scalars(x)$fracanoxic),
  nremovaleff = quantity(
    "N loss / N mineralised", "ratios and shares", "-",
    function(x) duvrin_scalars(x)$nremovaleff),
  nh3flux = quantity(
    "NH4 flux", "nitrogen fluxes", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$nh3flux),
  no3flux = quantity(
    "NO3 flux", "nitrogen fluxes", "nmol cm-2 d-1",
    function(x) duvrin_scalars(x)$no3flux),
  toc_surface = quantity(
    "TOC of the first layer", "solids", "% dry weight",
    function(x) duvrin_profile(x, "tocprof")[1, ]),
  chl_area = quantity(
    "microalgal chlorophyll", "chlorophyll", "mg Chl m-2",
    function(x) microalgal_scalars(x)$chltot / 100),
  mpb_production = quantity(
    "microalgal production", "carbon", "nmol cm-2 d-1",
    function(x) microalgal_scalars(x)$mpbcprodtot),
  mpb_turnover = quantity(
    "microalgal production / biomass", "rates", "d-1",
    function(x) {
      s <- microalgal_scalars(x)
      s$mpbcprodtot / s$mpbctot
    })
)

# Quantities observed at depth: the values of a species in every layer whose
# centre lies between an observation's `top` and `bottom` (cm; the surface
# and the bottom of the column where not given) at every time. O2 is
# observed below its penetration depth, where it should have none.
depth_quantity <- function(label, group, unit, species) {
  list(label = label, group = group, unit = unit, species = species)
}

depth_definitions <- list(
  o2_below_penetration = depth_quantity(
    "O2 below its penetration depth", "pore water at depth", "nmol cm-3",
    "o2"),
  no3 = depth_quantity("NO3", "pore water at depth", "nmol cm-3", "no3"),
  nh3 = depth_quantity("NH4", "pore water at depth", "nmol cm-3", "nh3"),
  dic = depth_quantity("DIC", "DIC at depth", "nmol cm-3", "dic"),
  po4 = depth_quantity("PO4", "pore water at depth", "nmol cm-3", "po4"),
  fep = depth_quantity("Fe-bound P", "solid P at depth",
                       "nmol cm-3 of solids", "fep"),
  cap = depth_quantity("Ca-bound P", "solid P at depth",
                       "nmol cm-3 of solids", "cap"),
  pads = depth_quantity("adsorbed P", "solid P at depth",
                        "nmol cm-3 of solids", "pads")
)

# The values of a depth quantity over the layers and times it covers.
depth_values <- function(x, quantity, top, bottom) {
  definition <- depth_definitions[[quantity]]
  profile <- duvrin_profile(x, definition$species)
  depth <- x$parameters$depthmid
  if (is.na(bottom)) bottom <- Inf
  tops <- if (quantity == "o2_below_penetration") {
    below <- duvrin_penetration(x)
    # Without a penetration depth in the column, O2 is nowhere below it.
    ifelse(is.na(below), Inf, below)
  } else {
    rep(if (is.na(top)) 0 else top, ncol(profile))
  }
  unlist(lapply(seq_len(ncol(profile)), function(k) {
    profile[depth >= tops[k] & depth <= bottom, k]
  }))
}

# The label of an observation, with its depth interval for one at depth.
observation_label <- function(quantity, top, bottom) {
  if (quantity %in% names(quantity_definitions)) {
    return(quantity_definitions[[quantity]]$label)
  }
  label <- depth_definitions[[quantity]]$label
  depths <- function(v, missing) if (is.na(v)) missing else format(v)
  if (quantity == "o2_below_penetration") {
    paste0(label, if (!is.na(bottom)) paste0(", to ", bottom, " cm"))
  } else {
    paste0(label, ", ", depths(top, "0"), "-", depths(bottom, "bottom"),
           " cm")
  }
}

quantity_table <- function() {
  d <- c(quantity_definitions, depth_definitions)
  data.frame(quantity = names(d),
             label = vapply(d, `[[`, "", "label"),
             group = vapply(d, `[[`, "", "group"),
             unit = vapply(d, `[[`, "", "unit"),
             row.names = names(d), stringsAsFactors = FALSE)
}

# The O2 taken up by irrigation, nmol cm-2 d-1: the exchange of every layer
# with the bottom water, weighted by pore-water volume.
o2_irrigation <- function(x) {
  p <- x$parameters
  scalars <- duvrin_scalars(x)
  o2 <- duvrin_profile(x, "o2")
  bottom <- if (x$variant$box) scalars$o2_box else scalars$o2bw
  weight <- p$dx * p$porosity * p$irrigprof
  vapply(seq_len(ncol(o2)), function(k) {
    sum(weight * scalars$irrigrate[k] * (bottom[k] - o2[, k]))
  }, 0)
}

microalgal_scalars <- function(x) {
  if (!x$variant$microalgae) {
    stop_duvrin("duvrin_compare", "microalgal quantities need a result ",
                "with dynamic microalgae (microalgae = TRUE)")
  }
  duvrin_scalars(x)
}

#' The model beside observations
#'
#' Sets the model's value of each observed quantity beside its observed
#' range, as a table, and plots it: observed ranges as bars, the model as
#' points, one panel per group of quantities of one unit.
#'
#' For a steady state the model has one value per quantity. For a run it has
#' a value at every output time: with `statistic` "range" the whole range of
#' the model over the run must lie inside the observed range (a seasonal
#' range), with "mean" the mean over the run.
#'
#' Quantities (units as in [duvrin_parameters()], fluxes positive into the
#' sediment):
#' \describe{
#'   \item{`o2_penetration`, `no3_penetration`}{depth where O2 or NO3 first
#'     falls below 1 uM ([duvrin_penetration()]), cm; `NA` when it does not
#'     within the column.}
#'   \item{`o2flux`}{total O2 flux: diffusion across the surface plus
#'     irrigation.}
#'   \item{`dou`}{diffusive O2 flux across the surface, the total less the
#'     irrigation exchange.}
#'   \item{`tou_dou`}{ratio of total to diffusive O2 uptake.}
#'   \item{`totmin`, `anoxmintot`}{carbon oxidation and anoxic
#'     mineralisation, nmol C cm-2 d-1.}
#'   \item{`fracdenit`, `fracanoxic`}{shares of denitrification and of anoxic
#'     mineralisation in carbon oxidation.}
#'   \item{`nremovaleff`}{N removed by denitrification and anammox over N
#'     mineralised.}
#'   \item{`nh3flux`, `no3flux`}{NH4 (with its adsorbed share) and NO3
#'     fluxes.}
#'   \item{`toc_surface`}{TOC of the first layer, % dry weight.}
#'   \item{`chl_area`}{microalgal chlorophyll per area, mg Chl m-2
#'     (`chltot` / 100).}
#'   \item{`mpb_production`}{microalgal carbon fixation, nmol C cm-2 d-1.}
#'   \item{`mpb_turnover`}{microalgal fixation over microalgal carbon, d-1.}
#' }
#'
#' Quantities at depth, observed between the depths `top` and `bottom` (cm,
#' layer centres; the surface and the bottom of the column where `NA`): the
#' range of the model over those layers (and, for a run, over the run) must
#' lie inside the observed range. `o2_below_penetration`: O2 in the layers
#' below its penetration depth, to `bottom`; `no3`, `nh3`, `dic`, `po4`
#' (pore water, nmol cm-3); `fep`, `cap`, `pads` (Fe-bound, Ca-bound and
#' adsorbed P, nmol cm-3 of solids). Their `model` is the mean over the
#' layers (and times), `model_min` and `model_max` the range.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param observations a [duvrin_site()] or a data frame with columns
#'   `quantity`, `low`, `high` and optionally `value`, `statistic` ("range"
#'   or "mean"; default "range"), `unit`, `source`, and `top` and `bottom`
#'   (cm; `NA` except for quantities at depth). A `unit` other than the
#'   quantity's own is converted when it is one of the usual ones (fluxes in
#'   mmol m-2 d-1, umol m-2 h-1 or mmol m-2 yr-1; depths in mm; shares in %;
#'   rates per hour or year ...); any other unit is an error that lists those
#'   it converts.
#' @return An object of class `duvrin_comparison`: a data frame with one row
#'   per observation: `quantity`, `label`, `group`, `unit`, `low`, `high`,
#'   `statistic`, the model's `model` (value, or mean over a run),
#'   `model_min` and `model_max` (equal to `model` for a steady state),
#'   `inside` (logical) and `off`, the distance from the observed range in
#'   the quantity's unit (negative below, positive above, 0 inside), and
#'   `top` and `bottom` (the depth interval of a quantity at depth, cm; `NA`
#'   otherwise). Its label names a depth interval. Its plot method draws the
#'   panels.
#' @examples
#' site <- duvrin_site("coastal_mud")
#' cmp <- duvrin_compare(duvrin_steady(), site)
#' cmp[, c("quantity", "low", "high", "model", "inside")]
#' plot(cmp)
#' @export
duvrin_compare <- function(x, observations) {
  caller <- "duvrin_compare"
  check_result(x, caller)
  if (inherits(observations, "duvrin_site")) {
    observations <- observations$observations
  }
  observations <- check_observation_table(observations, caller)
  table <- quantity_table()
  rows <- lapply(seq_len(nrow(observations)), function(k) {
    o <- observations[k, ]
    values <- if (o$quantity %in% names(depth_definitions)) {
      depth_values(x, o$quantity, o$top, o$bottom)
    } else {
      quantity_definitions[[o$quantity]]$value(x)
    }
    # No value at all (O2 below its penetration depth where O2 reaches the
    # bottom of the grid): not compared, rather than inside by default.
    if (length(values) == 0) values <- NA_real_
    statistic <- if (inherits(x, "duvrin_steady")) "range" else o$statistic
    if (statistic == "mean") {
      low_model <- high_model <- mean(values)
    } else {
      low_model <- min(values)
      high_model <- max(values)
    }
    off <- if (anyNA(values)) {
      NA_real_
    } else if (low_model < o$low) {
      low_model - o$low
    } else if (high_model > o$high) {
      high_model - o$high
    } else {
      0
    }
    data.frame(quantity = o$quantity,
               label = observation_label(o$quantity, o$top, o$bottom),
               group = table[o$quantity, "group"],
               unit = table[o$quantity, "unit"], low = o$low, high = o$high,
               statistic = o$statistic, model = mean(values),
               model_min = min(values), model_max = max(values),
               inside = !is.na(off) && off == 0, off = off, top = o$top,
               bottom = o$bottom, stringsAsFactors = FALSE)
  })
  comparison <- do.call(rbind, rows)
  rownames(comparison) <- NULL
  structure(comparison, class = c("duvrin_comparison", "data.frame"),
            result = if (inherits(x, "duvrin_steady")) "steady" else "run")
}

check_observation_table <- function(observations, caller) {
  if (!is.data.frame(observations) || nrow(observations) == 0) {
    stop_duvrin(caller, "'observations' must be a duvrin_site() or a data ",
                "frame with at least one row; got ",
                describe_value(observations))
  }
  missing <- setdiff(c("quantity", "low", "high"), names(observations))
  if (length(missing) > 0) {
    stop_duvrin(caller, "'observations' needs a column '", missing[1], "'")
  }
  known <- c(names(quantity_definitions), names(depth_definitions))
  unknown <- setdiff(observations$quantity, known)
  if (length(unknown) > 0) {
    stop_duvrin(caller, "unknown quantity '", unknown[1], "'; known: ",
                paste(known, collapse = ", "))
  }
  for (column in c("top", "bottom")) {
    if (is.null(observations[[column]])) observations[[column]] <- NA_real_
  }
  surface <- observations$quantity %in% names(quantity_definitions)
  bad <- which(surface & !(is.na(observations$top) &
                             is.na(observations$bottom)))
  if (length(bad) > 0) {
    stop_duvrin(caller, "'", observations$quantity[bad[1]], "' is not ",
                "observed at depth: its 'top' and 'bottom' must be NA")
  }
  bad <- which(!is.na(observations$top) & !is.na(observations$bottom) &
                 observations$top > observations$bottom)
  if (length(bad) > 0) {
    stop_duvrin(caller, "the depth interval of '",
                observations$quantity[bad[1]], "' must have top <= bottom")
  }
  observations <- convert_observation_units(
    observations, quantity_table()[observations$quantity, "unit"], caller)
  bad <- which(!is.finite(observations$low) | !is.finite(observations$high) |
                 observations$low > observations$high)
  if (length(bad) > 0) {
    stop_duvrin(caller, "the observed range of '",
                observations$quantity[bad[1]], "' must be two finite ",
                "numbers, low <= high")
  }
  if (is.null(observations$statistic)) observations$statistic <- "range"
  bad <- which(!observations$statistic %in% c("range", "mean"))
  if (length(bad) > 0) {
    stop_duvrin(caller, "'statistic' must be \"range\" or \"mean\"; got '",
                observations$statistic[bad[1]], "' for '",
                observations$quantity[bad[1]], "'")
  }
  observations
}

#' @export
print.duvrin_comparison <- function(x, ...) {
  if (!all(c("quantity", "unit", "low", "high", "model", "model_min",
             "model_max", "inside") %in% names(x))) {
    return(print(as.data.frame(unclass(x)), ...))
  }
  cat_wrapped("DUVRIN model", if (identical(attr(x, "result"), "run")) {
    " run (mean, and range over the run)"
  } else {
    " steady state"
  }, " beside observations: ", sum(x$inside), " of ", nrow(x),
  " inside their ranges")
  # Quantities at depth are shown by their range over the layers.
  at_depth <- if (is.null(x$top)) rep(FALSE, nrow(x)) else
    x$quantity %in% names(depth_definitions)
  model <- if (identical(attr(x, "result"), "run")) {
    paste0(format_three(x$model), " (", format_three(x$model_min),
           " to ", format_three(x$model_max), ")")
  } else {
    ifelse(at_depth,
           paste(format_three(x$model_min), "to", format_three(x$model_max)),
           format_three(x$model))
  }
  # The depth interval after the quantity (O2 below its penetration depth
  # says where by its name), so that the table fits a console's 80 columns.
  depth <- ifelse(!at_depth | x$quantity == "o2_below_penetration", "",
    paste0(", ", ifelse(is.na(x$top), 0, x$top), "-",
           ifelse(is.na(x$bottom), "bottom", x$bottom), " cm"))
  shown <- data.frame(quantity = paste0(x$quantity, depth), unit = x$unit,
                      observed = paste(format_three(x$low), "to",
                                       format_three(x$high)),
                      model = model,
                      inside = ifelse(x$inside, "yes", "NO"),
                      stringsAsFactors = FALSE)
  print(shown, row.names = FALSE, right = FALSE)
  invisible(x)
}

#' @rdname duvrin_compare
#' @param main title of the figure.
#' @param ... passed to the base-graphics `plot()` of each panel.
#' @export
plot.duvrin_comparison <- function(x, main = NULL, ...) {
  groups <- unique(x$group)
  grid <- panel_layout(length(groups))
  # Room on the left for the longest label, measured at the text size the
  # device allows.
  cex <- panel_cex(grid, c(4, 8, 2.5, 1), c(0, 0, 2, 0))
  left <- max(text_inches(x$label, 0.8 * cex)) / (line_inches() * cex) + 1.2
  cex <- min(cex, panel_cex(grid, c(4, left, 2.5, 1), c(0, 0, 2, 0)))
  old <- graphics::par(mfrow = grid, oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))
  graphics::par(cex = cex, mar = c(4, left, 2.5, 1))
  run <- identical(attr(x, "result"), "run")
  for (group in groups) {
    comparison_panel(x[x$group == group, ], group, run, ...)
  }
  title <- if (is.null(main)) {
    c(paste0("observed ranges (bars) and model (",
             if (run) "mean and range over the run" else "steady state",
             "; red: outside)"), "observed (bars), model (points)")
  } else {
    main
  }
  fit <- fitted_text(as.list(title), 0.98 * graphics::par("din")[1], 0.9 * cex)
  graphics::mtext(fit$text, outer = TRUE, cex = fit$cex)
  invisible(x)
}

# One group of a comparison: the observed ranges as bars and the model as
# points (and its range over a run as a line), red where outside.
comparison_panel <- function(rows, group, run, ...) {
  n <- nrow(rows)
  at <- rev(seq_len(n))
  values <- c(rows$low, rows$high, rows$model_min, rows$model_max)
  span <- range(values[is.finite(values)])
  span <- span + c(-1, 1) * 0.05 * max(diff(span), abs(span[2]), 1e-12)
  graphics::plot(NA, xlim = span, ylim = c(0.5, n + 0.5), yaxt = "n",
                 xlab = "", ylab = "", ...)
  graphics::axis(2, at = at, labels = rows$label, las = 1, cex.axis = 0.8)
  graphics::rect(rows$low, at - 0.25, rows$high, at + 0.25,
                 col = grDevices::adjustcolor("steelblue", 0.35),
                 border = "steelblue")
  colour <- ifelse(rows$inside, "black", "red")
  if (run) {
    graphics::segments(rows$model_min, at, rows$model_max, at,
                       col = colour, lwd = 2)
  }
  graphics::points(rows$model, at, pch = 19, col = colour)
  panel_main(group, group)
  units <- unique(rows$unit)
  unit <- if (length(units) == 1) unit_expression(units) else
    paste(unit_text(units), collapse = ", ")
  margin_text(list(unit), 1, graphics::par("mgp")[1], graphics::par("cex"))
}
