test_that("the grid's geometry is consistent", {
  g <- duvrin_grid(depth = 20, dx1 = 0.02)
  expect_equal(sum(g$dx), 20)
  expect_equal(g$dx[1], 0.02, tolerance = 0.01)
  expect_equal(g$depthmid, cumsum(g$dx) - g$dx / 2)
  expect_equal(g$dxint, c(g$dx[1] / 2, (head(g$dx, -1) + g$dx[-1]) / 2,
                          g$dx[100] / 2))
  expect_equal(g$depthint, c(0, cumsum(g$dx)))
  expect_true(all(lengths(g[c("dx", "depthmid", "porosity", "irrigprof",
                              "remoteprof")]) == 100))
  expect_true(all(lengths(g[c("dxint", "interfacearea", "porint",
                              "difffactor", "bioturbprof")]) == 101))
})

test_that("the profiles follow their formulas", {
  g <- duvrin_grid(porosity_surface = 0.9, porosity_deep = 0.7,
                   porosity_scale = 1, mixed_layer = 5, mixed_scale = 0.5,
                   irrigation_scale = 2, irrigation_depth = 4,
                   irrigation_fade = 0.5, remote_scale = 3)
  expect_equal(g$porint, 0.7 + 0.2 * exp(-g$depthint))
  expect_equal(g$porosity, 0.7 + 0.2 * exp(-g$depthmid))
  expect_equal(g$difffactor, 1 / (1 - log(g$porint^2)))
  expect_equal(g$irrigprof, exp(-g$depthmid / 2) /
                 (1 + exp((g$depthmid - 4) / 0.5)))
  expect_equal(g$remoteprof, exp(-g$depthmid / 3))
  expect_equal(g$bioturbprof[1], 1, tolerance = 1e-4)
  expect_lt(g$bioturbprof[101], 1e-6)
  expect_true(all(diff(g$bioturbprof) <= 1e-12))
  half <- g$depthint[which(g$bioturbprof < 0.5)[1]]
  expect_gt(half, 4.5)
  expect_lt(half, 5.5)
  expect_identical(duvrin_grid(tortuosity = FALSE)$difffactor, rep(1, 101))
})

test_that("bad grid arguments give an error that names them", {
  expect_error(duvrin_grid(porosity_surface = 1.2),
               "'porosity_surface' must lie in \\(0, 1\\); got 1.2")
  expect_error(duvrin_grid(depth = -1), "'depth' must be positive")
  expect_error(duvrin_grid(dx1 = 1), "'dx1' .* must be smaller than 'depth'")
  expect_error(duvrin_grid(mixed_layer = NA), "'mixed_layer' must be")
})
