# The sparsity pattern of the model's Jacobian, derived from the structure of
# the compiled model rather than probed numerically: which state value each
# derivative can depend on.
#
# - Transport couples each layer of a species to the layers above and below
#   (all solids and solutes; the inhibited PSII fraction is not transported).
# - The upper boundary couples the surface layer of each solute to the value
#   above the column, and irrigation every layer of it; with a bottom-water
#   box that value is the box, and the box solutes lose the surface flux and
#   the depth-integrated irrigation, so they depend on every layer of their
#   species. Solids enter the surface layer by settling from the box.
# - Reactions couple the species of one layer: each derivative depends on the
#   states that the rates entering it read (reaction_inputs(), from the table
#   of processes).
# - The remote ODU oxidation (oduremoterate > 0) removes ODU with the O2 of
#   layer 1 and takes its O2 from every layer by the O2 it holds: the O2 of
#   every layer depends on the O2 and the ODU of all layers, the ODU of each
#   layer on its own ODU and the O2 of layer 1.
# - With dynamic microalgae the light at a layer is attenuated by the
#   chlorophyll of that layer and of every layer above it, so every
#   light-driven rate of layer i depends on chl of layers 1 to i.
# Every diagonal element is included, also where the derivative is zero (box
# values without dynamics): the sparse solvers factor matrices that need it.

# Pattern for a variant as returned by model_variant(): a two-column matrix of
# (row, column) positions in the state vector, row = derivative. With
# light = FALSE the light's dependence on the chlorophyll above is left out
# (the local pattern of the package's Newton solver). With box_totals = FALSE
# each box solute depends on the surface layer of its species only, not on
# the deeper layers whose irrigation it sums.
jacobian_pattern <- function(variant, remote = FALSE, light = TRUE,
                             box_totals = TRUE) {
  species <- variant$species
  first <- function(s) (match(s, species) - 1L) * variant$dimens
  # Positions of layers i of the species s (all pairs), and of their boxes.
  layer <- function(s, i) {
    as.vector(outer(i + as.integer(variant$box), first(s), "+"))
  }
  box <- function(s) first(s) + 1L
  layers <- seq_len(kLayers)
  pairs <- list()
  # Element k of rows depends on element k of cols.
  link <- function(rows, cols) {
    pairs[[length(pairs) + 1]] <<- cbind(rows, cols)
  }
  # Every row in rows depends on every column in cols.
  add <- function(rows, cols) {
    link(rep(rows, each = length(cols)), rep(cols, times = length(rows)))
  }
  link(seq_len(variant$neq), seq_len(variant$neq))

  solids <- intersect(c("fdet", "sdet", "fep", "cap", "pads", "mpbc", "mpbn",
                        "chl", "eps"), species)
  solutes <- c("o2", "no3", "no2", "nh3", "odu", "dic", "po4")
  settling <- intersect(c("fdet", "sdet", "fep", "cap", "mpbc", "mpbn", "chl"),
                        species)

  # Transport between neighbouring layers.
  above <- pmax(layers - 1L, 1L)
  below <- pmin(layers + 1L, kLayers)
  for (s in c(solids, solutes)) {
    link(layer(s, layers), layer(s, above))
    link(layer(s, layers), layer(s, below))
  }
  if (variant$box) {
    for (s in settling) add(layer(s, 1), box(s))
    for (s in solutes) {
      add(layer(s, layers), box(s))
      add(box(s), layer(s, if (box_totals) layers else 1L))
    }
  }

  # Reactions within a layer, and the light from the layers above: layer i
  # sees the chlorophyll of layers 1 to i.
  reactions <- reaction_inputs(variant$microalgae)
  for (s in names(reactions$inputs)) {
    for (input in reactions$inputs[[s]]) {
      link(layer(s, layers), layer(input, layers))
    }
  }
  lit <- which(lower.tri(diag(kLayers), diag = TRUE), arr.ind = TRUE)
  if (!light) lit <- lit[lit[, "row"] == lit[, "col"], , drop = FALSE]
  for (s in reactions$light) {
    link(layer(s, lit[, "row"]), layer("chl", lit[, "col"]))
  }
  if (remote) {
    add(layer("o2", layers), layer(c("o2", "odu"), layers))
    add(layer("odu", layers), layer("o2", 1))
  }

  # One integer key per element, in column-major order: sorting the unique
  # keys sorts by column, then by row.
  all <- do.call(rbind, pairs)
  key <- sort(unique((all[, 2] - 1L) * variant$neq + (all[, 1] - 1L)))
  cbind(row = as.integer(key %% variant$neq) + 1L,
        col = as.integer(key %/% variant$neq) + 1L)
}

#' Sparsity pattern of the Jacobian
#'
#' The positions of the non-zero elements of the Jacobian of a model
#' variant, derived from the model's structure: transport between
#' neighbouring layers, reactions within a layer, the exchange of every layer
#' with the bottom water (irrigation) and, with a bottom-water box, the box's
#' exchange with the sediment, the remote ODU oxidation when
#' `oduremoterate` > 0, and with dynamic microalgae the light, which depends
#' on the chlorophyll of all layers above. It is a superset of the non-zeros
#' at any state: it holds every element that some state can make non-zero,
#' and every diagonal element.
#'
#' [duvrin_run()] and [duvrin_steady()] hand it to `lsodes` and `stodes`
#' with `jacobian = "exact"`, their default except with dynamic microalgae
#' and no remote ODU oxidation.
#'
#' @param microalgae,bottom_water the variant, as in [duvrin_steady()].
#' @param parameters a [duvrin_parameters()] set; only `oduremoterate`
#'   matters.
#' @return A two-column integer matrix (`row`, `col`) of positions in the
#'   state vector, sorted by column: row is the derivative, col the state
#'   value; the `inz` argument of `lsodes` and `stodes`.
#' @examples
#' p <- duvrin_jacobian_pattern()
#' nrow(p)
#' p <- duvrin_jacobian_pattern(microalgae = TRUE, bottom_water = "dynamic")
#' @export
duvrin_jacobian_pattern <- function(microalgae = FALSE,
                                    bottom_water = "prescribed",
                                    parameters = duvrin_parameters()) {
  caller <- "duvrin_jacobian_pattern"
  variant <- model_variant(microalgae, bottom_water, caller)
  check_parameters(parameters, caller)
  jacobian_pattern(variant, remote = parameters$oduremoterate > 0)
}
