# Names, positions, lengths and units of every vector the compiled library
# exchanges with R, read from the tables in inst/layout. These tables are the
# only place on the R side where a name is tied to a position; a C++ test
# checks them against the library's storage structs.
#
# parameters.csv, forcings.csv: the parameter vector and the forcing vector.
# outputs.csv: the base output vector; the host's output array holds it
#   followed by the forcings.
# mpboutputs.csv: the microalgal output vector, which follows those in the
#   microalgal variants.
# species.csv: species in block order (positions as in the layout without
#   bottom-water box), the phase that carries them and the model they belong
#   to (base, or microalgae only with dynamic microalgae).
#
# A table lists no positions: a row's position follows from the lengths of the
# rows before it.

layout_cache <- new.env(parent = emptyenv())

layout_dir <- function() {
  system.file("layout", package = "DUVRIN", mustWork = TRUE)
}

layout_table <- function(name) {
  if (is.null(layout_cache[[name]])) {
    file <- file.path(layout_dir(), paste0(name, ".csv"))
    table <- utils::read.csv(file, stringsAsFactors = FALSE,
                             strip.white = TRUE)
    # Rows tile their vector in order (tools/generate-layout checks it).
    table$position <- c(1L, utils::head(cumsum(table$length), -1) + 1L)
    layout_cache[[name]] <- table
  }
  layout_cache[[name]]
}

# One name per position of a vector described by a layout table: a profile of
# length n gives its name n times, so that each profile is one contiguous block.
expand_names <- function(table) {
  rep(table$name, times = table$length)
}

# The total length of the vector a layout table describes.
layout_length <- function(table) {
  sum(table$length)
}
