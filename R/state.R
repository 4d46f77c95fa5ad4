# Initial states by species name, laid out for one variant.

# Starting values of the species when nothing else is given: solutes at their
# bottom-water values, no detritus or bound phosphorus, and a small
# microalgal population with N:C 0.15 and Chl:C 0.3 ng Chl (nmol C)-1.
default_species_values <- function(forcings) {
  bw <- forcing_values(forcings, 0)
  c(fdet = 0, sdet = 0, o2 = bw[["o2bw"]], no3 = bw[["no3bw"]],
    no2 = bw[["no2bw"]], nh3 = bw[["nh3bw"]], odu = bw[["odubw"]],
    dic = bw[["dicbw"]], po4 = bw[["po4bw"]], fep = 0, cap = 0, pads = 0,
    mpbc = 10, mpbn = 1.5, chl = 3, eps = 0, psiiin = 0)
}

# Bottom-water box values in balance with the inputs: settling equals
# deposition for the solids, the forced bottom-water values for the solutes.
default_box_values <- function(parameters, forcings) {
  f <- forcing_values(forcings, 0)
  p <- parameters
  settled <- function(flux, velocity) if (velocity > 0) flux / velocity else 0
  fdetflux <- f[["pfast"]] * f[["cflux"]]
  c(fdet = settled(fdetflux, p$detsettle),
    sdet = settled(f[["cflux"]] - fdetflux, p$detsettle),
    o2 = f[["o2bw"]], no3 = f[["no3bw"]], no2 = f[["no2bw"]],
    nh3 = f[["nh3bw"]], odu = f[["odubw"]], dic = f[["dicbw"]],
    po4 = f[["po4bw"]], fep = settled(f[["fepflux"]], p$fepsettle),
    cap = settled(f[["capflux"]], p$capsettle), pads = 0,
    mpbc = settled(p$mpbcflux, p$mpbsettle),
    mpbn = settled(p$mpbcflux * p$fdetnc, p$mpbsettle),
    chl = settled(p$mpbcflux * p$fdetnc, p$mpbsettle), eps = 0, psiiin = 0)
}

