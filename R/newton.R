# The package's steady-state solver: Newton's method in the compiled library
# duvrinnewton, a host of the model library like rootSolve. It receives the
# addresses of the model's derivative routine and initialisers from
# getNativeSymbolInfo() and keeps one work storage per variant and pattern
# for the session.

newton_cache <- new.env(parent = emptyenv())

# The solver library is loaded with the namespace and unloaded with it.
#' @useDynLib duvrinnewton
NULL

# Calls a routine of the solver library, looked up by name among those it
# registers. R's package checks take a shared object whose name is not the
# package's for another package's, so the call is made by do.call().
newton_call <- function(name, ...) {
  routine <- getNativeSymbolInfo(name, PACKAGE = "duvrinnewton")
  do.call(".Call", list(routine, ...))
}

.onUnload <- function(libpath) {
  library.dynam.unload("duvrinnewton", libpath)
}

# The work storage of a variant: the local pattern (transport, reactions,
# the box's exchange with every layer; without the light and the remote
# oxidation, which the Krylov iteration takes into account), its column
# groups and the factored matrix.
newton_workspace <- function(variant) {
  key <- variant$func
  if (is.null(newton_cache[[key]])) {
    pattern <- jacobian_pattern(variant, remote = FALSE, light = FALSE)
    symbol <- function(name) {
      getNativeSymbolInfo(name, PACKAGE = "DUVRIN")$address
    }
    newton_cache[[key]] <- newton_call(
      "duvrin_newton_workspace", symbol(variant$func),
      symbol(variant$initfunc), symbol(variant$initforc),
      c(variant$neq, variant$nout, variant$nspec, as.integer(variant$box)),
      pattern[, "row"] - 1L, pattern[, "col"] - 1L)
  }
  newton_cache[[key]]
}

# Column groups of a variant's local pattern: derivative evaluations per
# Jacobian.
newton_groups <- function(variant) {
  newton_call("duvrin_newton_groups", newton_workspace(variant))
}

kNewtonStatus <- c(
  "converged",
  "the iteration limit (maxiter) was reached",
  "no step along the Newton direction lowered the residual",
  "the Newton matrix is singular",
  "the derivatives at the initial state are not finite")

# One Newton solve. Returns the last iterate, whether the convergence
# criterion holds there, and the scaled residual before each iteration.
newton_solve <- function(variant, parameters, forcing_now, y, time, settings) {
  # In the dark the light couples no layers: the local pattern is then the
  # whole Jacobian, and the Newton update that decides convergence is solved
  # on the factored matrix directly (GMRES' differences along directions
  # with large relative changes of values near zero are not exact enough).
  lit <- variant$microalgae && forcing_now[["lightsurf"]] > 0
  whole <- !lit && !(parameters$oduremoterate > 0)
  krylov <- if (variant$microalgae || parameters$oduremoterate > 0) {
    settings$krylov
  } else {
    0
  }
  result <- newton_call(
    "duvrin_newton_steady", newton_workspace(variant), as.numeric(y),
    parameter_vector(parameters), as.numeric(forcing_now), as.numeric(time),
    as.numeric(c(settings$atol, settings$rtol, settings$maxiter,
                 settings$positive, krylov, settings$forcing,
                 settings$pseudo_step, variant$microalgae, whole)))
  names(result$y) <- state_names(variant)
  names(result$derivative) <- state_names(variant)
  names(result$outputs) <- output_names(variant)
  result$converged <- result$status == 0L
  result$reason <- kNewtonStatus[result$status + 1L]
  result
}
