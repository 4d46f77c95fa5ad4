# The package's steady-state solver: Newton's method in the compiled library
# duvrinsolvers, a host of the model library like rootSolve. It receives the
# addresses of the model's derivative routine and initialisers from
# getNativeSymbolInfo() and keeps one work storage per variant and pattern
# for the session.

newton_cache <- new.env(parent = emptyenv())

# The solver library is loaded with the namespace and unloaded with it.
#' @useDynLib duvrinsolvers
NULL

# Calls a routine of the solver library, looked up by name among those it
# registers. R's package checks take a shared object whose name is not the
# package's for another package's, so the call is made by do.call().
newton_call <- function(name, ...) {
  routine <- getNativeSymbolInfo(name, PACKAGE = "duvrinsolvers")
  do.call(".Call", list(routine, ...))
}

# The status both compiled solvers return when they saw an interrupt.
kInterruptedStatus <- 5L

# The compiled solvers catch an interrupt, or an error that R's look for one
# raised (a time limit of setTimeLimit()), and return normally, their
# storage left sound for the next solve. It is raised again here as R raises
# it: the error with its own message; for an interrupt, the handlers of
# "interrupt" conditions run, then the computation ends at the top level (an
# error instead would be caught by the handlers that keep an ensemble or a
# spin-up going).
raise_interrupt <- function() {
  raise_stop_reason()
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}

# The error R's look for an interrupt met in the compiled solvers, if any.
raise_stop_reason <- function() {
  reason <- newton_call("duvrin_stop_reason")
  if (!is.null(reason)) stop(reason, call. = FALSE)
}

.onUnload <- function(libpath) {
  library.dynam.unload("duvrinsolvers", libpath)
}

# The local pattern of the steady-state solver (transport, reactions, the
# box's exchange with every layer; without the light and the remote
# oxidation, which the Krylov iteration takes into account), as 0-based rows
# and columns.
newton_pattern <- function(variant) {
  key <- paste("pattern", variant$func)
  if (is.null(newton_cache[[key]])) {
    pattern <- jacobian_pattern(variant, remote = FALSE, light = FALSE)
    newton_cache[[key]] <- list(rows = pattern[, "row"] - 1L,
                                cols = pattern[, "col"] - 1L)
  }
  newton_cache[[key]]
}

# The model behind a workspace: by default a model instance of the
# workspace's own (`derivs` the variant's number, 0 to 3 in the order of the
# model's routine table); host = "routine" takes the registered routine and
# the model's global storage, as deSolve does.
model_routines <- function(variant, host = "instance") {
  symbol <- function(name) {
    getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
  }
  if (host == "instance") {
    return(list(match(variant$func, variant_table$func) - 1L, NULL, NULL))
  }
  list(symbol(variant$func), symbol(variant$initfunc),
       symbol(variant$initforc))
}

# The work storage of a variant: its local pattern, the column groups and the
# factored matrix.
newton_workspace <- function(variant, host = "instance") {
  key <- paste(variant$func, host)
  if (is.null(newton_cache[[key]])) {
    pattern <- newton_pattern(variant)
    newton_cache[[key]] <- do.call(newton_call, c(
      list("duvrin_newton_workspace"), model_routines(variant, host),
      list(c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
           pattern$rows, pattern$cols)))
  }
  newton_cache[[key]]
}

# Column groups of a variant's local pattern: derivative evaluations per
# Jacobian.
newton_groups <- function(variant) {
  newton_call("duvrin_newton_groups", newton_workspace(variant))
}

# The settings of duvrin_newton_steady(), by name: the Krylov iteration only
# where the light or the remote oxidation couple layers outside the pattern.
# In the dark the light couples no layers: the local pattern is then the
# whole Jacobian, and the Newton update that decides convergence is solved
# on the factored matrix directly (GMRES' differences along directions with
# large relative changes of values near zero are not exact enough).
newton_settings <- function(variant, parameters, settings, forcing_now) {
  lit <- variant$microalgae && forcing_now[["lightsurf"]] > 0
  whole <- !lit && !(parameters$oduremoterate > 0)
  krylov <- if (variant$microalgae || parameters$oduremoterate > 0) {
    settings$krylov
  } else {
    0
  }
  c(rtol = settings$rtol, atol = settings$atol, maxiter = settings$maxiter,
    positive = as.numeric(settings$positive), krylov = krylov,
    forcing = settings$forcing, pseudo_step = settings$pseudo_step,
    scaled_merit = as.numeric(variant$microalgae),
    whole_pattern = as.numeric(whole),
    capped_species = match("pads", variant$species) - 1,
    capacity = adsorption_capacity(parameters$padsmax))
}

# The capacity of adsorbed P at which the model switches from adsorption to
# desorption (padsmax, at least 1e-8 as the model takes it). The steady state
# lies below it; the Newton iterates are kept below it too, so that no step
# or difference quotient crosses the switch (the iteration stalled there, a
# layer per iteration, at the continental slope).
adsorption_capacity <- function(padsmax) {
  if (isTRUE(padsmax > 1e-8)) padsmax else 1e-8
}

kNewtonStatus <- c(
  "converged",
  "the iteration limit (maxiter) was reached",
  "no step along the Newton direction lowered the residual",
  "the Newton matrix is singular",
  "the derivatives at the initial state are not finite",
  "interrupted")

# One Newton solve. Returns the last iterate, whether the convergence
# criterion holds there, and the scaled residual before each iteration.
newton_solve <- function(variant, parameters, forcing_now, y, time, settings,
                         host = "instance") {
  result <- newton_call(
    "duvrin_newton_steady", newton_workspace(variant, host), as.numeric(y),
    parameter_vector(parameters), as.numeric(forcing_now), as.numeric(time),
    newton_settings(variant, parameters, settings, forcing_now))
  if (result$status == kInterruptedStatus) raise_interrupt()
  names(result$y) <- state_names(variant)
  names(result$derivative) <- state_names(variant)
  names(result$outputs) <- output_names(variant)
  result$converged <- result$status == 0L
  result$reason <- kNewtonStatus[result$status + 1L]
  result
}
