# The Jacobian pattern derived from the model's structure against the
# compiled model itself: perturbing one state value at a time through
# DLLfunc, every derivative that changes in any bit must be in the pattern.
# A structurally independent derivative keeps its bits exactly, so the check
# needs no tolerance. To keep the cost to a few seconds, the probed columns
# are every box value, layers 1, 2, 50 and 100 of every species, and a fixed
# sample of the other layers.

probe_columns <- function(variant) {
  set.seed(11)
  layers <- c(1, 2, 50, 100,
              sample(setdiff(seq_len(100), c(1, 2, 50, 100)), 4))
  cols <- unlist(lapply(variant$species, function(s) {
    at <- DUVRIN:::state_positions(variant, s)
    c(at$box, at$layers[layers])
  }))
  sort(unique(cols))
}

# Non-zeros of the probed columns of the numerical Jacobian, as "row col".
probed_nonzeros <- function(variant, p, f, y, cols) {
  forcing_now <- f$constant
  base <- DUVRIN:::evaluate_model(variant, p, forcing_now, y, 0)$derivative
  found <- lapply(cols, function(j) {
    yj <- y
    yj[j] <- yj[j] + 1e-4 * max(abs(yj[j]), 1)
    d <- DUVRIN:::evaluate_model(variant, p, forcing_now, yj, 0)$derivative
    rows <- which(d != base)
    if (length(rows) == 0) character(0) else paste(rows, j)
  })
  unlist(found)
}

test_that("every non-zero of the probed Jacobian is in the pattern", {
  cases <- expand.grid(microalgae = c(FALSE, TRUE),
                       bottom_water = c("prescribed", "dynamic"),
                       remote = c(FALSE, TRUE), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    p <- probe_parameters(oduremoterate = if (case$remote) 0.5 else 0)
    f <- duvrin_forcings(lightsurf = 300, irrigrate = 2)
    variant <- DUVRIN:::model_variant(case$microalgae, case$bottom_water,
                                      "test")
    pattern <- DUVRIN:::duvrin_jacobian_pattern(case$microalgae,
                                                case$bottom_water, p)
    y <- probe_state(variant, p, f)
    cols <- probe_columns(variant)
    nonzeros <- probed_nonzeros(variant, p, f, y, cols)
    inpattern <- paste(pattern[, "row"], pattern[, "col"])
    missing <- setdiff(nonzeros, inpattern)
    label <- paste(variant$func, if (case$remote) "with remote oxidation")
    expect_identical(missing, character(0), label = label)
    # The pattern is not a dense block in disguise: in the probed columns
    # the numerical non-zeros are most of what it lists. Chlorophyll columns
    # are left out: the light it attenuates vanishes below the first
    # centimetres, and with it the change in every deeper rate.
    chl <- if (variant$microalgae) {
      DUVRIN:::state_positions(variant, "chl")$layers
    } else {
      integer(0)
    }
    kept <- setdiff(cols, chl)
    listed <- inpattern[pattern[, "col"] %in% kept]
    seen <- nonzeros[as.integer(sub(".* ", "", nonzeros)) %in% kept]
    expect_gt(length(seen) / length(listed), 0.5, label = label)
  }
})

test_that("the pattern couples what the model couples, and no more", {
  v <- DUVRIN:::model_variant(TRUE, "dynamic", "test")
  pos <- function(s, i) {
    at <- DUVRIN:::state_positions(v, s)
    if (i == 0) at$box else at$layers[i]
  }
  pattern <- DUVRIN:::duvrin_jacobian_pattern(TRUE, "dynamic",
                                              duvrin_parameters())
  has <- function(row, col) any(pattern[, 1] == row & pattern[, 2] == col)
  # Light: the PSII of layer 60 sees the chlorophyll of layer 1, not of
  # layer 61.
  expect_true(has(pos("psiiin", 60), pos("chl", 1)))
  expect_false(has(pos("psiiin", 60), pos("chl", 61)))
  # Irrigation: every O2 layer and the O2 box see each other.
  expect_true(has(pos("o2", 90), pos("o2", 0)))
  expect_true(has(pos("o2", 0), pos("o2", 90)))
  # Solids settle into layer 1 only; no transport between species.
  expect_true(has(pos("fdet", 1), pos("fdet", 0)))
  expect_false(has(pos("fdet", 2), pos("fdet", 0)))
  expect_false(has(pos("o2", 5), pos("no3", 6)))
  # Without remote oxidation O2 of layer 50 does not see O2 of layer 1.
  expect_false(has(pos("o2", 50), pos("o2", 1)))
  with_remote <- DUVRIN:::duvrin_jacobian_pattern(
    TRUE, "dynamic", duvrin_parameters(oduremoterate = 0.5))
  expect_true(any(with_remote[, 1] == pos("o2", 50) &
                    with_remote[, 2] == pos("odu", 80)))
})

test_that("the solvers receive the structural pattern, column by column", {
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      for (rate in c(0, 0.5)) {
        p <- duvrin_parameters(oduremoterate = rate)
        v <- DUVRIN:::model_variant(microalgae, bottom_water, "test")
        inz <- DUVRIN:::pattern_indices(v, rate > 0)
        ian <- inz[seq_len(v$neq + 1)]
        jan <- inz[-seq_len(v$neq + 1)]
        decoded <- cbind(row = jan,
                         col = rep(seq_len(v$neq), times = diff(ian)))
        expect_identical(decoded, duvrin_jacobian_pattern(microalgae,
                                                          bottom_water, p),
                         label = paste(v$func, rate))
      }
    }
  }
})

