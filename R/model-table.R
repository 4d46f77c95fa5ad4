# The compiled model evaluated at stored states: the derivatives of a run's
# budget and the outputs of a run, which are not stored but computed from its
# states when read.

# The 20 forcing values at each time, one row per time, interpolated
# linearly in the series as the solvers interpolate them.
forcing_table_at <- function(forcings, times) {
  table <- matrix(forcings$constant, nrow = length(times),
                  ncol = length(forcings$constant), byrow = TRUE,
                  dimnames = list(NULL, names(forcings$constant)))
  for (name in varying_forcings(forcings)) {
    table[, name] <- stats::approx(forcings$series$time,
                                   forcings$series[[name]], xout = times,
                                   rule = 2)$y
  }
  table
}

# The model at each state (a row of `states`, at the matching time and row
# of forcings): the derivatives when `derivative` is TRUE, and the outputs at
# the positions `columns` (1-based), bit for bit as deSolve's hosts return
# them. The library duvrinsolvers hosts the model as deSolve does: it hands
# the parameters over once and writes each row's forcings into the model's
# forcing storage before evaluating the registered derivative routine.
model_table <- function(variant, parameters, forcing_table, states, times,
                        derivative = FALSE, columns = integer(0)) {
  stopifnot(identical(dim(states), c(length(times), variant$neq)),
            identical(nrow(forcing_table), length(times)))
  symbol <- function(name) {
    getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
  }
  table <- newton_call(
    "duvrin_model_table", symbol(variant$func), symbol(variant$initfunc),
    symbol(variant$initforc), as.integer(variant$nout),
    as.double(parameter_vector(parameters)), as.double(times),
    matrix(as.double(states), nrow = length(times)),
    matrix(as.double(forcing_table), nrow = length(times)), derivative,
    as.integer(columns) - 1L)
  colnames(table$outputs) <- output_names(variant)[columns]
  table
}
