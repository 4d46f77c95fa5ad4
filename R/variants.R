# The four model variants, chosen by two switches: dynamic microalgae or not,
# and prescribed or dynamic bottom water. Each variant has its derivative
# routine and its model initialiser; its state length and output count follow
# from the layout tables.

variant_table <- data.frame(
  microalgae = c(FALSE, FALSE, TRUE, TRUE),
  bottom_water = c("prescribed", "dynamic", "prescribed", "dynamic"),
  func = c("brundexmodp", "brundexmodbw", "zortanmodp", "zortanmodbw"),
  initfunc = c("initbrundexp", "initbrundexp", "initzortanp", "initzortanp"),
  stringsAsFactors = FALSE
)

# Everything a solver call needs to know about one variant.
model_variant <- function(microalgae, bottom_water, caller) {
  check_flag(microalgae, "microalgae", caller)
  check_choice(bottom_water, "bottom_water", c("prescribed", "dynamic"),
               caller)
  row <- variant_table[variant_table$microalgae == microalgae &
                         variant_table$bottom_water == bottom_water, ]
  table <- layout_table("species")
  species <- table$name[microalgae | table$model == "base"]
  nspec <- length(species)
  box <- bottom_water == "dynamic"
  # The base outputs and the forcings copied behind them; with dynamic
  # microalgae the microalgal outputs follow.
  nout <- layout_length(layout_table("outputs")) +
    layout_length(layout_table("forcings")) +
    if (microalgae) layout_length(layout_table("mpboutputs")) else 0L
  variant <- list(
    microalgae = microalgae,
    bottom_water = bottom_water,
    box = box,
    func = row$func,
    initfunc = row$initfunc,
    initforc = "initforcp",
    species = species,
    nspec = nspec,
    dimens = kLayers + as.integer(box),
    neq = nspec * (kLayers + as.integer(box)),
    nout = as.integer(nout)
  )
  variant
}

same_variant <- function(a, b) {
  identical(a$microalgae, b$microalgae) &&
    identical(a$bottom_water, b$bottom_water)
}

variant_label <- function(variant) {
  paste0(if (variant$microalgae) "dynamic microalgae" else "base model",
         ", ", variant$bottom_water, " bottom water (", variant$func, ")")
}

# Names of the values of the host's output array: the base outputs, the
# forcings and, with dynamic microalgae, the microalgal outputs. A profile's
# name is repeated over its 100 layers, so that each profile is one contiguous
# block, as deSolve's subset(), image() and plot.1D() expect.
output_names <- function(variant) {
  key <- paste("outputs", variant$microalgae)
  if (is.null(names_cache[[key]])) {
    names_cache[[key]] <- c(
      expand_names(layout_table("outputs")),
      expand_names(layout_table("forcings")),
      if (variant$microalgae) expand_names(layout_table("mpboutputs")))
  }
  names_cache[[key]]
}

# Names are built once per variant and session.
names_cache <- new.env(parent = emptyenv())

# The layout table of every value in the output array, with positions
# counted in that array.
output_layout <- function(variant) {
  base <- layout_table("outputs")
  forcings <- layout_table("forcings")
  forcings$position <- forcings$position + layout_length(base)
  tables <- list(base, forcings)
  if (variant$microalgae) {
    mpb <- layout_table("mpboutputs")
    mpb$position <- mpb$position + layout_length(base) +
      layout_length(forcings)
    tables <- c(tables, list(mpb))
  }
  columns <- c("name", "position", "length", "unit", "description")
  do.call(rbind, lapply(tables, function(t) t[, columns]))
}

# Names of the state vector: species name and layer, with the bottom-water
# box as layer 0.
state_names <- function(variant) {
  key <- paste("states", variant$func)
  if (is.null(names_cache[[key]])) {
    layers <- if (variant$box) 0:kLayers else seq_len(kLayers)
    names_cache[[key]] <- paste0(rep(variant$species, each = variant$dimens),
                                 "[", layers, "]")
  }
  names_cache[[key]]
}

# Positions in the state vector of the layers and the box value of a species.
state_positions <- function(variant, species) {
  k <- match(species, variant$species)
  first <- (k - 1L) * variant$dimens
  list(layers = first + as.integer(variant$box) + seq_len(kLayers),
       box = if (variant$box) first + 1L else integer(0))
}
