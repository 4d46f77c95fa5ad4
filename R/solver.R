# The choice of solver and Jacobian, kept in one place. Steady states are
# found by the package's Newton solver (R/newton.R) or by rootSolve's sparse
# Newton solver (stodes, through steady.1D), runs by deSolve's sparse stiff
# solver (lsodes). The last two estimate the Jacobian by differences, one
# group of structurally independent columns at a time, and factor it as a
# sparse matrix; the pattern they are given decides both.
#
# jacobian = "exact" (the default): the structural pattern of
#   duvrin_jacobian_pattern(), handed over in the solvers' own
#   column-compressed form (ian, jan), which they take as it is (given as
#   (row, column) pairs, stodes spends longer converting it than solving);
#   built once per variant and R session.
# jacobian = "generic": the 1-D pattern of steady.1D and ode.1D, which couples
#   the species of one layer and the neighbouring layers of one species. It
#   misses irrigation, the box, the remote ODU oxidation and the light, so the
#   Newton matrix is an approximation. It is the default with dynamic
#   microalgae, prescribed bottom water and no remote ODU oxidation: their
#   light makes the exact pattern a dense triangle, whose factorisation made
#   steady states and runs several times slower. With remote oxidation the
#   Newton iteration of the default site converged only with the exact
#   pattern.
# jacobian = "probed": the solver determines the pattern numerically at the
#   first Jacobian, from the state at that moment. It is the default for
#   steady states with dynamic microalgae and the box (no remote oxidation):
#   there the 1-D pattern misses the irrigation's exchange of every layer
#   with the box, and a year of the default site took 29,539 steps and 50 s
#   with it, against 537 steps and 0.6 s probed (1.7 s exact).
# jacobian = "reduced": the exact pattern without its weak long-range terms:
#   the light's dependence on the chlorophyll of the layers above (only the
#   layer's own chlorophyll is kept) and the box solutes' dependence on the
#   deeper layers, whose irrigation they sum (only the surface layer is
#   kept). The layers' dependence on the box stays: without it, the year of
#   the microalgal model below took 3,137 steps and 4.3 s. It is the default
#   for runs with the box and no remote oxidation. Leaving the box rows local
#   lets the columns of the layers share difference groups, and without the
#   light's triangle the factors fill in little. A year of the microalgal
#   model with the box and seasonal light at the default site (duvrin_run,
#   fastest of interleaved repetitions): 0.136 s and 694 derivative calls
#   reduced, 0.179 s and 1,458 calls probed, 0.61 s exact, 0.205 s the way
#   of earlier versions (probed, steps capped at the output spacing); the
#   base model 0.052 s reduced, 0.060 s exact. Its error against a run at
#   rtol = atol = 1e-9 stays that of the exact pattern (41 tolerances at
#   most, in a deep layer; the surface fluxes within 6e-8). Most of the
#   remaining time is the factorisations of lsodes (about 55 a year, most
#   after a change of the step size, each 1 to 1.5 ms: the species of a
#   layer are coupled nearly all to all) and their solves.
#   Not taken: leaving out also the elements that are small at the state a
#   run starts from (below 1e-4 of the error weights per day: 0.09 s). The
#   corrector of lsodes converges in the root-mean-square of all 1,717
#   weighted corrections, so a slower iteration lets the error gather in the
#   few values whose couplings are missing: 16,000 tolerances on the PO4 of
#   a deep layer with irrigrate = 5, against 33 reduced (below 1e-6 the
#   error stays, and the gain shrinks to 0.12 s). A banded solver in
#   layer-interleaved order cannot hold the layers' dependence on the box.
kJacobians <- c("exact", "generic", "probed", "reduced")

# The default pattern of a steady state (kind "steady") or a run ("run").
default_jacobian <- function(variant, parameters, kind = "steady") {
  remote <- parameters$oduremoterate > 0
  if (kind == "run" && variant$box && !remote) {
    "reduced"
  } else if (!variant$microalgae || remote) {
    "exact"
  } else if (variant$box) {
    "probed"
  } else {
    "generic"
  }
}

