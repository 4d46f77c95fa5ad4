# The default site as plain vectors, and one derivative call through deSolve's
# DLLfunc with the registered routines, for tests of the host protocol.

host_parameters <- function(...) {
  DUVRIN:::parameter_vector(duvrin_parameters(...))
}

host_forcings <- function(...) {
  unlist(duvrin_forcings(...)$constant)[DUVRIN:::expand_names(
    DUVRIN:::layout_table("forcings"))]
}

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

host_variants <- data.frame(
  func = c("brundexmodp", "brundexmodbw", "zortanmodp", "zortanmodbw"),
  initfunc = c("initbrundexp", "initbrundexp", "initzortanp", "initzortanp"),
  box = c(FALSE, TRUE, FALSE, TRUE),
  stringsAsFactors = FALSE
)
host_variants$neq <- vapply(host_variants$func, recorded_length, 0,
                            USE.NAMES = FALSE)
host_variants$nout <- recorded_length("outputs") +
  recorded_length("forcings") +
  ifelse(startsWith(host_variants$func, "zortan"),
         recorded_length("mpboutputs"), 0)

# A plausible state: every species at a typical value in every layer (and box).
host_state <- function(variant) {
  typical <- c(fdet = 300, sdet = 3000, o2 = 20, no3 = 5, no2 = 0.2,
               nh3 = 100, odu = 200, dic = 2500, po4 = 10, fep = 200,
               cap = 300, pads = 50, mpbc = 500, mpbn = 70, chl = 200,
               eps = 100, psiiin = 0.2)
  nspec <- variant$neq / (100 + variant$box)
  rep(typical[seq_len(nspec)], each = 100 + variant$box)
}

host_call <- function(variant, y = host_state(variant),
                      parms = host_parameters(), forcs = host_forcings(),
                      nout = variant$nout) {
  deSolve::DLLfunc(
    func = variant$func, times = 0, y = y, parms = parms, dllname = "DUVRIN",
    initfunc = variant$initfunc, nout = nout,
    outnames = paste0("out", seq_len(nout)),
    forcings = lapply(forcs, function(v) cbind(c(-1, 1), c(v, v))),
    initforc = "initforcp")
}

# A short run through deSolve's ode with the sparse solver, whose Jacobian
# pattern is found numerically.
host_run <- function(variant, times, y = host_state(variant),
                     parms = host_parameters(), forcs = host_forcings()) {
  nnz <- variant$neq * 60
  deSolve::ode(
    y = y, times = times, func = variant$func, parms = parms,
    dllname = "DUVRIN", initfunc = variant$initfunc, nout = variant$nout,
    outnames = paste0("out", seq_len(variant$nout)),
    forcings = lapply(forcs, function(x) cbind(range(times), c(x, x))),
    initforc = "initforcp", method = "lsodes", sparsetype = "sparseint",
    nnz = nnz, lrw = 20 * nnz + 40 * variant$neq)
}