test_that("runs take the solver and pattern of their variant by default", {
  nonzero <- function(run) run$diagnostics[[1]]$nonzero
  listed <- function(v, rate, reduced) {
    length(DUVRIN:::pattern_indices(v, rate > 0, reduced)) - v$neq - 1L
  }
  cases <- expand.grid(microalgae = c(FALSE, TRUE),
                       bottom_water = c("prescribed", "dynamic"),
                       rate = c(0, 0.5), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    p <- duvrin_parameters(oduremoterate = case$rate)
    v <- DUVRIN:::model_variant(case$microalgae, case$bottom_water, "test")
    run <- function(...) {
      duvrin_run(c(0, 1), p, microalgae = case$microalgae,
                 bottom_water = case$bottom_water, ...)
    }
    label <- paste(v$func, "oduremoterate", case$rate)
    by_default <- run()
    if (case$rate > 0) {
      expect_identical(by_default$solver$name, "lsodes", label = label)
      expect_identical(nonzero(by_default), listed(v, case$rate, FALSE),
                       label = label)
      next
    }
    # The package's solver: the local pattern, each box value depending on
    # the surface layer only.
    expect_identical(by_default$solver$name, "bdf", label = label)
    expect_identical(nonzero(by_default),
                     nrow(DUVRIN:::jacobian_pattern(v, light = FALSE,
                                                    box_totals = FALSE)),
                     label = label)
    lsodes <- run(solver = "lsodes")
    if (v$box) {
      expect_identical(nonzero(lsodes), listed(v, 0, TRUE), label = label)
    } else if (v$microalgae) {
      # The 1-D pattern of ode.1D: the species of a layer, all pairs.
      expect_identical(nonzero(lsodes), nonzero(run(jacobian = "generic")),
                       label = label)
    } else {
      expect_identical(nonzero(lsodes), listed(v, 0, FALSE), label = label)
    }
  }
})

test_that("the reduced pattern leaves out the light from above and the box's sums", {
  v <- DUVRIN:::model_variant(TRUE, "dynamic", "test")
  key <- function(p) paste(p[, "row"], p[, "col"])
  exact <- DUVRIN:::jacobian_pattern(v)
  reduced <- DUVRIN:::jacobian_pattern(v, light = FALSE, box_totals = FALSE)
  expect_length(setdiff(key(reduced), key(exact)), 0)
  # Species and layer (0 = the box) of every element left out.
  dropped <- exact[!key(exact) %in% key(reduced), , drop = FALSE]
  species <- function(i) v$species[(i - 1L) %/% v$dimens + 1L]
  layer <- function(i) (i - 1L) %% v$dimens
  rows <- dropped[, "row"]
  cols <- dropped[, "col"]
  light <- species(cols) == "chl" & layer(cols) < layer(rows) &
    layer(cols) > 0
  sums <- layer(rows) == 0 & layer(cols) > 1 & species(rows) == species(cols)
  expect_true(all(xor(light, sums)))
  # All nine light-driven species lose layers 1 to 99 from layer 100, except
  # the chlorophyll's own layer 99, its neighbour in transport; the seven box
  # solutes lose layers 2 to 100.
  expect_identical(sum(light & layer(rows) == 100), 9L * 99L - 1L)
  expect_identical(sum(sums), 7L * 99L)
  # Every layer of a solute still sees its box, the box its surface layer.
  o2 <- DUVRIN:::state_positions(v, "o2")
  has <- function(r, c) any(reduced[, "row"] == r & reduced[, "col"] == c)
  expect_true(all(vapply(o2$layers, has, TRUE, c = o2$box)))
  expect_true(has(o2$box, o2$layers[1]))
})

# Hard cases for the Newton iteration: fast local and remote reoxidation,
# strong irrigation, an organic-rich site. Wherever the generic 1-D pattern
# reaches the steady state, the exact one must reach the same one.
test_that("the exact pattern converges wherever the generic one does", {
  cases <- list(
    list(parameters = duvrin_parameters(oduoxrate = 1e6, nitri1rate = 1e4),
         forcings = duvrin_forcings()),
    list(parameters = duvrin_parameters(oduremoterate = 2),
         forcings = duvrin_forcings()),
    list(parameters = duvrin_parameters(),
         forcings = duvrin_forcings(irrigrate = 5, cflux = 5000)),
    list(parameters = duvrin_parameters(),
         forcings = duvrin_forcings(o2bw = 20, lightsurf = 300))
  )
  for (k in seq_along(cases)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      solve <- function(jacobian) {
        duvrin_steady(cases[[k]]$parameters, cases[[k]]$forcings,
                      bottom_water = bottom_water, jacobian = jacobian,
                      check = FALSE)
      }
      generic <- solve("generic")
      exact <- solve("exact")
      label <- paste("case", k, bottom_water)
      if (generic$converged) {
        expect_true(exact$converged, label = label)
        expect_lt(max(abs(exact$y - generic$y) / (abs(generic$y) + 1e-3)),
                  1e-6, label = label)
      }
    }
  }
})

test_that("with microalgae the exact pattern converges where the generic one does", {
  # Weak irrigation: with the default irrigation neither pattern reaches the
  # dark microalgal steady state from this start without a spin-up.
  weak <- duvrin_forcings(irrigrate = 0.02)
  spunup <- duvrin_run(c(0, 3650), forcings = weak, microalgae = TRUE)
  solve <- function(jacobian) {
    duvrin_steady(forcings = weak, microalgae = TRUE, y0 = spunup,
                  jacobian = jacobian, spinup = 0)
  }
  generic <- solve("generic")
  exact <- solve("exact")
  expect_true(generic$converged && exact$converged)
  expect_lt(max(abs(exact$y - generic$y) / (abs(generic$y) + 1e-3)), 1e-6)
})
