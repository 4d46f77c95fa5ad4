# Carbon, nitrogen and phosphorus budgets of a result: what enters, leaves
# and reacts, and the change of the inventory, at each time.
#
# Each derivative is per volume of the phase that carries the species, so
# the inventory weights each layer by porosity * dx (solutes) or
# (1 - porosity) * dx (solids); the bottom-water box counts with its height.
# Ammonium counts with its adsorbed share (1 + nh3adsorp), which the model
# carries implicitly; the microalgal phosphorus, not a state of the model,
# follows microalgal nitrogen at the ratio fdetpc / fdetnc. Fluxes are
# positive into the system.

# NO3 reduced per carbon denitrified, mol N (mol C)-1, as the compiled
# reactions take it (kDenitNC in src/biogeochem/stoichiometry.h).
denitrification_nc <- 0.8

#' Carbon, nitrogen and phosphorus budgets
#'
#' Budgets of the sediment column (and of the bottom-water box in the
#' dynamic variants) at every time of a result, in nmol cm-2 d-1:
#' \describe{
#'   \item{`deposition`}{organic input: `cflux` (+ `mpbcflux` with dynamic
#'     microalgae) for carbon; the detritus N and P with them, plus the
#'     deposition of Fe- and Ca-bound P.}
#'   \item{`surface_exchange`}{net uptake of dissolved species from the
#'     water: the surface fluxes of DIC; NO3, NO2 and NH3; PO4 with prescribed
#'     bottom water, the relaxation of the box towards the forced bottom
#'     water with dynamic bottom water (positive: into the system).}
#'   \item{`burial`}{everything leaving through the lower boundary.}
#'   \item{`reaction_sinks`}{removal by reactions: DIC bound with Ca-bound P
#'     (`capdicratio` times net precipitation) for carbon; N2 from
#'     denitrification (0.8 per C) and anammox (2 per reaction) for nitrogen;
#'     none for phosphorus.}
#'   \item{`change`}{rate of change of the inventory, from the derivatives
#'     of the compiled model at that state.}
#'   \item{`closure`}{`change` - (`deposition` + `surface_exchange` -
#'     `burial` - `reaction_sinks`); it is at rounding level when the
#'     budget is complete. `relative_closure` divides it by the largest term.}
#' }
#' `inventory` is the stock in nmol cm-2. At a steady state `change` is zero
#' to the solver's tolerance, so inputs equal outputs.
#'
#' For a run, `period` gives the time integrals (trapezoidal rule) of the
#' rates and the change of inventory between the first and the last time;
#' their closure is limited by the time resolution of the outputs.
#'
#' @param x a result of [duvrin_steady()] or [duvrin_run()].
#' @return An object of class `duvrin_budget`: a list with data frames
#'   `carbon`, `nitrogen` and `phosphorus` (one row per time) and, for runs,
#'   `period`.
#' @examples
#' b <- duvrin_budget(duvrin_steady())
#' b$carbon
#' @export
duvrin_budget <- function(x) {
  caller <- "duvrin_budget"
  check_result(x, caller)
  variant <- x$variant
  times <- result_times(x)
  states <- result_states(x)
  outputs <- result_outputs(x)
  rows <- lapply(seq_along(times), function(k) {
    y <- states[k, ]
    forcing_now <- forcing_values(x$forcings, times[k])
    derivative <- if (inherits(x, "duvrin_steady")) {
      x$derivative
    } else {
      evaluate_model(variant, x$parameters, forcing_now, y, times[k])$derivative
    }
    element_budgets(variant, x$parameters, forcing_now, y, derivative,
                    outputs[k, ])
  })
  budget <- lapply(c(carbon = "carbon", nitrogen = "nitrogen",
                     phosphorus = "phosphorus"), function(element) {
    frame <- do.call(rbind, lapply(rows, function(r) r[[element]]))
    data.frame(time = times, frame, row.names = NULL)
  })
  if (inherits(x, "duvrin_run")) budget$period <- period_budget(budget)
  structure(budget, class = "duvrin_budget")
}

# Weights of the depth integrals.
solute_weight <- function(p) p$porosity * p$dx
solid_weight <- function(p) (1 - p$porosity) * p$dx

