# The four variants through deSolve: the bottom-water box, the microalgal
# inputs, and runs of some days that finish and stay finite.

test_that("brundexmodbw: box derivatives follow the box equations", {
  v <- host_variants[2, ]
  y <- host_state(v)
  box <- 101 * (0:11) + 1
  y[box[12]] <- 1e6  # the adsorbed-P box value is never read
  f <- host_forcings(bwheight = 250)
  p <- host_parameters(bwexchrate = 0, detsettle = 0)
  res <- host_call(v, y = y, parms = p, forcs = f)
  dy <- unname(res$dy)
  out <- unname(res$var)
  expect_length(dy, 1212)
  h <- 250
  expect_identical(dy[box[1]], (out[15] - 0) / h)  # fast detritus
  expect_identical(dy[box[2]], (out[17] - 0) / h)  # slow detritus
  expect_identical(dy[box[3]], 0 - out[1] / h)     # O2
  expect_identical(dy[box[6]], 0 - out[7] / h)     # NH3, times 1 + nh3adsorp
  expect_identical(dy[box[12]], 0)

  flat <- host_call(v, y = y, parms = host_parameters(),
                    forcs = host_forcings(bwheight = 0))
  expect_identical(unname(flat$dy[box[c(1, 2, 10, 11)]]), c(0, 0, 0, 0))
  r <- host_parameters()[["bwexchrate"]]
  expect_identical(unname(flat$dy[box[3]]), unname((f[["o2bw"]] - y[box[3]]) * r))
})

test_that("microalgal inputs are reported behind the base outputs", {
  p <- host_parameters(mpbcflux = 2, fdetnc = 0.15)
  for (i in 3:4) {
    v <- host_variants[i, ]
    res <- host_call(v, parms = p)
    expect_length(res$dy, v$neq)
    base_nout <- host_variants$nout[1]
    expect_identical(unname(res$var[base_nout + c(1, 3, 5, 7)]),
                     c(2, 2 * 0.15, 2 * 0.15, 0))
  }
})

test_that("every variant runs three days with constant forcings", {
  forcs <- host_forcings(lightsurf = 300)
  for (i in seq_len(nrow(host_variants))) {
    v <- host_variants[i, ]
    out <- host_run(v, times = c(0, 1, 3), forcs = forcs)
    expect_equal(attr(out, "istate")[1], 2, label = v$func)  # 2: reached the end
    expect_equal(nrow(out), 3)
    expect_true(all(is.finite(out)), label = v$func)
  }
})