#' Initial state of a variant
#'
#' Lays out an initial state for one model variant: one block per species in
#' the order `fdet`, `sdet`, `o2`, `no3`, `no2`, `nh3`, `odu`, `dic`, `po4`,
#' `fep`, `cap`, `pads` and, with dynamic microalgae, `mpbc`, `mpbn`, `chl`,
#' `eps`, `psiiin`. With dynamic bottom water each block is the box value
#' followed by the 100 layers.
#'
#' Each species given by name in `...` is a single value (every layer and the
#' box), a profile of 100 layers, or, with dynamic bottom water, 101 values
#' (box, then layers). Species not given are taken from `from` when it is
#' given and holds them, else from the defaults: solutes at their bottom-water
#' forcings, no detritus or bound phosphorus, 10 nmol C cm-3 of microalgae
#' with N:C 0.15, Chl:C 0.3 ng Chl (nmol C)-1, no EPS and no inhibited
#' photosystem II. Box values not given are the bottom-water forcings for
#' solutes and the values at which settling balances deposition for solids.
#' Values given must not be negative, and `psiiin`, a fraction, must lie in
#' `[0, 1]` (the valid ranges of the layout table of the species).
#'
#' A plain numeric vector given as `y0` to [duvrin_steady()] or
#' [duvrin_run()] is used by position when it has no names; with names it is
#' taken by name, in any order, and names that are not the variant's state
#' names (as this function gives them) are an error.
#'
#' @param ... species values by name.
#' @param microalgae,bottom_water the variant, as in [duvrin_run()].
#' @param from `NULL`, or a result of [duvrin_steady()] or [duvrin_run()]
#'   (its last time is used) or another `duvrin_state`, of any variant.
#' @param parameters,forcings used for the defaults.
#' @return An object of class `duvrin_state`: the numeric state vector with
#'   names such as `"o2[1]"` (layer 1; `"o2[0]"` is the box) and the variant
#'   in attribute `"variant"`.
#' @examples
#' y <- duvrin_state(o2 = 0, fdet = 100)
#' length(y)
#' y <- duvrin_state(microalgae = TRUE, bottom_water = "dynamic")
#' y[["o2[0]"]]
#' @export
duvrin_state <- function(..., microalgae = FALSE, bottom_water = "prescribed",
                         from = NULL, parameters = duvrin_parameters(),
                         forcings = duvrin_forcings()) {
  caller <- "duvrin_state"
  variant <- model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  check_forcings(forcings, caller)
  given <- list(...)
  check_override_names(given, caller)
  unknown <- setdiff(names(given), variant$species)
  if (length(unknown) > 0) {
    all_species <- layout_table("species")$name
    if (unknown[1] %in% all_species) {
      stop_duvrin(caller, "species '", unknown[1], "' exists only with ",
                  "dynamic microalgae (microalgae = TRUE)")
    }
    stop_unknown(caller, "species", unknown[1],
                 c(variant$species, setdiff(names(formals()), "...")))
  }
  layers <- default_species_values(forcings)
  boxes <- default_box_values(parameters, forcings)
  y <- numeric(variant$neq)
  previous <- if (is.null(from)) NULL else last_state(from, caller)
  for (species in variant$species) {
    at <- state_positions(variant, species)
    y[at$layers] <- layers[[species]]
    y[at$box] <- boxes[[species]]
    if (!is.null(previous) && species %in% previous$variant$species) {
      old <- state_positions(previous$variant, species)
      y[at$layers] <- previous$y[old$layers]
      if (variant$box && previous$variant$box) y[at$box] <- previous$y[old$box]
    }
    if (!is.null(given[[species]])) {
      value <- given[[species]]
      lengths <- c(1, kLayers, if (variant$box) kLayers + 1)
      if (is.character(value) || is.factor(value)) {
        unit <- layout_table("species")$unit[
          layout_table("species")$name == species]
        stop_duvrin(caller, "species '", species, "' must be numeric (",
                    unit, "); got ", describe_value(value))
      }
      if (!is.numeric(value) || !length(value) %in% lengths) {
        stop_duvrin(caller, "species '", species, "' must be one value or ",
                    paste(lengths[-1], collapse = " or "), " values; got ",
                    describe_value(value))
      }
      check_vector(value, species, length(value), caller)
      check_species_range(value, species, caller)
      if (length(value) == 1) {
        y[c(at$box, at$layers)] <- value
      } else if (length(value) == kLayers) {
        y[at$layers] <- value
      } else {
        y[c(at$box, at$layers)] <- value
      }
    }
  }
  names(y) <- state_names(variant)
  structure(y, variant = variant, class = "duvrin_state")
}

# The state vector and variant of the last time of a result or of a state.
last_state <- function(x, caller) {
  if (inherits(x, "duvrin_state")) {
    return(list(y = unclass_state(x), variant = attr(x, "variant")))
  }
  if (inherits(x, "duvrin_steady")) {
    return(list(y = x$y, variant = x$variant))
  }
  if (inherits(x, "duvrin_run")) {
    return(list(y = x$y[nrow(x$y), ], variant = x$variant))
  }
  stop_duvrin(caller, "'from' must be a state or a result of duvrin_steady() ",
              "or duvrin_run(); got ", describe_value(x))
}

unclass_state <- function(y) {
  as.numeric(y)
}

