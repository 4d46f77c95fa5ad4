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
