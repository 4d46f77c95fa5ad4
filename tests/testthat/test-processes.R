# The table of processes against the compiled model: what each rate reads,
# whether the rate factor scales it, and what the derived outputs count as
# removed. Its completeness (every coupling the model has is listed, every
# element leaving the column is counted) is checked by the Jacobian pattern
# and budget tests.

process_rows <- function(microalgae) {
  table <- DUVRIN:::variant_processes(microalgae)
  split(table, seq_len(nrow(table)))
}

# Same-layer couplings between different species that the compiled model
# shows in layers 1 to 3 of state y, as "derivative input".
probed_couplings <- function(variant, p, forcing_now, y) {
  base <- DUVRIN:::evaluate_model(variant, p, forcing_now, y, 0)$derivative
  found <- character(0)
  for (r in variant$species) {
    for (i in 1:3) {
      j <- DUVRIN:::state_positions(variant, r)$layers[i]
      yj <- y
      yj[j] <- yj[j] + 1e-4 * max(abs(yj[j]), 1)
      d <- DUVRIN:::evaluate_model(variant, p, forcing_now, yj, 0)$derivative
      for (s in setdiff(variant$species, r)) {
        at <- DUVRIN:::state_positions(variant, s)$layers[i]
        if (d[at] != base[at]) found <- c(found, paste(s, r))
      }
    }
  }
  unique(found)
}

test_that("every state a process reads moves the derivatives it changes", {
  p <- probe_parameters()
  f <- duvrin_forcings(lightsurf = 300)
  for (microalgae in c(FALSE, TRUE)) {
    variant <- DUVRIN:::model_variant(microalgae, "prescribed", "test")
    y <- probe_state(variant, p, f)
    # Production takes the smallest of its limitations, dead cells go to
    # detritus by the scarcer of their C and N: each shows in a state where
    # it is the scarcest.
    scaled <- function(species, factor) {
      at <- DUVRIN:::state_positions(variant, species)$layers
      y[at] <- y[at] * factor
      y
    }
    states <- list(y, scaled(c("no3", "nh3"), 1e-6), scaled("po4", 1e-6),
                   scaled("dic", 1e-6))
    if (microalgae) states <- c(states, list(scaled("mpbn", 10)))
    seen <- unique(unlist(lapply(states, probed_couplings, variant = variant,
                                 p = p, forcing_now = f$constant)))
    inputs <- DUVRIN:::reaction_inputs(microalgae)$inputs
    listed <- unlist(lapply(names(inputs), function(s) {
      others <- setdiff(inputs[[s]], s)
      if (length(others) > 0) paste(s, others)
    }))
    expect_identical(setdiff(listed, seen), character(0),
                     label = variant$func)
  }
})

test_that("the rate factor scales the rates the table says it scales", {
  p <- probe_parameters()
  for (microalgae in c(FALSE, TRUE)) {
    variant <- DUVRIN:::model_variant(microalgae, "prescribed", "test")
    at <- function(factor) {
      f <- duvrin_forcings(lightsurf = 300, ratefactor = factor)
      y <- probe_state(variant, p, f)
      DUVRIN:::evaluate_model(variant, p, f$constant, y, 0)$outputs
    }
    once <- at(1)
    twice <- at(2)
    for (row in process_rows(microalgae)) {
      if (row$rate == "") next
      rate <- names(once) == row$rate
      label <- paste(variant$func, row$name)
      expect_true(any(once[rate] != 0), label = label)
      expected <- if (row$ratefactor) 2 * once[rate] else once[rate]
      expect_identical(twice[rate], expected, label = label)
    }
  }
})

test_that("the nitrogen the table removes is what nremovaleff counts", {
  st <- default_steady()
  total <- function(name) st$outputs[[name]]
  removed <- DUVRIN:::reaction_removal("N", FALSE, st$parameters, total)
  expect_gt(removed, 0)
  # The model weighs denitrification with 0.8 in single precision.
  expect_equal(removed / total("nprodtot"), total("nremovaleff"),
               tolerance = 1e-7)
})
