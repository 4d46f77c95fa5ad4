# The stored form of a run and the views a user reads from it.
#
# A run keeps the states the solver returned, one column per state and one
# row per time; a column that holds the same number at every time (a box
# value that never changes, a species that is zero below some depth) is kept
# as that one number. The outputs are not stored: they are a function of the
# state, the forcings and the parameters at each time, and the accessors
# compute those asked for from the stored states through the compiled model,
# bit for bit the values deSolve would have stored. `same`, where known (the
# run solver's storage finds it), says which columns are constant.
pack_columns <- function(values, names = colnames(values), same = NULL) {
  first <- values[1, ]
  if (is.null(same)) same <- constant_columns(values, first)
  index <- integer(ncol(values))
  index[!same] <- seq_len(sum(!same))
  index[same] <- seq_len(sum(same))
  # Unnamed values whose columns all vary are kept as they are; a fresh
  # subset loses its names in place (unname() would copy it).
  varying <- if (any(same) || !is.null(dimnames(values))) {
    values[, !same, drop = FALSE]
  } else {
    values
  }
  if (!is.null(dimnames(varying))) dimnames(varying) <- NULL
  list(varying = varying, constant = unname(first[same]), is_constant = same,
       index = index, names = names)
}

# Which columns of `values` hold `first` in every row.
constant_columns <- function(values, first) {
  last <- values[nrow(values), ]
  # Equal values with the same sign of zero have the same bits (NaN never
  # compares equal and stays a varying column). Only the columns whose last
  # value equals the first can be constant, and only they are compared over
  # every row.
  candidates <- which(last == first & 1 / last == 1 / first)
  block <- values[, candidates, drop = FALSE]
  ref <- rep(first[candidates], each = nrow(values))
  same <- logical(ncol(values))
  same[candidates] <- colSums(block != ref | 1 / block != 1 / ref) == 0
  same[is.na(same)] <- FALSE
  same
}

# Columns of a packed table by position, as a times x columns matrix.
unpack_columns <- function(packed, columns = seq_along(packed$names)) {
  n <- nrow(packed$varying)
  values <- matrix(0, n, length(columns),
                   dimnames = list(NULL, packed$names[columns]))
  same <- packed$is_constant[columns]
  values[, !same] <- packed$varying[, packed$index[columns[!same]]]
  values[, same] <- rep(packed$constant[packed$index[columns[same]]],
                        each = n)
  values
}

result_times <- function(x) {
  if (inherits(x, "duvrin_steady")) x$time else .subset2(x, "times")
}

# Values of a result at the given positions of its states (or outputs), as a
# times x values matrix.
result_state_columns <- function(x, columns) {
  if (inherits(x, "duvrin_steady")) {
    return(matrix(x$y[columns], nrow = 1,
                  dimnames = list(NULL, names(x$y)[columns])))
  }
  unpack_columns(.subset2(x, "values"), columns)
}

result_output_columns <- function(x, columns) {
  if (inherits(x, "duvrin_steady")) {
    return(matrix(x$outputs[columns], nrow = 1,
                  dimnames = list(NULL, names(x$outputs)[columns])))
  }
  variant <- x$variant
  times <- result_times(x)
  values <- matrix(NA_real_, length(times), length(columns),
                   dimnames = list(NULL, output_names(variant)[columns]))
  kept <- .subset2(x, "kept")
  computed <- if (is.null(kept)) columns else intersect(columns, kept)
  if (length(computed) > 0) {
    values[, match(computed, columns)] <- model_table(
      variant, x$parameters, forcing_table_at(x$forcings, times),
      result_states(x), times, columns = computed)$outputs
  }
  values
}

result_states <- function(x) {
  result_state_columns(x, seq_len(x$variant$neq))
}

result_outputs <- function(x) {
  result_output_columns(x, seq_len(x$variant$nout))
}

# Positions in the state vector of the box values, one per species, and their
# names in the results (o2_box ...).
box_positions <- function(variant) {
  vapply(variant$species, function(s) state_positions(variant, s)$box, 1L)
}

box_names <- function(variant) {
  paste0(variant$species, "_box")
}

# A run as the object deSolve's ode.1D would have returned for the sediment:
# time, the 100 layers of each species in block order, then the outputs, each
# profile a block of its name. With a bottom-water box, the box values follow
# the outputs as scalars named o2_box and so on, so that subset(), image() and
# plot.1D() with the grid of the layer centres see 100 layers per species.
result_desolve <- function(x) {
  variant <- x$variant
  packed <- .subset2(x, "values")
  layers <- unlist(lapply(variant$species, function(s) {
    state_positions(variant, s)$layers
  }))
  boxes <- if (variant$box) box_positions(variant) else integer(0)
  values <- cbind(time = result_times(x), unpack_columns(packed, layers),
                  result_outputs(x), unpack_columns(packed, boxes))
  names <- c("time", state_names(model_variant(variant$microalgae,
                                               "prescribed", "result")),
             output_names(variant), if (variant$box) box_names(variant))
  colnames(values) <- names
  output_lengths <- rle(names[-seq_len(1 + length(layers))])
  solver <- .subset2(x, "solver")
  structure(values,
            istate = solver$istate, rstate = solver$rstate,
            lengthvar = c(length(layers), stats::setNames(
              output_lengths$lengths, output_lengths$values)),
            type = solver$type, dimens = kLayers, nspec = variant$nspec,
            ynames = variant$species, class = c("deSolve", "matrix"))
}

# A run stores its states packed; `y`, `outputs` and `deSolve` are built
# from them when asked for.
kRunViews <- c("y", "outputs", "deSolve")

#' @export
`$.duvrin_run` <- function(x, name) {
  run_element(x, name, exact = FALSE)
}

#' @export
`[[.duvrin_run` <- function(x, i, ...) {
  if (is.character(i) && length(i) == 1) run_element(x, i, exact = TRUE)
  else .subset2(x, i, ...)
}

run_element <- function(x, name, exact) {
  switch(name,
         y = result_states(x),
         outputs = result_outputs(x),
         deSolve = result_desolve(x),
         .subset2(x, name, exact = exact))
}

#' @importFrom utils .DollarNames
#' @export
.DollarNames.duvrin_run <- function(x, pattern = "") {
  names <- c(setdiff(names(unclass(x)), c("values", "kept", "solver")),
             kRunViews)
  grep(pattern, names, value = TRUE)
}
