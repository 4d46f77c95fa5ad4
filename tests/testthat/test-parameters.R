test_that("the defaults hold every parameter of the layout with its length", {
  p <- duvrin_parameters()
  table <- layout_csv("parameters")
  expect_identical(names(p), table$name)
  expect_identical(unname(lengths(p)), as.integer(table$length))
  expect_length(DUVRIN:::parameter_vector(p), 1083)
  expect_true(all(is.finite(unlist(p))))
  expect_equal(p$nh3adsorp, 1.3)
  expect_equal(p$fdetnc, 16 / 106)
})

test_that("parameters are overridden by name and profiles come from the grid", {
  g <- duvrin_grid(porosity_surface = 0.8)
  p <- duvrin_parameters(nh3adsorp = 0.5, ksoxico2 = 2, grid = g)
  v <- DUVRIN:::parameter_vector(p)
  expect_equal(v[[14]], 0.5)
  expect_equal(v[[23]], 2)
  expect_identical(unname(v[481:580]), g$porosity)
  porosity <- seq(0.9, 0.7, length.out = 100)
  expect_identical(duvrin_parameters(porosity = porosity)$porosity, porosity)
})

test_that("bad parameters give an error that names them", {
  cases <- list(
    list(list(foo = 1), "unknown parameter 'foo'"),
    list(list(rfdet = 0.03), "'rfdet' is a forcing.*duvrin_forcings"),
    list(list(nh3adsorp = c(1, 2)), "'nh3adsorp' must have length 1; got 2"),
    list(list(ksoxico2 = NaN), "'ksoxico2' must be finite"),
    list(list(ksoxico2 = "3"), "'ksoxico2' must be numeric"),
    list(list(porosity = rep(0.8, 99)), "'porosity' must have length 100"),
    list(list(porosity = replace(rep(0.8, 100), 3, 1.2)),
         "'porosity' must lie in \\(0, 1\\); got 1.2 at layer 3"),
    list(list(dx = replace(rep(0.3, 100), 7, Inf)),
         "'dx' must be finite; got Inf at position 7"),
    list(list(bcupliquid = 7), "'bcupliquid' must be one of 0, 1, 2, 3, 4"),
    list(list(nh3adsorp = 1, nh3adsorp = 2), "given more than once")
  )
  for (case in cases) {
    expect_error(do.call(duvrin_parameters, case[[1]]), case[[2]])
  }
  expect_error(duvrin_parameters(grid = list()), "'grid' must be made by")
  expect_error(duvrin_steady(parameters = list()),
               "duvrin_steady: 'parameters' must be made by")
})
