# Ensembles with one initial state per run: each run the bits of the same
# run solved alone from its start, on threads and one after another; the
# list checked before any run is solved.

# Each run of `runs` solved by itself from its own element of `y0`.
alone_from_starts <- function(runs, y0, ...) {
  rows <- lapply(seq_len(nrow(runs)), function(k) {
    duvrin_ensemble(runs[k, , drop = FALSE], y0 = y0[[k]], ...,
                    threads = 0, progress = FALSE)
  })
  frame <- do.call(rbind, rows)
  frame$run <- rep(seq_len(nrow(runs)), each = nrow(rows[[1]]))
  rownames(frame) <- NULL
  frame
}

test_that("every run starts from its own y0, with the bits of the run alone", {
  st <- default_steady()
  runs <- data.frame(cflux = c(1500, 2000, 2500, 3000, 1800),
                     o2bw = c(200, 250, 250, 100, 150))
  # A result, the default, a vector, a state of another variant, and a
  # start shared by the neighbours 4 and 5.
  y0 <- list(st, NULL, st$y * 1.01,
             duvrin_state(microalgae = FALSE, bottom_water = "dynamic",
                          from = st),
             NULL)
  y0[[5]] <- y0[[4]]
  cases <- list(
    list(label = "steady states", y0 = y0, args = list()),
    list(label = "runs over 10 days", args = list(times = c(0, 5, 10)),
         y0 = y0))
  in_r <- integer(0)
  one <- DUVRIN:::ensemble_run_one
  local_mocked_bindings(ensemble_run_one = function(job, k) {
    in_r <<- c(in_r, k)
    one(job, k)
  })
  for (case in cases) {
    alone <- do.call(alone_from_starts, c(list(runs, case$y0,
                                               outputs = c("o2flux", "totmin")),
                                          case$args))
    in_r <- integer(0)
    for (n in c(0, 1, 3)) {
      together <- do.call(duvrin_ensemble, c(
        list(runs, y0 = case$y0, outputs = c("o2flux", "totmin"),
             threads = n, progress = FALSE), case$args))
      expect_identical(together, alone,
                       label = paste(case$label, "on", n, "threads"))
    }
    expect_true(all(alone$status == "ok"), label = case$label)
  }
  # On threads no run went through R (the sequential ensemble, threads = 0,
  # takes every run there).
  in_r <- integer(0)
  duvrin_ensemble(runs, y0 = y0, outputs = "o2flux", threads = 2,
                  progress = FALSE)
  expect_length(in_r, 0)

  # The first run is the steady state duvrin_steady() finds from st.
  first <- duvrin_steady(duvrin_parameters(),
                         duvrin_forcings(cflux = 1500, o2bw = 200), y0 = st)
  together <- duvrin_ensemble(runs, y0 = y0, outputs = "o2flux", threads = 2,
                              progress = FALSE)
  expect_identical(together$o2flux[1], duvrin_scalars(first)$o2flux)
})

test_that("microalgal steady states take the default start where y0 is NULL", {
  runs <- data.frame(cflux = c(1500, 2500), lightsurf = c(100, 300))
  y0 <- list(NULL, default_steady())
  alone <- alone_from_starts(runs, y0, microalgae = TRUE, outputs = "o2flux")
  together <- duvrin_ensemble(runs, y0 = y0, microalgae = TRUE,
                              outputs = "o2flux", threads = 2,
                              progress = FALSE)
  expect_identical(together, alone)
})

test_that("a list of starts is checked before any run is solved", {
  st <- default_steady()
  runs <- data.frame(cflux = c(1500, 2000, 2500))
  cases <- list(
    list(y0 = list(st, NULL),
         error = "one initial state per run \\(3\\); got 2"),
    list(y0 = list(st, NULL, st$y[-1]),
         error = "element 3 of 'y0': 'y0' must have length 1200"),
    list(y0 = list(st, -st$y, NULL),
         error = "element 2 of 'y0': 'y0' at fdet\\[1\\] must not be negative"),
    list(y0 = list("steady", NULL, NULL),
         error = "element 1 of 'y0': .*for every run"),
    list(y0 = list(NULL, list(1, 2), NULL),
         error = "element 2 of 'y0': a list is no initial state"))
  solved <- 0
  local_mocked_bindings(ensemble_run_one = function(job, k) {
    solved <<- solved + 1
    stop("no run may be solved")
  })
  for (case in cases) {
    expect_error(duvrin_ensemble(runs, y0 = case$y0, threads = 0,
                                 progress = FALSE),
                 case$error)
  }
  expect_identical(solved, 0)
})
