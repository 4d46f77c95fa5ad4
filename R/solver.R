# The choice of solver and Jacobian, kept in one place. The model's Jacobian
# is sparse but not banded: besides the neighbouring layers, irrigation and
# the bottom-water box couple every layer to the surface, and the remote ODU
# oxidation couples every layer to the O2 of layer 1. A full numerical
# Jacobian (lsoda's default) costs about n + 1 derivative calls; the 1-D
# pattern that ode.1D and steady.1D assume misses the non-local terms. Both
# solvers therefore determine the sparsity pattern numerically
# ("sparseint" / jactype "sparse"). The structural pattern of
# duvrin_jacobian_pattern() can be passed instead (for runs: sparsetype =
# "sparseusr", inz = ...), but it is denser: in the microalgal variants the
# light couples every light-driven rate to the chlorophyll of all layers
# above, and the benchmarks in bench/ measured it several times slower.

solver_settings <- function(kind, variant) {
  nnz <- as.integer(variant$neq * (3 * variant$nspec + 6))
  switch(kind,
    steady = list(method = "stodes", jactype = "sparse", positive = TRUE,
                  nnz = nnz, lrw = as.integer(20 * nnz + 40 * variant$neq),
                  maxiter = 100, rtol = 1e-8, atol = 1e-8, ctol = 1e-8,
                  spinup = 3650),
    run = list(method = "lsodes", sparsetype = "sparseint", nnz = nnz,
               lrw = as.integer(20 * nnz + 40 * variant$neq),
               rtol = 1e-6, atol = 1e-6, maxsteps = 50000)
  )
}

# Solver settings with the user's arguments taking precedence.
merge_settings <- function(settings, user) {
  settings[names(user)] <- user
  settings
}
