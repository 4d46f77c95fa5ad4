# Literature ranges of coastal muddy sediments: O2 penetration 1-10 mm and O2
# uptake 5-30 mmol m-2 d-1 (Glud 2008); a respiratory quotient near 1, DIC
# released per O2 taken up or ODU released; NH4 and PO4 release. The site's
# own observations are checked in test-sites.R.
test_that("the default site has a steady state in the literature ranges", {
  st <- default_steady()
  expect_true(st$converged)
  expect_lt(max(abs(st$derivative)), 1e-4)
  numbers <- DUVRIN:::summary_numbers(st)
  expect_gte(numbers[["o2_penetration_cm"]], 0.1)
  expect_lte(numbers[["o2_penetration_cm"]], 1)
  expect_gte(numbers[["o2flux"]], 500)
  expect_lte(numbers[["o2flux"]], 3000)
  expect_lt(numbers[["dicflux"]], 0)
  quotient <- -numbers[["dicflux"]] /
    (numbers[["o2flux"]] - numbers[["oduflux"]])
  expect_gte(quotient, 0.7)
  expect_lte(quotient, 1.5)
  expect_lt(numbers[["nh3flux"]], 0)
  expect_lt(numbers[["po4flux"]], 0)
  expect_equal(numbers[["fracoxic"]] + numbers[["fracdenit"]] +
                 numbers[["fracanoxic"]], 1)
  expect_true(all(st$y >= 0))
})

test_that("every variant reaches the same sediment steady state", {
  st <- default_steady()
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      if (!microalgae && bottom_water == "prescribed") next
      # In the dark the microalgal chlorophyll of nearly empty layers makes
      # the Newton iteration oscillate; from the base steady state, with its
      # spin-up, the solver reaches it.
      other <- duvrin_steady(microalgae = microalgae,
                             bottom_water = bottom_water, y0 = st,
                             maxiter = 300)
      expect_true(other$converged)
      expect_lt(max(abs(other$derivative)), 1e-4)
      expect_equal(duvrin_scalars(other)$o2flux, duvrin_scalars(st)$o2flux,
                   tolerance = 0.01)
      if (bottom_water == "dynamic") {
        box_o2 <- duvrin_scalars(other)$o2_box
        expect_equal(box_o2, 250 - other$outputs[["o2flux"]] / (500 * 1),
                     tolerance = 1e-8)
      }
    }
  }
})

test_that("the Newton solver and stodes agree on every variant", {
  # stodes starts one per cent off the Newton solution, except with dynamic
  # microalgae, where it needs its spin-up from the default state (and,
  # with the box, too long a one for a test: it starts from the solution).
  cases <- list(
    list(microalgae = FALSE, bottom_water = "prescribed", start = "off"),
    list(microalgae = FALSE, bottom_water = "dynamic", start = "off"),
    # Rates at 15 degC and weak irrigation: at the default site the Newton
    # solver needs a spin-up from the default state in the dark, and stodes
    # does not reach the steady state.
    list(microalgae = TRUE, bottom_water = "prescribed", start = "default",
         forcings = duvrin_forcings(ratefactor = 1, irrigrate = 0.05)),
    list(microalgae = TRUE, bottom_water = "dynamic", start = "solution"),
    # stodes reaches the remote oxidation's steady state under weak
    # irrigation only.
    list(microalgae = FALSE, bottom_water = "prescribed", start = "off",
         parameters = duvrin_parameters(oduremoterate = 2),
         forcings = duvrin_forcings(irrigrate = 0.05)))
  for (case in cases) {
    label <- paste(case$microalgae, case$bottom_water, case$start,
                   !is.null(case$parameters))
    start <- case$start
    case$start <- NULL
    newton <- do.call(duvrin_steady, c(case, spinup = 0))
    expect_true(newton$converged, label = label)
    expect_identical(newton$spinup, 0, label = label)
    y0 <- switch(start, default = NULL, solution = newton, off = {
      y <- duvrin_state(microalgae = case$microalgae,
                        bottom_water = case$bottom_water, from = newton)
      y[] <- 1.01 * unclass(y)
      y
    })
    stodes <- do.call(duvrin_steady, c(case, list(solver = "stodes",
                                                  y0 = y0)))
    expect_true(stodes$converged, label = label)
    expect_equal(stodes$y, newton$y, tolerance = 1e-5, label = label)
    expect_equal(stodes$outputs[["o2flux"]], newton$outputs[["o2flux"]],
                 tolerance = 1e-7, label = label)
  }
})

