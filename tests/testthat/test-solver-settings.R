# The compiled solvers take their settings by name: a missing, repeated or
# unknown name is refused with the name, whatever order R gives them in.

steady_call <- function(settings) {
  variant <- DUVRIN:::model_variant(FALSE, "prescribed", "test")
  DUVRIN:::newton_call(
    "duvrin_newton_steady", DUVRIN:::newton_workspace(variant),
    as.numeric(duvrin_state()), DUVRIN:::parameter_vector(duvrin_parameters()),
    as.numeric(duvrin_forcings()$constant), 0, settings)
}

test_that("the steady solver reads its settings by name, in any order", {
  variant <- DUVRIN:::model_variant(FALSE, "prescribed", "test")
  settings <- DUVRIN:::newton_settings(
    variant, duvrin_parameters(), DUVRIN:::steady_settings("newton", list(), "test"),
    duvrin_forcings()$constant)
  expect_identical(steady_call(rev(settings))$y, steady_call(settings)$y)
  cases <- list(
    missing = list(settings[-3], "'maxiter' missing"),
    repeated = list(c(settings, rtol = 1), "'rtol' given twice"),
    unknown = list(c(settings, tolerance = 1),
                   "unknown solver setting 'tolerance'"),
    unnamed = list(unname(settings), "must be named"))
  for (case in cases) {
    expect_error(steady_call(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("the run solver reads its settings by name", {
  settings <- DUVRIN:::bdf_settings_vector(DUVRIN:::bdf_settings(list()))
  expect_identical(names(settings)[1:2], c("rtol", "atol"))
  variant <- DUVRIN:::model_variant(FALSE, "prescribed", "test")
  run <- function(s) {
    DUVRIN:::newton_call(
      "duvrin_run_solve", DUVRIN:::run_workspace(variant),
      as.numeric(duvrin_state()), c(0, 1),
      DUVRIN:::parameter_vector(duvrin_parameters()), 0,
      matrix(as.numeric(duvrin_forcings()$constant), nrow = 1), s)
  }
  expect_identical(run(rev(settings))$y, run(settings)$y)
  expect_error(run(settings[names(settings) != "maxord"]), "'maxord' missing",
               fixed = TRUE)
})