# An initial state for a variant from what the user gave: NULL (defaults), a
# state or result of any variant (converted), or a plain numeric vector of the
# variant's length.
initial_state <- function(y0, variant, parameters, forcings, caller) {
  if (is.null(y0)) {
    # The defaults, laid out directly: the inputs are checked by the caller.
    values <- default_species_values(forcings)[variant$species]
    y <- rep(values, each = variant$dimens)
    if (variant$box) {
      boxes <- default_box_values(parameters, forcings)[variant$species]
      y[(seq_along(variant$species) - 1L) * variant$dimens + 1L] <- boxes
    }
    return(stats::setNames(as.numeric(y), state_names(variant)))
  }
  given <- !inherits(y0, c("duvrin_steady", "duvrin_run"))
  if (!given && same_variant(y0$variant, variant)) {
    y0 <- last_state(y0, caller)$y
  } else if (inherits(y0, c("duvrin_state", "duvrin_steady", "duvrin_run"))) {
    source_variant <- last_state(y0, caller)$variant
    if (!inherits(y0, "duvrin_state") ||
        !same_variant(source_variant, variant)) {
      y0 <- duvrin_state(microalgae = variant$microalgae,
                         bottom_water = variant$bottom_water, from = y0,
                         parameters = parameters, forcings = forcings)
    }
  } else {
    check_vector(y0, "y0", variant$neq, caller)
    y0 <- match_state_names(y0, variant, caller)
  }
  y <- unclass_state(y0)
  bad <- which(!is.finite(y))
  if (length(bad) > 0) {
    stop_duvrin(caller, "'y0' must be finite; got ", format(y[bad[1]]),
                " at ", state_names(variant)[bad[1]])
  }
  # Values given by the user (a vector, or a state edited by hand) lie in
  # the species' ranges; the states of results are the solvers' own.
  if (given) check_state_ranges(y, variant, caller)
  names(y) <- state_names(variant)
  y
}

# Every value of a state vector inside the valid range of its species.
check_state_ranges <- function(y, variant, caller) {
  table <- layout_table("species")
  rows <- match(variant$species, table$name)
  bad <- outside_range(y, layout_ranges("species"),
                       rep(rows, each = variant$dimens))
  if (length(bad) > 0) {
    k <- rows[(bad[1] - 1L) %/% variant$dimens + 1L]
    stop_duvrin(caller, "'y0' at ", state_names(variant)[bad[1]], " must ",
                range_words(table$range[k]), "; got ", format(y[bad[1]]))
  }
}

#' @export
print.duvrin_state <- function(x, ...) {
  variant <- attr(x, "variant")
  cat("DUVRIN state, ", variant_label(variant), ", ", length(x),
      " values\n", sep = "")
  y <- unclass_state(x)
  rows <- lapply(variant$species, function(s) {
    at <- state_positions(variant, s)
    c(box = if (variant$box) y[at$box] else NA,
      layer1 = y[at$layers[1]], layer100 = y[at$layers[kLayers]])
  })
  shown <- as.data.frame(do.call(rbind, rows))
  rownames(shown) <- variant$species
  if (!variant$box) shown$box <- NULL
  print(signif(shown, 4))
  invisible(x)
}

# A named state vector is taken by name, in any order; names that are not
# the state names of the variant are refused rather than used by position.
match_state_names <- function(y0, variant, caller) {
  given <- names(y0)
  if (is.null(given)) return(y0)
  expected <- state_names(variant)
  unknown <- setdiff(given, expected)
  if (length(unknown) > 0 || anyDuplicated(given)) {
    what <- if (length(unknown) > 0) {
      paste0("'", unknown[1], "' is not a state of the ",
             variant_label(variant))
    } else {
      paste0("'", given[anyDuplicated(given)], "' is given twice")
    }
    stop_duvrin(caller, "'y0' is named, but ", what, "; name it as ",
                "duvrin_state() does (\"o2[1]\", box \"o2[0]\") or pass ",
                "unname(y0) to use it by position")
  }
  y0[expected]
}

# Species values given by the user lie in the valid range of the species
# table (concentrations not negative, the inhibited PSII fraction in [0, 1]).
check_species_range <- function(value, species, caller) {
  k <- match(species, layout_table("species")$name)
  bad <- outside_range(value, layout_ranges("species"),
                       rep(k, length(value)))
  if (length(bad) > 0) {
    stop_duvrin(caller, "species '", species, "' must ",
                range_words(layout_table("species")$range[k]), "; got ",
                format(value[bad[1]]),
                if (length(value) > 1) paste0(" at position ", bad[1]))
  }
}
