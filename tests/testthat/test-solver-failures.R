# A solver that stops early or does not converge is reported as such: an error
# that says where it stopped, or a steady state flagged as not converged;
# never a partial result that looks complete.

stiff <- duvrin_parameters(oduoxrate = 1e15, nitri1rate = 1e15)

test_that("a run that stops early is an error giving the time reached", {
  # The package's solver names the reason, lsodes its return code.
  cases <- list(
    list(times = c(0, 10), args = list(maxsteps = 5),
         reason = "the step limit (maxsteps) was reached"),
    list(times = seq(0, 365, by = 73), args = list(maxsteps = 200,
                                                  segments = 3),
         reason = "the step limit (maxsteps) was reached"),
    list(times = c(0, 5), args = list(parameters = stiff, maxsteps = 100),
         reason = "the step limit (maxsteps) was reached"),
    list(times = c(0, 10), args = list(maxsteps = 5, solver = "lsodes"),
         reason = "return code -"),
    list(times = c(0, 5), args = list(parameters = stiff, maxsteps = 100,
                                      solver = "lsodes"),
         reason = "return code -")
  )
  for (case in cases) {
    result <- NULL
    message <- tryCatch({
      suppressWarnings(capture.output(
        result <- do.call(duvrin_run, c(list(case$times), case$args))))
      NA_character_
    }, error = conditionMessage)
    expect_null(result)
    expect_match(message, "^duvrin_run: the solver failed at time ")
    reached <- as.numeric(sub(".*failed at time ([^ ]+) of.*", "\\1",
                              message))
    expect_lt(reached, max(case$times))
    expect_match(message, paste0(" of ", format(max(case$times)), " "),
                 fixed = TRUE)
    expect_match(message, case$reason, fixed = TRUE)
  }
})

test_that("a run that reaches its last time is a success, whatever its ratio outputs", {
  # Without deposition nothing is mineralised: the shares of the pathways are
  # 0 / 0, as the model computes them.
  run <- duvrin_run(c(0, 10), forcings = duvrin_forcings(cflux = 0))
  expect_identical(run$times, c(0, 10))
  expect_true(all(is.finite(run$y)))
  expect_true(is.nan(run$outputs[2, "fracoxic"]))
})

test_that("a steady state that is not reached is an error, or flagged with check = FALSE", {
  cases <- list(
    list(args = list(maxiter = 1, spinup = 0), failure = "after 1 iterations"),
    list(args = list(parameters = stiff, spinup = 0),
         failure = "after 100 iterations"),
    list(args = list(parameters = stiff, spinup = 0, solver = "stodes"),
         failure = "the solver stopped"),
    list(args = list(bottom_water = "dynamic", maxiter = 1, spinup = 0),
         failure = "after 1 iterations"),
    list(args = list(bottom_water = "dynamic", maxiter = 1, spinup = 0,
                     solver = "stodes"),
         failure = "the solver stopped"),
    # Slow detritus that neither decays nor is buried has no steady state;
    # its huge values meet the scaled criterion of the derivatives all the
    # same, but not that of the state.
    list(args = list(forcings = duvrin_forcings(rsdet = 0, wsed = 0)),
         failure = paste0("the derivatives meet the criterion .*, but the ",
                          "Newton update from the state is .* times its ",
                          "tolerance .*, largest at sdet in layer"))
  )
  for (case in cases) {
    expect_error(suppressWarnings(capture.output(
      do.call(duvrin_steady, case$args))),
                 paste0("^duvrin_steady: no steady state found .*",
                        case$failure))
    capture.output(flagged <- suppressWarnings(
      do.call(duvrin_steady, c(case$args, check = FALSE))))
    expect_false(flagged$converged)
    expect_length(flagged$y, flagged$variant$neq)
    expect_output(print(flagged), "NOT a steady state")
  }
})