test_that("converged means the stated criterion, reported as the precision", {
  for (settings in list(list(), list(atol = 1e-10, rtol = 1e-9))) {
    st <- do.call(duvrin_steady, settings)
    atol <- if (is.null(settings$atol)) 1e-8 else settings$atol
    rtol <- if (is.null(settings$rtol)) 1e-7 else settings$rtol
    criterion <- max(abs(st$derivative) / (atol + rtol * abs(st$y)))
    expect_identical(utils::tail(st$precision, 1), criterion)
    expect_lte(criterion, 1)
    expect_identical(st$iterations, length(st$precision) - 1L)
  }
  flagged <- duvrin_steady(maxiter = 1, spinup = 0, check = FALSE)
  criterion <- max(abs(flagged$derivative) / (1e-8 + 1e-7 * abs(flagged$y)))
  expect_false(flagged$converged)
  expect_identical(utils::tail(flagged$precision, 1), criterion)
  expect_error(duvrin_steady(maxiter = 1, spinup = 0),
               paste0("after 1 iterations the precision max|f| / ",
                      "(atol + rtol |y|) is ", format(criterion, digits = 3),
                      " (needed <= 1)"), fixed = TRUE)
})

test_that("a converged steady state is one: a tighter solve moves no state beyond its tolerance, and C, N and P close", {
  for (name in c("coastal_mud", "deep_sea")) {
    site <- duvrin_site(name)
    st <- duvrin_steady(site$parameters, site$forcings)
    expect_lte(st$update, 1, label = name)
    tight <- duvrin_steady(site$parameters, site$forcings, y0 = st,
                           atol = 1e-10, rtol = 1e-9, maxiter = 300,
                           spinup = 0)
    moved <- abs(tight$y - st$y) / (1e-8 + 1e-7 * abs(st$y))
    expect_lte(max(moved), 1, label = name)
    budget <- duvrin_budget(st)
    for (element in c("carbon", "nitrogen", "phosphorus")) {
      b <- budget[[element]]
      largest <- max(abs(unlist(b[c("deposition", "surface_exchange",
                                    "burial", "reaction_sinks")])))
      expect_lt(abs(b$change) / largest, 1e-3,
                label = paste(name, element))
    }
  }
})

test_that("derivatives within tolerance do not make a steady state while a slow pool is off", {
  # Ca-bound P of the deep sea dissolves at 1e-5 d-1: a deep layer a
  # thousandth off its steady value changes by less than the derivative
  # tolerance per day, but the Newton update from there is far larger than
  # the state's tolerance.
  site <- duvrin_site("deep_sea")
  st <- duvrin_steady(site$parameters, site$forcings)
  y0 <- duvrin_state(from = st)
  cap <- "cap[90]"
  y0[[cap]] <- y0[[cap]] * 1.001
  # Newton is given no iteration; stodes stops at once by its own test of
  # the derivatives, and its answer is judged by the same criterion.
  for (solver in c("newton", "stodes")) {
    off <- duvrin_steady(site$parameters, site$forcings, y0 = y0,
                         maxiter = if (solver == "newton") 0 else 100,
                         spinup = 0, check = FALSE, solver = solver)
    expect_false(off$converged, label = solver)
    expect_lte(utils::tail(off$precision, 1), 1, label = solver)
    expect_gt(off$update, 1, label = solver)
    expect_match(off$failure, paste0(
      "the derivatives meet the criterion .*, but the Newton update from ",
      "the state is .* times its tolerance .*largest at cap in layer"))
  }
  # From there the iteration goes on to the steady state.
  again <- duvrin_steady(site$parameters, site$forcings, y0 = y0, spinup = 0)
  expect_equal(again$y[[cap]], st$y[[cap]], tolerance = 1e-6)
})

test_that("a spin-up is counted in the result and shown by print", {
  flagged <- duvrin_steady(maxiter = 1, spinup = 30, check = FALSE)
  expect_false(flagged$converged)
  expect_identical(flagged$spinup, 30)
  expect_output(print(flagged), "NOT a steady state.*after a spin-up of 30 days")
  expect_error(duvrin_steady(maxiter = 1, spinup = 30),
               "(after a spin-up of 30 days)", fixed = TRUE)
  expect_identical(default_steady()$spinup, 0)
  expect_output(print(default_steady()),
                "converged in [0-9]+ iterations \\(precision")
})

test_that("shallow bottom-water boxes have their steady state", {
  for (height in c(1, 5)) {
    f <- duvrin_forcings(bwheight = height)
    st <- duvrin_steady(bottom_water = "dynamic", forcings = f)
    expect_true(st$converged, label = format(height))
    # In the steady box the exchange with the bottom water carries the
    # surface flux: (o2bw - box) * bwexchrate = o2flux / bwheight.
    box <- st$y[["o2[0]"]]
    expect_equal((250 - box) * st$parameters$bwexchrate,
                 st$outputs[["o2flux"]] / height, tolerance = 1e-6)
    expect_true(all(st$y >= 0))
  }
})

test_that("a failed steady state is an error or a flagged result", {
  expect_error(duvrin_steady(maxiter = 2, spinup = 0),
               "duvrin_steady: no steady state found.*after 2 iterations")
  flagged <- duvrin_steady(maxiter = 2, spinup = 0, check = FALSE)
  expect_false(flagged$converged)
  expect_output(print(flagged), "NOT a steady state")
  expect_error(duvrin_steady(bottom_water = "dynamic",
                             forcings = duvrin_forcings(bwheight = 0)),
               "needs a box height 'bwheight' > 0")
  expect_error(duvrin_steady(maxiters = 5),
               "unknown argument 'maxiters'; did you mean 'maxiter'")
  expect_error(duvrin_steady(solver = "newtn"), "'solver'")
})

