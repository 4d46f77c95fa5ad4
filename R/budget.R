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
#'   \item{`reaction_sinks`}{removal by reactions, as the package's table of
#'     processes (`processes.csv` in its `layout` folder) states it: DIC
#'     bound with Ca-bound P (`capdicratio` times net precipitation) for
#'     carbon; N2 from denitrification (0.8 per C) and anammox (2 per
#'     reaction) for nitrogen; none for phosphorus.}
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
#' @param ... nothing: an argument the function does not know is an error
#'   that names the nearest known one.
#' @return An object of class `duvrin_budget`: a list with data frames
#'   `carbon`, `nitrogen` and `phosphorus` (one row per time) and, for runs,
#'   `period`.
#' @examples
#' b <- duvrin_budget(duvrin_steady())
#' b$carbon
#' @export
duvrin_budget <- function(x, ...) {
  caller <- "duvrin_budget"
  check_dots(list(...), character(0), caller)
  check_result(x, caller)
  variant <- x$variant
  times <- result_times(x)
  states <- result_states(x)
  forcing_table <- forcing_table_at(x$forcings, times)
  if (inherits(x, "duvrin_steady")) {
    derivatives <- matrix(x$derivative, nrow = 1)
    outputs <- result_outputs(x)
  } else {
    table <- model_table(variant, x$parameters, forcing_table, states, times,
                         derivative = TRUE, columns = seq_len(variant$nout))
    derivatives <- table$derivative
    outputs <- table$outputs
  }
  rows <- element_budgets(variant, x$parameters, forcing_table, states,
                          derivatives, outputs)
  budget <- lapply(rows, function(frame) {
    data.frame(time = times, frame, row.names = NULL)
  })
  if (inherits(x, "duvrin_run")) budget$period <- period_budget(budget)
  structure(budget, class = "duvrin_budget")
}

# Weights of the depth integrals.
solute_weight <- function(p) p$porosity * p$dx
solid_weight <- function(p) (1 - p$porosity) * p$dx

# The three budgets at every time: `f`, `y`, `derivative` and `out` hold one
# row per time (forcings, states, derivatives and outputs by name; the first
# column of each profile block is the one of its name). Every term is
# computed time by time as a vector; depth sums go through rowSums, which
# adds in layer order and precision as sum() does.
element_budgets <- function(variant, p, f, y, derivative, out) {
  n <- nrow(y)
  column <- function(m, name) m[, match(name, colnames(m))]
  o <- function(name) column(out, name)
  fv <- function(name) f[, name]
  ws <- solid_weight(p)
  wl <- solute_weight(p)
  depth_sum <- function(v, species, weight) {
    at <- state_positions(variant, species)$layers
    # sum() adds in the same order and precision as rowSums, faster for the
    # one row of a steady state.
    if (n == 1) return(sum(v[1, at] * weight))
    rowSums(v[, at, drop = FALSE] * rep(weight, each = n))
  }
  box <- function(v, species) {
    if (variant$box) v[, state_positions(variant, species)$box] else 0
  }
  h <- if (variant$box) fv("bwheight") else 0
  mpb <- variant$microalgae
  pn <- p$fdetpc / p$fdetnc
  adsorbed <- 1 + p$nh3adsorp
  # What the reactions take out of the column, from the table of processes.
  sinks <- function(element) {
    rep_len(reaction_removal(element, mpb, p, o), n)
  }

  # Column stock of a set of species: solids, solutes and box, with factors.
  stock <- function(v, solids, solutes) {
    total <- 0
    for (s in names(solids)) {
      total <- total + solids[[s]] * (depth_sum(v, s, ws) + h * box(v, s))
    }
    for (s in names(solutes)) {
      total <- total + solutes[[s]][1] * depth_sum(v, s, wl) +
        solutes[[s]][2] * h * box(v, s)
    }
    rep_len(total, n)
  }
  exchange <- function(species, bw, flux) {
    if (variant$box) {
      p$bwexchrate * (fv(bw) - y[, state_positions(variant, species)$box]) *
        h
    } else {
      o(flux)
    }
  }
  pads_burial <- y[, state_positions(variant, "pads")$layers[kLayers]] *
    fv("wsed") * (1 - p$porint[kLayers + 1])

  carbon_solids <- c(fdet = 1, sdet = 1, if (mpb) c(mpbc = 1, eps = 1))
  carbon_solutes <- list(dic = c(1, 1))
  carbon <- budget_rows(
    deposition = o("cfluxout") + if (mpb) p$mpbcflux else 0,
    surface_exchange = exchange("dic", "dicbw", "dicflux"),
    burial = o("fdetdeepflux") + o("sdetdeepflux") + o("dicdeepflux") +
      if (mpb) o("mpbcdeepflux") + o("epsdeepflux") else 0,
    reaction_sinks = sinks("C"),
    inventory = stock(y, carbon_solids, carbon_solutes),
    change = stock(derivative, carbon_solids, carbon_solutes))

  nitrogen_solids <- c(fdet = p$fdetnc, sdet = p$sdetnc, if (mpb) c(mpbn = 1))
  nitrogen_solutes <- list(no3 = c(1, 1), no2 = c(1, 1),
                           nh3 = c(adsorbed, 1))
  nitrogen <- budget_rows(
    deposition = o("nfluxout") + if (mpb) p$mpbcflux * p$fdetnc else 0,
    surface_exchange = exchange("no3", "no3bw", "no3flux") +
      exchange("no2", "no2bw", "no2flux") +
      exchange("nh3", "nh3bw", "nh3flux"),
    burial = p$fdetnc * o("fdetdeepflux") + p$sdetnc * o("sdetdeepflux") +
      o("no3deepflux") + o("no2deepflux") + o("nh3deepflux") +
      if (mpb) o("mpbndeepflux") else 0,
    reaction_sinks = sinks("N"),
    inventory = stock(y, nitrogen_solids, nitrogen_solutes),
    change = stock(derivative, nitrogen_solids, nitrogen_solutes))

  phosphorus_solids <- c(fdet = p$fdetpc, sdet = p$sdetpc, fep = 1, cap = 1,
                         pads = 1, if (mpb) c(mpbn = pn))
  phosphorus_solutes <- list(po4 = c(1, 1))
  phosphorus <- budget_rows(
    deposition = o("pfluxout") + fv("fepflux") + fv("capflux") +
      if (mpb) p$mpbcflux * p$fdetnc * pn else 0,
    surface_exchange = exchange("po4", "po4bw", "po4flux"),
    burial = p$fdetpc * o("fdetdeepflux") + p$sdetpc * o("sdetdeepflux") +
      o("fepdeepflux") + o("capdeepflux") + pads_burial + o("po4deepflux") +
      if (mpb) pn * o("mpbndeepflux") else 0,
    reaction_sinks = sinks("P"),
    inventory = stock(y, phosphorus_solids, phosphorus_solutes),
    change = stock(derivative, phosphorus_solids, phosphorus_solutes))

  list(carbon = carbon, nitrogen = nitrogen, phosphorus = phosphorus)
}

budget_rows <- function(deposition, surface_exchange, burial, reaction_sinks,
                        inventory, change) {
  closure <- change - (deposition + surface_exchange - burial -
                         reaction_sinks)
  largest <- pmax(abs(deposition), abs(surface_exchange), abs(burial),
                  abs(reaction_sinks), abs(change))
  list(deposition = deposition, surface_exchange = surface_exchange,
       burial = burial, reaction_sinks = reaction_sinks,
       inventory = inventory, change = change, closure = closure,
       relative_closure = ifelse(largest > 0, closure / largest, 0))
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
