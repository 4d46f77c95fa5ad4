# The model called from R through deSolve gives the same bits as the C++
# build: the C++ test build writes a fixed set of evaluations (inputs and
# results, every double as the hex digits of its bits) and R repeats them
# with DLLfunc. tools/run-tests points DUVRIN_REPRODUCIBILITY_FIXTURE at that
# file.

hex_doubles <- function(hex) {
  digits <- paste(hex, collapse = "")
  pairs <- substring(digits, seq(1, nchar(digits) - 1, 2),
                     seq(2, nchar(digits), 2))
  readBin(as.raw(strtoi(pairs, 16L)), "double", n = length(hex), size = 8,
          endian = "big")
}

double_hex <- function(x) {
  bytes <- writeBin(as.numeric(x), raw(), size = 8, endian = "big")
  hex <- sprintf("%02x", as.integer(bytes))
  vapply(seq_along(x), function(i) {
    paste(hex[(8 * i - 7):(8 * i)], collapse = "")
  }, "")
}

read_fixture <- function(path) {
  fields <- strsplit(readLines(path), " ", fixed = TRUE)
  starts <- which(vapply(fields, `[`, "", 1) == "case")
  lapply(starts, function(s) {
    values <- lapply(fields[s + 1:5], function(f) hex_doubles(f[-1]))
    names(values) <- vapply(fields[s + 1:5], `[`, "", 1)
    c(list(func = fields[[s]][2], initfunc = fields[[s]][3]), values)
  })
}

test_that("DLLfunc gives the C++ build's bits for every variant", {
  path <- Sys.getenv("DUVRIN_REPRODUCIBILITY_FIXTURE")
  if (!nzchar(path)) skip("DUVRIN_REPRODUCIBILITY_FIXTURE is not set")
  expect_true(file.exists(path), info = path)
  cases <- read_fixture(path)
  expect_equal(length(cases), 24)
  expect_setequal(unique(vapply(cases, `[[`, "", "func")),
                  c("brundexmodp", "brundexmodbw", "zortanmodp",
                    "zortanmodbw"))
  for (case in cases) {
    nout <- length(case$yout)
    result <- deSolve::DLLfunc(
      func = case$func, times = 0, y = case$y, parms = case$parms,
      dllname = "DUVRIN", initfunc = case$initfunc, nout = nout,
      outnames = paste0("out", seq_len(nout)),
      forcings = lapply(case$forcs, function(v) cbind(c(-1, 1), c(v, v))),
      initforc = "initforcp")
    label <- paste(case$func, "at the state", case$y[1])
    expect_identical(double_hex(result$dy), double_hex(case$ydot),
                     label = label)
    expect_identical(double_hex(result$var), double_hex(case$yout),
                     label = label)
  }
})
