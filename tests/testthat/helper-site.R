# Shared fixtures: the default site's steady state is computed once per test
# run.
default_steady <- local({
  cached <- NULL
  function() {
    if (is.null(cached)) cached <<- duvrin_steady()
    cached
  }
})

# A layout table as written, with each row's position: the rows tile their
# vector in order.
layout_csv <- function(name) {
  table <- utils::read.csv(system.file("layout", paste0(name, ".csv"),
                                       package = "DUVRIN"),
                           stringsAsFactors = FALSE)
  table$position <- cumsum(c(1L, utils::head(table$length, -1)))
  table
}

# One year of the intertidal flat after its spin-up, computed once.
flat_year <- local({
  cached <- NULL
  function() {
    if (is.null(cached)) cached <<- duvrin_site_year(duvrin_site(
      "intertidal_flat"))
    cached
  }
})

# The host protocol's record of positions (written and guarded by
# tools/generate-layout): every row of the layout tables and the state
# vector of every variant, by area and name.
recorded_positions <- local({
  cached <- NULL
  function() {
    if (is.null(cached)) {
      cached <<- utils::read.csv(system.file("layout", "positions.csv",
                                             package = "DUVRIN"),
                                 stringsAsFactors = FALSE)
    }
    cached
  }
})

recorded_position <- function(area, name) {
  r <- recorded_positions()
  r$position[match(paste(area, name), paste(r$area, r$name))]
}

# The length of a vector of the record: a layout table or a state vector.
recorded_length <- function(area) {
  r <- recorded_positions()
  r <- r[r$area == area, ]
  max(r$position + r$length - 1L)
}

# Positions in the host's output array: the base outputs, the forcings
# behind them and the microalgal outputs behind those.
output_array_position <- function(area, name) {
  offset <- switch(area, outputs = 0,
                   forcings = recorded_length("outputs"),
                   mpboutputs = recorded_length("outputs") +
                     recorded_length("forcings"))
  offset + recorded_position(area, name)
}
