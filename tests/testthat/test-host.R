# The compiled library as deSolve sees it: registered routines only, the
# lengths it hands over, the output-room check and whole runs.

test_that("exactly the seven by-address routines are registered", {
  routines <- getDLLRegisteredRoutines("DUVRIN")
  expect_length(routines$.C, 0)
  expect_length(routines$.Call, 0)
  expect_length(routines$.External, 0)
  fortran <- routines$.Fortran
  expect_identical(names(fortran), c("initbrundexp", "initforcp",
                                     "initzortanp", host_variants$func))
  expect_identical(vapply(fortran, function(r) r$numParameters, integer(1)),
                   setNames(c(1L, 1L, 1L, 6L, 6L, 6L, 6L), names(fortran)))
})

test_that("internal routines and storage are not found by name", {
  for (name in c("diff1d", "duvrinbiochem", "getoutp", "myparmsp")) {
    expect_false(is.loaded(name, PACKAGE = "DUVRIN"), label = name)
  }
  expect_true(is.loaded("brundexmodp", PACKAGE = "DUVRIN", type = "Fortran"))
})

test_that("each variant returns its derivatives and outputs, forcings last", {
  forcs <- host_forcings(cflux = 812.5, ratefactor = 1.25)
  for (i in seq_len(nrow(host_variants))) {
    v <- host_variants[i, ]
    res <- host_call(v, forcs = forcs)
    expect_length(res$dy, v$neq)
    expect_length(res$var, v$nout)
    expect_true(all(is.finite(res$dy)), label = v$func)
    # The forcings are copied behind the base outputs.
    behind <- DUVRIN:::layout_length(DUVRIN:::layout_table("outputs")) +
      seq_along(forcs)
    expect_equal(unname(res$var[behind]), unname(forcs), tolerance = 0)
  }
})

test_that("too little output room is an R error, and the next call works", {
  for (i in seq_len(nrow(host_variants))) {
    v <- host_variants[i, ]
    reference <- host_call(v)
    expect_error(host_call(v, nout = v$nout - 1), "^nout not large enough$")
    again <- host_call(v)
    expect_identical(again$dy, reference$dy)
    expect_identical(again$var, reference$var)
  }
})
