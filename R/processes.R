# The reaction network, from the table inst/layout/processes.csv: one row per
# process with
#
# - model: base (every variant), prescribed (the prescribed microalgal
#   production of the variants without dynamic microalgae) or microalgae;
# - reach: layer (the rate at a layer reads the states of that layer) or
#   column (the remote ODU oxidation, which couples all layers);
# - rate: the output profile of its rate, where the model writes one;
# - changes: the species whose derivatives its rate enters;
# - reads: the states of the layer its rate reads;
# - light: whether its rate reads the light at the layer, which the
#   chlorophyll of that layer and of every layer above attenuates;
# - ratefactor: whether the forcing ratefactor scales its rate;
# - switch: the parameter that switches it on when greater than 0, for a
#   process that is off by default (blank: always on);
# - element, removed, total: the element (C, N or P) the process takes out of
#   the column, in mol per unit of the output total (negative: brings in),
#   an arithmetic of numbers and parameter names.
#
# The structural Jacobian pattern (R/sparsity.R) and the reaction sinks of
# the budgets (R/budget.R) are built from it; the tests check it against the
# compiled model.

process_table <- function() {
  if (is.null(layout_cache$processes)) {
    file <- file.path(layout_dir(), "processes.csv")
    layout_cache$processes <- utils::read.csv(file, stringsAsFactors = FALSE,
                                              strip.white = TRUE)
  }
  layout_cache$processes
}

# The processes of a variant with or without dynamic microalgae.
variant_processes <- function(microalgae) {
  table <- process_table()
  table[table$model %in% c("base",
                           if (microalgae) "microalgae" else "prescribed"), ]
}

# The species of a list column, one vector per row.
process_species <- function(column) {
  strsplit(column, " ", fixed = TRUE)
}

# Per-layer inputs of the reaction terms of each derivative, by species: the
# union of what the rates entering it read. The names in `light` are the
# derivatives whose terms contain the light field.
reaction_inputs <- function(microalgae) {
  table <- variant_processes(microalgae)
  table <- table[table$reach == "layer", ]
  changes <- process_species(table$changes)
  reads <- process_species(table$reads)
  inputs <- list()
  for (k in seq_len(nrow(table))) {
    for (s in changes[[k]]) inputs[[s]] <- union(inputs[[s]], reads[[k]])
  }
  list(inputs = inputs, light = unique(unlist(changes[table$light])))
}

# The amount of an element ("C", "N" or "P") that reactions take out of the
# column per unit area and time, from the output totals `total(name)` (one
# value per time), added in the order of the table.
reaction_removal <- function(element, microalgae, p, total) {
  table <- variant_processes(microalgae)
  table <- table[table$element == element, ]
  removed <- 0
  for (k in seq_len(nrow(table))) {
    removed <- removed + process_removed(table[k, ], p) * total(table$total[k])
  }
  removed
}

# What the process in row `row` of the table takes out of the column per unit
# of its total (a number, or arithmetic of the parameters `p`).
process_removed <- function(row, p = list()) {
  eval(str2lang(row$removed), unclass(p), baseenv())
}
