# Ensembles: the same bits from one process and from a cluster of workers,
# failed runs reported in place, and a checkpointed ensemble that resumes
# where it stopped.

# Four steady states: two ordinary runs, one whose forcing the checks reject
# and one whose ODU oxidation is so fast that the Newton solver fails (the
# spin-up towards it is switched off to keep the failure quick).
ensemble_cases <- data.frame(
  scenario = c("low", "rejected", "impossible", "high"),
  rfdet = c(0.03, 0.05, 0.05, 0.08),
  pfast = c(0.8, 1.5, 0.8, 0.8),
  oduoxrate = c(100, 100, 1e12, 100),
  porosity_surface = c(0.9, 0.9, 0.9, 0.85),
  stringsAsFactors = FALSE
)

ensemble_of <- function(runs, ..., progress = FALSE) {
  duvrin_ensemble(runs, outputs = c("o2flux", "dicflux"), profiles = "o2",
                  extract = function(x) c(o2pen = duvrin_penetration(x)),
                  y0 = default_steady(), spinup = 0, progress = progress,
                  ...)
}

test_that("an ensemble reports failed runs in place and solves the others", {
  ens <- ensemble_of(ensemble_cases)
  expect_identical(ens$run, 1:4)
  expect_identical(ens$scenario, ensemble_cases$scenario)
  expect_identical(ens$status[c(1, 2, 4)], c("ok", "error", "ok"))
  expect_match(ens$message[2], "pfast.*must lie in \\[0, 1\\]; got 1.5")
  # The Newton solver either stops on a zero pivot, which it prints (and the
  # print reaches the message), or ends without a steady state.
  expect_true(ens$status[3] %in% c("error", "not converged"))
  expect_match(ens$message[3], paste0("solver output: sparse solver: zero ",
                                      "pivot|^no steady state: precision"))
  expect_true(all(is.na(ens$message[c(1, 4)])))
  expect_true(all(is.na(ens[2:3, c("o2flux", "o2[1]", "o2pen")])))

  # A successful row holds the bits of the same steady state solved alone.
  grid <- duvrin_grid(porosity_surface = 0.85)
  alone <- duvrin_steady(duvrin_parameters(oduoxrate = 100, grid = grid),
                         duvrin_forcings(rfdet = 0.08, pfast = 0.8),
                         y0 = default_steady(), spinup = 0, check = FALSE)
  scalars <- duvrin_scalars(alone)
  expect_identical(ens$o2flux[4], scalars$o2flux)
  expect_identical(ens$dicflux[4], scalars$dicflux)
  expect_identical(unname(unlist(ens[4, paste0("o2[", 1:100, "]")])),
                   as.numeric(duvrin_profile(alone, "o2")[, 1]))
  expect_identical(ens$o2pen[4], duvrin_penetration(alone))
  expect_identical(ens$iterations[4], as.numeric(alone$iterations))
  # A steady state not reached within the iterations allowed.
  short <- duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2flux",
                           maxiter = 3, spinup = 0, progress = FALSE)
  expect_identical(short$status, "not converged")
  expect_identical(short$iterations, 3)
  expect_match(short$message, "^no steady state: precision .* after 3 iter")
  expect_true(is.na(short$o2flux))
})

test_that("two workers give the bits of the sequential ensemble", {
  sequential <- ensemble_of(ensemble_cases)
  expect_identical(ensemble_of(ensemble_cases, cl = 2), sequential)
  # A fork cluster of the user's; chunks of two runs go to one worker, and
  # the order stays the table's.
  skip_on_os("windows")
  cl <- parallel::makeForkCluster(2)
  on.exit(parallel::stopCluster(cl))
  expect_identical(ensemble_of(ensemble_cases, cl = cl, chunk_size = 2,
                               batch_size = 4), sequential)
})

test_that("a checkpointed ensemble resumes with the runs not yet finished", {
  runs <- data.frame(rfdet = c(0.03, 0.04, 0.05, 0.06, 0.07))
  directory <- file.path(tempfile("ensemble-"), "checkpoint")
  on.exit(unlink(dirname(directory), recursive = TRUE))
  solved <- integer(0)
  interrupt_after_two <- function(state) {
    solved <<- c(solved, state$runs)
    if (state$done >= 2) stop("interrupted")
  }
  expect_error(ensemble_of(runs, checkpoint = directory, batch_size = 2,
                           progress = interrupt_after_two), "interrupted")
  expect_identical(solved, 1:2)

  solved <- integer(0)
  count <- function(state) solved <<- c(solved, state$runs)
  resumed <- ensemble_of(runs, checkpoint = directory, batch_size = 2,
                         progress = count)
  expect_identical(solved, 3:5)
  expect_identical(resumed, ensemble_of(runs))

  solved <- integer(0)
  expect_identical(ensemble_of(runs, checkpoint = directory, progress = count),
                   resumed)
  expect_identical(solved, integer(0))

  expect_error(ensemble_of(runs[1:3, , drop = FALSE], checkpoint = directory),
               "holds the results of another ensemble")
})

test_that("columns of the table that are not inputs are refused at once", {
  expect_error(duvrin_ensemble(data.frame(porosity = 0.8)),
               "'porosity' of 'runs' is a profile")
  expect_error(duvrin_ensemble(data.frame(rfdett = 0.05)),
               "'rfdett' of 'runs' is neither")
  expect_error(duvrin_ensemble(data.frame(status = "x")),
               "must not have a column 'status'")
  expect_error(duvrin_ensemble(data.frame(rfdet = 0.05), outputs = "o2"),
               "no scalar output named 'o2'")
})
