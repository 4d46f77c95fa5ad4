# Access to the named states and outputs of a steady state or a run.

check_result <- function(x, caller) {
  if (!inherits(x, c("duvrin_steady", "duvrin_run"))) {
    stop_duvrin(caller, "'x' must be a result of duvrin_steady() or ",
                "duvrin_run(); got ", describe_value(x))
  }
  invisible(x)
}

# States and outputs of a result as matrices with one row per time.
result_times <- function(x) {
  if (inherits(x, "duvrin_steady")) x$time else x$times
}

result_states <- function(x) {
  if (inherits(x, "duvrin_steady")) {
    matrix(x$y, nrow = 1, dimnames = list(NULL, names(x$y)))
  } else {
    x$y
  }
}

result_outputs <- function(x) {
  if (inherits(x, "duvrin_steady")) {
    matrix(x$outputs, nrow = 1, dimnames = list(NULL, names(x$outputs)))
  } else {
    x$outputs
  }
}

# Names of the scalar and the profile outputs of a variant.
scalar_output_names <- function(variant) {
  layout <- output_layout(variant)
  layout$name[layout$length == 1]
}

profile_output_names <- function(variant) {
  layout <- output_layout(variant)
  layout$name[layout$length > 1]
}

#' Depth profile of a species or an output
#'
#' The profile of a state species (such as `"o2"` or `"mpbc"`) or of a
#' profile output (such as `"oxicmin"`, `"tocprof"` or `"lightmid"`) as a
#' matrix with one row per layer and one column per time. For species, the
#' bottom-water box of the dynamic variants is not part of the profile; it is
#' in [duvrin_scalars()] as `box.o2` and so on.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param name the name of a species or a profile output.
#' @return A layers x times matrix with attributes `depth` (depth of the
#'   layer centres, cm), `times` and `unit`.
#' @examples
#' st <- duvrin_steady()
#' o2 <- duvrin_profile(st, "o2")
#' head(cbind(depth = attr(o2, "depth"), o2 = o2[, 1]))
#' @export
duvrin_profile <- function(x, name) {
  caller <- "duvrin_profile"
  check_result(x, caller)
  variant <- x$variant
  if (!is.character(name) || length(name) != 1) {
    stop_duvrin(caller, "'name' must be one name; got ", describe_value(name))
  }
  if (name %in% variant$species) {
    values <- result_states(x)[, state_positions(variant, name)$layers,
                               drop = FALSE]
    unit <- layout_table("species")$unit[layout_table("species")$name == name]
  } else if (name %in% profile_output_names(variant)) {
    layout <- output_layout(variant)
    row <- layout[layout$name == name, ]
    values <- result_outputs(x)[, row$position - 1 + seq_len(row$length),
                                drop = FALSE]
    unit <- row$unit
  } else {
    all_species <- layout_table("species")$name
    hint <- if (name %in% c(all_species, layout_table("mpboutputs")$name)) {
      " (it exists only with dynamic microalgae)"
    } else if (name %in% scalar_output_names(variant)) {
      " (it is a scalar output; see duvrin_scalars())"
    } else {
      ""
    }
    stop_duvrin(caller, "no species or profile output named '", name, "'",
                hint)
  }
  times <- result_times(x)
  profile <- t(values)
  dimnames(profile) <- list(layer = seq_len(kLayers), time = format(times))
  attr(profile, "depth") <- x$parameters$depthmid
  attr(profile, "times") <- times
  attr(profile, "unit") <- unit
  profile
}

#' Scalar outputs over time
#'
#' All scalar outputs of a result (surface and deep fluxes, depth
#' integrals, budgets, ratios; with dynamic microalgae also the microalgal
#' ones), the forcings used at each time and, with dynamic bottom water, the
#' box concentrations (`box.fdet`, `box.o2`, ...), as a data frame with one
#' row per time.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @return A data frame with a `time` column and one column per scalar.
#' @examples
#' st <- duvrin_steady()
#' duvrin_scalars(st)[, c("o2flux", "dicflux", "fracoxic")]
#' @export
duvrin_scalars <- function(x) {
  check_result(x, "duvrin_scalars")
  variant <- x$variant
  outputs <- result_outputs(x)
  layout <- output_layout(variant)
  scalars <- layout[layout$length == 1, ]
  frame <- data.frame(time = result_times(x),
                      outputs[, scalars$position, drop = FALSE],
                      check.names = FALSE)
  names(frame) <- c("time", scalars$name)
  if (variant$box) {
    states <- result_states(x)
    for (species in variant$species) {
      frame[[paste0("box.", species)]] <-
        states[, state_positions(variant, species)$box]
    }
  }
  rownames(frame) <- NULL
  frame
}

