# The library stays usable after an error: after a call refused for too little
# output room, a run stopped by maxsteps and a steady-state search whose solver
# stopped, the next simulation in the same session gives the same bits as in a
# fresh R process.

reference_code <- '
  run <- duvrin_run(c(0, 0.5, 1), microalgae = TRUE, bottom_water = "dynamic",
                    forcings = duvrin_forcings(lightsurf = 300))
  base <- duvrin_run(c(0, 1), parameters = duvrin_parameters(
    oduremoterate = 0.5))
  list(run = writeBin(as.numeric(c(run$y, run$outputs)), raw()),
       base = writeBin(as.numeric(c(base$y, base$outputs)), raw()))
'

fresh_reference <- function() {
  dir <- tempfile("duvrin-recovery")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "reference.R")
  result <- file.path(dir, "reference.rds")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(DUVRIN)",
    sprintf("saveRDS(eval(parse(text = %s)), %s)",
            paste(deparse(reference_code), collapse = ""), deparse(result))),
    script)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(script)), stdout = FALSE,
                    stderr = FALSE)
  expect_equal(status, 0)
  readRDS(result)
}

test_that("after errors the next simulation gives a fresh session's bits", {
  zortan <- host_variants[host_variants$func == "zortanmodbw", ]
  expect_error(host_call(zortan, nout = zortan$nout - 1),
               "nout not large enough")
  expect_error(suppressWarnings(capture.output(
    duvrin_run(c(0, 10), maxsteps = 5))),
    "the solver failed")
  expect_error(suppressWarnings(capture.output(duvrin_steady(
    parameters = duvrin_parameters(oduoxrate = 1e15, nitri1rate = 1e15),
    spinup = 0, solver = "stodes"))), "the solver stopped")
  expect_error(duvrin_steady(
    parameters = duvrin_parameters(oduoxrate = 1e15, nitri1rate = 1e15),
    spinup = 0, maxiter = 5), "after 5 iterations")

  here <- eval(parse(text = reference_code))
  fresh <- fresh_reference()
  expect_identical(here$run, fresh$run)
  expect_identical(here$base, fresh$base)
})