test_that("with dynamic microalgae the default start needs no spin-up, in the dark and by daylight", {
  for (light in c(0, 300)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      st <- duvrin_steady(forcings = duvrin_forcings(lightsurf = light),
                          microalgae = TRUE, bottom_water = bottom_water,
                          spinup = 0)
      expect_true(st$converged, label = paste(light, bottom_water))
      expect_identical(st$spinup, 0)
    }
  }
})

test_that("where fresh Newton directions admit only short steps, the transient leads to the steady state", {
  # A site of the base ensemble's sweep at which the line search used to
  # creep along fresh directions until the iteration limit: the phosphate
  # adsorption capacity, a switch of the model, lies just beyond the steps.
  parameters <- duvrin_parameters(ksoxico2 = 1.582555, nh3adsorp = 1.848196)
  forcings <- duvrin_forcings(rfdet = 0.06934528, rsdet = 0.0008547146,
                              cflux = 1339.676, o2bw = 301.1164,
                              biotcoef = 0.02434267, irrigrate = 0.4738677)
  newton <- duvrin_steady(parameters, forcings, y0 = default_steady(),
                          spinup = 0)
  expect_true(newton$converged)
  expect_lt(newton$iterations, 100)
  y0 <- duvrin_state(from = newton)
  y0[] <- 1.01 * unclass(y0)
  stodes <- duvrin_steady(parameters, forcings, y0 = y0, solver = "stodes",
                          spinup = 0)
  expect_equal(stodes$y, newton$y, tolerance = 1e-5)
})

# The inputs of a case of the bench's sweep (bench/steady-sweep.R): a site's
# values of these parameters and forcings, each scaled.
sweep_case <- function(site_name, scale) {
  site <- duvrin_site(site_name)
  p <- site$parameters
  f <- site$forcings$constant
  for (name in names(scale)) {
    if (name %in% names(p)) {
      p[[name]] <- p[[name]] * scale[[name]]
    } else {
      f[[name]] <- f[[name]] * scale[[name]]
    }
  }
  list(parameters = p, forcings = do.call(duvrin_forcings, as.list(f)))
}

sweep_scale <- function(...) {
  stats::setNames(c(...), c("nh3adsorp", "oduoxrate", "fepformrate",
                            "padsmax", "cflux", "rfdet", "rsdet", "wsed",
                            "biotcoef", "irrigrate", "o2bw", "no3bw", "po4bw",
                            "lightsurf"))
}

test_that("microalgae that grow by orders of magnitude from the start reach their steady state without spin-up", {
  # A case at the intertidal flat whose microalgae grow about 700-fold from
  # the default start over some 100 days: pseudo time steps longer than the
  # growth's time scale turned against it until the iteration limit.
  x <- sweep_case("intertidal_flat",
                  sweep_scale(1.13, 1.12, 1.11, 0.74, 1.46, 0.87, 1.02,
                              0.97, 1.08, 1.46, 0.91, 1.26, 1.21, 0.91))
  for (bottom_water in c("prescribed", "dynamic")) {
    st <- duvrin_steady(x$parameters, x$forcings, microalgae = TRUE,
                        bottom_water = bottom_water, spinup = 0)
    expect_true(st$converged, label = bottom_water)
    tight <- duvrin_steady(x$parameters, x$forcings, y0 = st,
                           microalgae = TRUE, bottom_water = bottom_water,
                           atol = 1e-10, rtol = 1e-9, maxiter = 300,
                           spinup = 0)
    moved <- abs(tight$y - st$y) / (1e-8 + 1e-7 * abs(st$y))
    expect_lte(max(moved), 1, label = bottom_water)
  }
})

test_that("the base model's iteration neither stalls at the adsorption capacity nor cycles", {
  cases <- list(
    # Layers whose adsorbed P sits at padsmax were resolved one per
    # iteration: the steps crossed the switch to desorption.
    list(site = "continental_slope",
         scale = sweep_scale(0.7292, 0.6906, 1.258, 0.9843, 1.366, 1.072,
                             0.8005, 0.7618, 1.024, 0.5374, 1.388, 0.545,
                             1.351, 1.43)),
    # Kept-matrix steps, each lowering the residual as weighed at its start,
    # cycled between two states.
    list(site = "intertidal_flat",
         scale = sweep_scale(0.78, 0.58, 1.08, 1.33, 0.53, 1.34, 0.51, 1.43,
                             0.68, 0.76, 1.21, 1.05, 0.81, 1.34)))
  for (case in cases) {
    x <- sweep_case(case$site, case$scale)
    st <- duvrin_steady(x$parameters, x$forcings, spinup = 0)
    expect_true(st$converged, label = case$site)
    capacity <- x$parameters$padsmax
    expect_true(all(duvrin_profile(st, "pads") < capacity), label = case$site)
    stodes <- duvrin_steady(x$parameters, x$forcings, y0 = st,
                            solver = "stodes", spinup = 0)
    expect_equal(stodes$y, st$y, tolerance = 1e-6, label = case$site)
  }
})