# Settings of each solver. Both steady-state solvers are judged by the same
# criterion, max |f| / (atol + rtol |y|) <= 1, with their atol and rtol.
solver_settings <- function(kind) {
  switch(kind,
    newton = list(solver = "newton", atol = 1e-8, rtol = 1e-7, maxiter = 100,
                  positive = TRUE, krylov = 20, forcing = 1e-4,
                  pseudo_step = 1e-3, spinup = 3650),
    stodes = list(solver = "stodes", method = "stodes", positive = TRUE,
                  maxiter = 100, rtol = 1e-7, atol = 1e-8, ctol = 1e-8,
                  spinup = 3650),
    run = list(rtol = 1e-6, atol = 1e-6, maxsteps = 50000, hmax = Inf)
  )
}

# The solver arguments that set the Jacobian pattern of `variant`: jactype
# for steady.1D (kind "steady"), sparsetype for lsodes (kind "run"; "generic"
# runs go through ode.1D, which takes nspec and dimens).
jacobian_settings <- function(kind, variant, parameters, jacobian) {
  neq <- variant$neq
  key <- paste(kind, variant$func, jacobian, parameters$oduremoterate > 0)
  # lsodes needs room for the factors, whose fill-in is structural: the
  # length a run reported is reused, with a margin, for later runs of the
  # same pattern (the first run of a session takes a generous guess).
  work <- function(nnz) {
    used <- work_cache[[key]]
    if (is.null(used)) as.integer(40 * nnz + 40 * neq) else used
  }
  if (jacobian %in% c("exact", "reduced")) {
    inz <- pattern_indices(variant, parameters$oduremoterate > 0,
                           reduced = jacobian == "reduced")
    nnz <- length(inz) - neq - 1L
    return(switch(kind,
      steady = list(jactype = "sparsejan", inz = inz,
                    lrw = as.integer(40 * nnz + 40 * neq)),
      run = list(sparsetype = "sparsejan", inz = inz, lrw = work(nnz),
                 work_key = key)))
  }
  # Room for the probed or generic pattern: the species of a layer, the
  # neighbours and a few non-local terms per state value.
  nnz <- as.integer(neq * (3 * variant$nspec + 6))
  switch(paste(kind, jacobian),
    "steady probed" = list(jactype = "sparse", nnz = nnz, lrw = work(nnz)),
    "steady generic" = list(lrw = work(nnz)),
    "run probed" = list(sparsetype = "sparseint", nnz = nnz,
                        lrw = as.integer(40 * nnz + 40 * neq)),
    "run generic" = list(method = "lsodes", nspec = variant$nspec,
                         dimens = variant$dimens, lrw = work(nnz),
                         work_key = key))
}

work_cache <- new.env(parent = emptyenv())

# Records the real work length a run of lsodes reported using (its istate
# element 8), with a quarter more as margin.
remember_work_length <- function(settings, used) {
  key <- settings$work_key
  if (!is.null(key) && is.finite(used) && used > 0 &&
      is.null(work_cache[[key]])) {
    work_cache[[key]] <- as.integer(ceiling(1.25 * used))
  }
}

# The package's settings with the user's arguments taking precedence.
merge_settings <- function(settings, user) {
  settings[names(user)] <- user
  settings
}

# The exact or reduced pattern of a variant as the column pointers ian (neq +
# 1 values) followed by the row indices jan, column by column.
pattern_cache <- new.env(parent = emptyenv())

pattern_indices <- function(variant, remote, reduced = FALSE) {
  key <- paste(variant$func, remote, reduced)
  if (is.null(pattern_cache[[key]])) {
    pattern <- jacobian_pattern(variant, remote, light = !reduced,
                                box_totals = !reduced)
    ian <- c(1L, 1L + cumsum(tabulate(pattern[, "col"], variant$neq)))
    pattern_cache[[key]] <- c(as.integer(ian), pattern[, "row"])
  }
  pattern_cache[[key]]
}

# A check of an input object is a function of the object alone: the last
# object that passed each check is remembered, so that an ensemble or a fit
# handing the same object to every run has it checked once.
passed_cache <- new.env(parent = emptyenv())

passed_before <- function(kind, object) {
  identical(passed_cache[[kind]], object)
}

remember_passed <- function(kind, object) {
  passed_cache[[kind]] <- object
  invisible(object)
}

# Default objects (parameters, forcings) built once per session.
default_cache <- new.env(parent = emptyenv())

session_default <- function(kind, build) {
  if (is.null(default_cache[[kind]])) default_cache[[kind]] <- build()
  default_cache[[kind]]
}
