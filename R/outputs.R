# Access to the named states and outputs of a steady state or a run.

check_result <- function(x, caller) {
  if (!inherits(x, c("duvrin_steady", "duvrin_run"))) {
    stop_duvrin(caller, "'x' must be a result of duvrin_steady() or ",
                "duvrin_run(); got ", describe_value(x))
  }
  invisible(x)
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
#' in [duvrin_scalars()] as `o2_box` and so on. [duvrin_variables()]
#' lists every name with its unit.
#'
#' The result keeps the depth of its layers, its times and its unit when rows
#' or columns are taken from it (`p[1:40, ]`); `image()` draws it as a
#' time-depth image with a colour key and `plot()` as profiles.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @param name the name of a species or a profile output.
#' @return A layers x times matrix of class `duvrin_profile` with attributes
#'   `name`, `depth` (depth of the layer centres, cm), `times` (days) and
#'   `unit`.
#' @examples
#' st <- duvrin_steady()
#' o2 <- duvrin_profile(st, "o2")
#' head(cbind(depth = attr(o2, "depth"), o2 = o2[, 1]))
#' attr(o2[1:10, ], "depth")
#' @export
duvrin_profile <- function(x, name) {
  caller <- "duvrin_profile"
  check_result(x, caller)
  variant <- x$variant
  if (!is.character(name) || length(name) != 1) {
    stop_duvrin(caller, "'name' must be one name; got ", describe_value(name))
  }
  if (name %in% variant$species) {
    values <- result_state_columns(x, state_positions(variant, name)$layers)
    unit <- layout_table("species")$unit[layout_table("species")$name == name]
  } else if (name %in% profile_output_names(variant)) {
    layout <- output_layout(variant)
    row <- layout[layout$name == name, ]
    values <- result_output_columns(x, row$position - 1 +
                                      seq_len(row$length))
    unit <- row$unit
  } else {
    all_species <- layout_table("species")$name
    hint <- if (name %in% c(all_species, layout_table("mpboutputs")$name)) {
      " (it exists only with dynamic microalgae)"
    } else if (name %in% scalar_output_names(variant)) {
      " (it is a scalar output; see duvrin_scalars())"
    } else {
      nearest_name_hint(name, c(variant$species,
                                profile_output_names(variant)))
    }
    stop_duvrin(caller, "no species or profile output named '", name, "'",
                hint)
  }
  times <- result_times(x)
  profile <- t(values)
  # Times as their shortest text, so that a column is found by its time
  # (p[, "5"]).
  dimnames(profile) <- list(layer = seq_len(kLayers),
                            time = as.character(times))
  new_profile(profile, name, x$parameters$depthmid, times, unit)
}

new_profile <- function(values, name, depth, times, unit) {
  structure(values, name = name, depth = depth, times = times, unit = unit,
            class = "duvrin_profile")
}

#' @export
`[.duvrin_profile` <- function(x, i, j, ..., drop = TRUE) {
  if (nargs() - (!missing(drop)) == 2) return(unclass(x)[i])
  rows <- stats::setNames(seq_len(nrow(x)), rownames(x))
  columns <- stats::setNames(seq_len(ncol(x)), colnames(x))
  if (!missing(i)) rows <- rows[i]
  if (!missing(j)) columns <- columns[j]
  # A subscript beyond the layers or times, or a name that is none of them,
  # is an error as for a matrix rather than a row or column of NA.
  if (anyNA(rows) || anyNA(columns)) stop("subscript out of bounds")
  values <- unclass(x)[rows, columns, drop = FALSE]
  attr(values, "name") <- NULL
  attr(values, "depth") <- NULL
  attr(values, "times") <- NULL
  attr(values, "unit") <- NULL
  if (drop && (length(rows) == 1 || length(columns) == 1)) {
    return(drop(values))
  }
  new_profile(values, attr(x, "name"), attr(x, "depth")[rows],
              attr(x, "times")[columns], attr(x, "unit"))
}

#' @export
print.duvrin_profile <- function(x, ...) {
  depth <- attr(x, "depth")
  cat("DUVRIN profile of ", attr(x, "name"), ", ", attr(x, "unit"), ": ",
      nrow(x), " layers (", format(signif(min(depth), 3)), " to ",
      format(signif(max(depth), 3)), " cm) x ", ncol(x), " times (day ",
      format(min(attr(x, "times"))), " to ", format(max(attr(x, "times"))),
      ")\n", sep = "")
  values <- unclass(x)
  attributes(values) <- list(dim = dim(x), dimnames = list(
    depth = format(signif(depth, 3)), day = format(attr(x, "times"))))
  print(signif(values, 4), ...)
  invisible(x)
}

#' Scalar outputs over time
#'
#' All scalar outputs of a result (surface and deep fluxes, depth
#' integrals, budgets, ratios; with dynamic microalgae also the microalgal
#' ones), the forcings used at each time and, with dynamic bottom water, the
#' box concentrations (`fdet_box`, `o2_box`, ...), as a data frame with one
#' row per time. [duvrin_variables()] gives the unit of each.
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
  layout <- output_layout(variant)
  scalars <- layout[layout$length == 1, ]
  frame <- data.frame(time = result_times(x),
                      result_output_columns(x, scalars$position),
                      check.names = FALSE)
  names(frame) <- c("time", scalars$name)
  if (variant$box) {
    boxes <- result_state_columns(x, box_positions(variant))
    for (k in seq_along(variant$species)) {
      frame[[box_names(variant)[k]]] <- boxes[, k]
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
  # No concentration falls below 0: such a depth would always be NA.
  if (!(threshold > 0)) {
    stop_duvrin(caller, "'threshold' must be a positive concentration ",
                "(nmol cm-3); got ", format(threshold))
  }
  profile <- duvrin_profile(x, species)
  scalars <- duvrin_scalars(x)
  top <- if (x$variant$box) {
    scalars[[paste0(species, "_box")]]
  } else {
    scalars[[paste0(species, "bw")]]
  }
  # A solute starts from its bottom-water value at the surface; a solid or a
  # profile output has none, and its profile starts at the first layer
  # centre.
  depth <- c(if (!is.null(top)) 0, attr(profile, "depth"))
  penetration_depths(top, unclass(profile), depth, threshold)
}

# The first depth where a profile falls below `threshold`, for each column
# of `profile` (layers x columns) under its bottom-water value `top` (NULL
# for a solid or an output: the profile then starts at the first layer
# centre); `depth` holds 0 (with `top`) and the depths of the layer centres.
penetration_depths <- function(top, profile, depth, threshold) {
  vapply(seq_len(ncol(profile)), function(k) {
    values <- c(if (!is.null(top)) top[k], profile[, k])
    below <- which(values < threshold)
    if (length(below) == 0) return(NA_real_)
    i <- below[1]
    if (i == 1) return(depth[1])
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
              format_number(numbers)), sep = "")
  cat("  (fluxes positive into the sediment)\n")
}

#' Names, positions and units of everything a variant computes
#'
#' One row for every state species, bottom-water box value, output and
#' forcing of a model variant, with its position and length in the vector
#' that holds it, its unit and its description, read from the layout tables
#' of the package (further columns of those tables are passed on). This is
#' where to look up a name for [duvrin_profile()], [duvrin_scalars()],
#' [duvrin_outputs()] or deSolve's `subset()`, and its unit: for instance the
#' light at the water surface (`lightsurf`) is a forcing in umol photons m-2
#' s-1, while the light at the layer centres (`lightmid`) is an output in
#' umol photons m-2 d-1.
#'
#' Positions count in the vector named by `kind`: the state vector of the
#' variant (`"species"`, `"box"`), the output array of the compiled routine
#' (`"scalar output"`, `"profile output"`) or the forcing vector
#' (`"forcing"`); the forcings as used at each time are also in the output
#' array, after the base outputs.
#'
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @return A data frame with columns `name`, `kind`, `position`, `length`,
#'   `unit`, `description` and any further columns of the layout tables.
#' @examples
#' v <- duvrin_variables(microalgae = TRUE)
#' v[v$name %in% c("o2", "o2flux", "lightsurf", "lightmid"),
#'   c("name", "kind", "unit")]
#' table(v$kind)
#' @export
duvrin_variables <- function(microalgae = FALSE, bottom_water = "prescribed") {
  variant <- model_variant(microalgae, bottom_water, "duvrin_variables")
  species <- layout_table("species")
  species <- species[species$name %in% variant$species, ]
  species$position <- vapply(species$name, function(s) {
    state_positions(variant, s)$layers[1]
  }, 1L)
  species$kind <- "species"
  parts <- list(species)
  if (variant$box) {
    box <- species
    box$name <- box_names(variant)[match(species$name, variant$species)]
    box$position <- box_positions(variant)
    box$length <- 1L
    box$unit <- sub(" of (pore water|solids)$", " of bottom water", box$unit)
    box$description <- paste(box$description, "in the bottom-water box")
    box$kind <- "box"
    parts <- c(parts, list(box))
  }
  forcings <- layout_table("forcings")
  forcings$kind <- "forcing"
  outputs <- list(layout_table("outputs"))
  if (variant$microalgae) {
    mpb <- layout_table("mpboutputs")
    mpb$position <- mpb$position + layout_length(outputs[[1]]) +
      layout_length(forcings)
    outputs <- c(outputs, list(mpb))
  }
  outputs <- lapply(outputs, function(part) {
    part$kind <- ifelse(part$length == 1, "scalar output", "profile output")
    part
  })
  parts <- c(parts, outputs, list(forcings))
  first <- c("name", "kind", "position", "length", "unit", "description")
  columns <- unique(c(first, unlist(lapply(parts, names))))
  rows <- lapply(parts, function(part) {
    for (column in setdiff(columns, names(part))) part[[column]] <- NA
    part[, columns]
  })
  table <- do.call(rbind, rows)
  rownames(table) <- NULL
  table
}
