# What threaded steady states count as converged is what duvrin_steady()
# counts: the Newton update within tolerance as well as the derivatives, and
# the inventories settled, checked in groups of runs by the replaced
# parameters that the element budgets read (every parameter found unread
# must leave the budgets' bits unchanged, in every variant).

test_that("a stalled iteration whose update is too large is no steady state", {
  # A deep-sea cell of the 1-degree world from the steady state of a
  # shallower cell: on its way the derivatives meet the criterion while the
  # Newton update from the state is still above its tolerance (phosphorus
  # at depth). The iteration limit is set where that happens: the first at
  # which the sequential solve ends so.
  cell <- readRDS(test_path("fixtures", "stalled-deep-sea-cell.rds"))
  site <- duvrin_site("deep_sea")
  runs <- as.data.frame(cell$inputs)
  solve <- function(maxiter, threads) {
    duvrin_ensemble(runs, parameters = site$parameters,
                    forcings = site$forcings, y0 = cell$y0,
                    outputs = "o2flux", spinup = 0, threads = threads,
                    progress = FALSE, maxiter = maxiter)
  }
  for (maxiter in 10:60) {
    sequential <- solve(maxiter, 0)
    if (grepl("Newton update from the state", sequential$message)) break
  }
  expect_identical(sequential$status, "not converged")
  expect_match(sequential$message, "Newton update from the state")
  expect_identical(solve(maxiter, 2), sequential)
})

test_that("the budgets read no parameter outside the ones found", {
  cases <- list(list(microalgae = FALSE, bottom_water = "prescribed"),
                list(microalgae = FALSE, bottom_water = "dynamic"),
                list(microalgae = TRUE, bottom_water = "prescribed"))
  for (case in cases) {
    st <- do.call(duvrin_steady, case)
    variant <- st$variant
    y <- matrix(st$y, nrow = 1, dimnames = list(NULL, names(st$y)))
    derivative <- matrix(st$derivative, nrow = 1,
                         dimnames = list(NULL, names(st$y)))
    scalars <- DUVRIN:::steady_scalars(st, DUVRIN:::scalar_output_names(
      variant))
    forcings <- DUVRIN:::forcing_table_at(st$forcings, st$time)
    read <- DUVRIN:::budget_parameter_reads(variant, st$parameters, forcings,
                                            y, derivative, scalars)
    expect_true(all(c("fdetnc", "nh3adsorp", "porosity") %in% read))
    expect_false(any(grepl("^diff", read)))
    unread <- st$parameters
    for (name in setdiff(names(unread), read)) unread[[name]] <- NA_real_
    expect_identical(
      DUVRIN:::element_budgets(variant, unread, forcings, y, derivative,
                               scalars),
      DUVRIN:::element_budgets(variant, st$parameters, forcings, y,
                               derivative, scalars),
      label = DUVRIN:::variant_label(variant))
  }
})