# The three budgets at one state. `out` holds the outputs of that state by
# name (the first value of each profile block is not used here).
element_budgets <- function(variant, p, f, y, derivative, out) {
  out <- out[!duplicated(names(out))]
  ws <- solid_weight(p)
  wl <- solute_weight(p)
  layers <- function(v, species) v[state_positions(variant, species)$layers]
  box <- function(v, species) {
    if (variant$box) v[state_positions(variant, species)$box] else 0
  }
  h <- if (variant$box) f[["bwheight"]] else 0
  mpb <- variant$microalgae
  pn <- p$fdetpc / p$fdetnc
  adsorbed <- 1 + p$nh3adsorp

  # Column stock of a set of species: solids, solutes and box, with factors.
  stock <- function(v, solids, solutes) {
    total <- 0
    for (s in names(solids)) {
      total <- total + solids[[s]] * (sum(layers(v, s) * ws) + h * box(v, s))
    }
    for (s in names(solutes)) {
      total <- total + solutes[[s]][1] * sum(layers(v, s) * wl) +
        solutes[[s]][2] * h * box(v, s)
    }
    total
  }
  exchange <- function(species, bw, flux) {
    if (variant$box) {
      p$bwexchrate * (f[[bw]] - y[state_positions(variant, species)$box]) * h
    } else {
      out[[flux]]
    }
  }
  pads_burial <- y[state_positions(variant, "pads")$layers[kLayers]] *
    f[["wsed"]] * (1 - p$porint[kLayers + 1])

  carbon_solids <- c(fdet = 1, sdet = 1, if (mpb) c(mpbc = 1, eps = 1))
  carbon_solutes <- list(dic = c(1, 1))
  carbon <- budget_row(
    deposition = out[["cfluxout"]] + if (mpb) p$mpbcflux else 0,
    surface_exchange = exchange("dic", "dicbw", "dicflux"),
    burial = out[["fdetdeepflux"]] + out[["sdetdeepflux"]] +
      out[["dicdeepflux"]] +
      if (mpb) out[["mpbcdeepflux"]] + out[["epsdeepflux"]] else 0,
    reaction_sinks = p$capdicratio * (out[["capprectot"]] -
                                        out[["capdisstot"]]),
    inventory = stock(y, carbon_solids, carbon_solutes),
    change = stock(derivative, carbon_solids, carbon_solutes))

  nitrogen_solids <- c(fdet = p$fdetnc, sdet = p$sdetnc, if (mpb) c(mpbn = 1))
  nitrogen_solutes <- list(no3 = c(1, 1), no2 = c(1, 1),
                           nh3 = c(adsorbed, 1))
  nitrogen <- budget_row(
    deposition = out[["nfluxout"]] + if (mpb) p$mpbcflux * p$fdetnc else 0,
    surface_exchange = exchange("no3", "no3bw", "no3flux") +
      exchange("no2", "no2bw", "no2flux") +
      exchange("nh3", "nh3bw", "nh3flux"),
    burial = p$fdetnc * out[["fdetdeepflux"]] +
      p$sdetnc * out[["sdetdeepflux"]] + out[["no3deepflux"]] +
      out[["no2deepflux"]] + out[["nh3deepflux"]] +
      if (mpb) out[["mpbndeepflux"]] else 0,
    reaction_sinks = denitrification_nc * out[["denittot"]] +
      2 * out[["anammoxtot"]],
    inventory = stock(y, nitrogen_solids, nitrogen_solutes),
    change = stock(derivative, nitrogen_solids, nitrogen_solutes))

  phosphorus_solids <- c(fdet = p$fdetpc, sdet = p$sdetpc, fep = 1, cap = 1,
                         pads = 1, if (mpb) c(mpbn = pn))
  phosphorus_solutes <- list(po4 = c(1, 1))
  phosphorus <- budget_row(
    deposition = out[["pfluxout"]] + f[["fepflux"]] + f[["capflux"]] +
      if (mpb) p$mpbcflux * p$fdetnc * pn else 0,
    surface_exchange = exchange("po4", "po4bw", "po4flux"),
    burial = p$fdetpc * out[["fdetdeepflux"]] +
      p$sdetpc * out[["sdetdeepflux"]] + out[["fepdeepflux"]] +
      out[["capdeepflux"]] + pads_burial + out[["po4deepflux"]] +
      if (mpb) pn * out[["mpbndeepflux"]] else 0,
    reaction_sinks = 0,
    inventory = stock(y, phosphorus_solids, phosphorus_solutes),
    change = stock(derivative, phosphorus_solids, phosphorus_solutes))

  list(carbon = carbon, nitrogen = nitrogen, phosphorus = phosphorus)
}

budget_row <- function(deposition, surface_exchange, burial, reaction_sinks,
                       inventory, change) {
  closure <- change - (deposition + surface_exchange - burial -
                         reaction_sinks)
  largest <- max(abs(c(deposition, surface_exchange, burial, reaction_sinks,
                       change)))
  data.frame(deposition = deposition, surface_exchange = surface_exchange,
             burial = burial, reaction_sinks = reaction_sinks,
             inventory = inventory, change = change, closure = closure,
             relative_closure = if (largest > 0) closure / largest else 0)
}

# Time integrals of the rates over a run, and the inventory change.
period_budget <- function(budget) {
  integrate <- function(time, rate) {
    sum(diff(time) * (utils::head(rate, -1) + utils::tail(rate, -1)) / 2)
  }
  rows <- lapply(budget[c("carbon", "nitrogen", "phosphorus")], function(b) {
    terms <- vapply(c("deposition", "surface_exchange", "burial",
                      "reaction_sinks"),
                    function(name) integrate(b$time, b[[name]]), 0)
    change <- utils::tail(b$inventory, 1) - b$inventory[1]
    closure <- change - (terms[["deposition"]] +
                           terms[["surface_exchange"]] - terms[["burial"]] -
                           terms[["reaction_sinks"]])
    data.frame(as.list(terms), inventory_change = change, closure = closure,
               relative_closure = closure / max(abs(c(terms, change))))
  })
  frame <- do.call(rbind, rows)
  data.frame(element = names(rows), frame, row.names = NULL)
}

#' @export
print.duvrin_budget <- function(x, ...) {
  cat("DUVRIN budgets, nmol cm-2 d-1 (positive into the system)\n")
  for (element in c("carbon", "nitrogen", "phosphorus")) {
    b <- x[[element]]
    last <- b[nrow(b), ]
    cat(sprintf(paste0("  %-10s deposition %9.4g  exchange %9.4g  burial ",
                       "%9.4g  sinks %9.4g  change %9.3g  closure %9.2g\n"),
                element, last$deposition, last$surface_exchange,
                last$burial, last$reaction_sinks, last$change,
                last$closure))
  }
  if (!is.null(x$period)) {
    cat("over the run, nmol cm-2:\n")
    print(x$period, row.names = FALSE, digits = 4)
  }
  invisible(x)
}