#' All outputs by name
#'
#' Every output value of a result by its name: scalars (fluxes, integrals,
#' ratios and the forcings) as vectors over time, profiles as layers x times
#' matrices.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @return A named list with one element per output name, in the order of the
#'   output array.
#' @examples
#' st <- duvrin_steady()
#' out <- duvrin_outputs(st)
#' out$o2flux
#' dim(out$oxicmin)
#' @export
duvrin_outputs <- function(x) {
  check_result(x, "duvrin_outputs")
  layout <- output_layout(x$variant)
  outputs <- result_outputs(x)
  values <- lapply(seq_len(nrow(layout)), function(k) {
    columns <- layout$position[k] - 1 + seq_len(layout$length[k])
    if (layout$length[k] == 1) {
      outputs[, columns]
    } else {
      t(outputs[, columns, drop = FALSE])
    }
  })
  names(values) <- layout$name
  values
}

#' Penetration depth of a solute
#'
#' The depth at which a solute (by default O2) first falls below a threshold
#' concentration, interpolated linearly between layer centres (and between
#' the bottom-water value and the first layer centre).
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param species the solute.
#' @param threshold concentration, nmol cm-3. Default 1 uM, a common
#'   detection limit of O2 microsensors.
#' @return The penetration depth in cm at each time; `NA` where the solute
#'   does not fall below the threshold in the column.
#' @examples
#' duvrin_penetration(duvrin_steady())
#' @export
duvrin_penetration <- function(x, species = "o2", threshold = 1) {
  caller <- "duvrin_penetration"
  check_result(x, caller)
  check_number(threshold, "threshold", caller)
  profile <- duvrin_profile(x, species)
  depth <- c(0, attr(profile, "depth"))
  scalars <- duvrin_scalars(x)
  top <- if (x$variant$box) {
    scalars[[paste0("box.", species)]]
  } else {
    scalars[[paste0(species, "bw")]]
  }
  vapply(seq_len(ncol(profile)), function(k) {
    values <- c(top[k], profile[, k])
    below <- which(values < threshold)
    if (length(below) == 0) return(NA_real_)
    i <- below[1]
    if (i == 1) return(0)
    depth[i - 1] + (depth[i] - depth[i - 1]) *
      (values[i - 1] - threshold) / (values[i - 1] - values[i])
  }, 0)
}

# The key numbers of a result at its last time, as printed by the print
# methods and the demo.
summary_numbers <- function(x) {
  scalars <- duvrin_scalars(x)
  last <- scalars[nrow(scalars), ]
  c(o2_penetration_cm = utils::tail(duvrin_penetration(x), 1),
    o2flux = last$o2flux, dicflux = last$dicflux, nh3flux = last$nh3flux,
    no3flux = last$no3flux, po4flux = last$po4flux,
    oduflux = last$oduflux, fracoxic = last$fracoxic,
    fracdenit = last$fracdenit, fracanoxic = last$fracanoxic)
}

print_summary_table <- function(x) {
  numbers <- summary_numbers(x)
  labels <- c(
    o2_penetration_cm = "O2 penetration depth (O2 < 1 uM), cm",
    o2flux = "O2 surface flux, nmol cm-2 d-1",
    dicflux = "DIC surface flux, nmol cm-2 d-1",
    nh3flux = "NH3 surface flux, nmol cm-2 d-1",
    no3flux = "NO3 surface flux, nmol cm-2 d-1",
    po4flux = "PO4 surface flux, nmol cm-2 d-1",
    oduflux = "ODU surface flux, nmol cm-2 d-1",
    fracoxic = "oxic share of mineralisation",
    fracdenit = "denitrification share",
    fracanoxic = "anoxic share")
  cat(sprintf("  %-40s %10s\n", labels[names(numbers)],
              format(signif(numbers, 4))), sep = "")
  cat("  (fluxes positive into the sediment)\n")
}
