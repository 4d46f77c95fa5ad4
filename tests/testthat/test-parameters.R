test_that("the defaults hold every parameter of the layout with its length", {
  p <- duvrin_parameters()
  table <- layout_csv("parameters")
  expect_identical(names(p), table$name)
  expect_identical(unname(lengths(p)), as.integer(table$length))
  expect_length(DUVRIN:::parameter_vector(p), sum(table$length))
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

test_that("the help tables and the grid's profile list agree with the layout tables, units and ranges included", {
  old <- options(useFancyQuotes = FALSE)
  on.exit(options(old))
  rd <- tools::Rd_db("DUVRIN")
  help_lines <- function(topic) {
    utils::capture.output(tools::Rd2txt(rd[[paste0(topic, ".Rd")]],
                                        options = list(width = 10000)))
  }
  for (area in c("parameters", "forcings")) {
    table <- layout_csv(area)
    rows <- help_lines(paste0("duvrin_", area))
    for (k in seq_len(nrow(table))) {
      row <- grep(paste0("'", table$name[k], "'( =|,) "), rows, value = TRUE)
      expect_length(row, 1)
      unit <- if (table$unit[k] == "-") "" else paste0(" ", table$unit[k], ",")
      expect_true(length(row) == 1 && grepl(unit, row, fixed = TRUE) &&
                    grepl(paste0("valid range ", table$range[k], ": "), row,
                          fixed = TRUE),
                  label = paste(area, table$name[k], "unit and range"))
    }
  }
  # duvrin_grid() describes each profile with its length and unit by hand.
  items <- help_lines("duvrin_grid")
  profiles <- layout_csv("parameters")
  profiles <- profiles[profiles$length > 1, ]
  for (k in seq_len(nrow(profiles))) {
    item <- grep(paste0("^ *'([a-z]+', ')?", profiles$name[k], "'"), items,
                 value = TRUE)
    expect_length(item, 1)
    described <- paste0(c("(", "("), profiles$length[k], c(")", " values)"),
                        ", ", profiles$unit[k], ".")
    expect_true(length(item) == 1 &&
                  any(vapply(described, grepl, NA, item, fixed = TRUE)),
                label = paste(profiles$name[k], "length and unit"))
  }
})

test_that("the defaults come from the layout table as written there", {
  as_written <- function(name) {
    utils::read.csv(system.file("layout", paste0(name, ".csv"),
                                package = "DUVRIN"), colClasses = "character")
  }
  table <- as_written("parameters")
  scalars <- table[table$length == "1", ]
  value <- function(text) eval(parse(text = text)[[1]], baseenv())
  defaults <- DUVRIN:::parameter_defaults()
  expect_identical(defaults$name, scalars$name)
  expect_identical(defaults$value,
                   vapply(scalars$default, value, 0, USE.NAMES = FALSE))
  expect_identical(defaults$source, scalars$source)
  # duvrin_parameters() takes them, but for the diffusion coefficients,
  # which it computes for its temperature, salinity and pressure.
  p <- duvrin_parameters()
  kept <- !startsWith(scalars$name, "diff")
  expect_identical(unlist(p[scalars$name[kept]], use.names = FALSE),
                   defaults$value[kept])
  forcings <- as_written("forcings")
  expect_identical(unname(duvrin_forcings()$constant),
                   vapply(forcings$default, value, 0, USE.NAMES = FALSE))
})

test_that("the hand-written output counts of the variants follow the layout tables", {
  base <- sum(layout_csv("outputs")$length) + sum(layout_csv("forcings")$length)
  microalgal <- base + sum(layout_csv("mpboutputs")$length)
  for (microalgae in c(FALSE, TRUE)) {
    for (bottom_water in c("prescribed", "dynamic")) {
      variant <- DUVRIN:::model_variant(microalgae, bottom_water, "test")
      expect_identical(variant$nout,
                       as.integer(if (microalgae) microalgal else base))
      expect_length(DUVRIN:::output_names(variant), variant$nout)
    }
  }
})

test_that("the layout check fails once a table and the files generated from it disagree", {
  root <- testthat::test_path("..", "..")
  skip_if_not(file.exists(file.path(root, "tools", "generate-layout")))
  copy <- tempfile("duvrin-layout")
  for (folder in c("tools", "inst/layout", "src/state", "R")) {
    dir.create(file.path(copy, folder), recursive = TRUE)
    file.copy(list.files(file.path(root, folder), full.names = TRUE),
              file.path(copy, folder), recursive = TRUE)
  }
  on.exit(unlink(copy, recursive = TRUE))
  check <- function() {
    suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                             c("--vanilla", file.path(copy, "tools",
                                                      "generate-layout"),
                               "--check"), stdout = TRUE, stderr = TRUE))
  }
  expect_null(attr(check(), "status"))
  table <- file.path(copy, "inst", "layout", "parameters.csv")
  lines <- readLines(table)
  writeLines(sub("^diffo2,1,cm2 d-1,", "diffo2,1,cm2 s-1,", lines), table)
  stale <- check()
  expect_identical(attr(stale, "status"), 1L)
  expect_match(paste(stale, collapse = " "),
               "src/state/parameters.h, R/layout-defaults.R")
  # A new row goes behind the last one: inserted earlier, it would move the
  # recorded positions of the rows after it, and the script names the first.
  row <- "nh3loss,1,d-1,\"[0, Inf)\",first-order ammonium loss,0,judgement"
  writeLines(append(lines, row, after = 3), table)
  moved <- check()
  expect_identical(attr(moved, "status"), 1L)
  expect_match(paste(moved, collapse = " "),
               "'fdetpc' is at position 3 .* would be at position 4")
  writeLines(c(lines, row), table)
  expect_match(paste(check(), collapse = " "), "out of date")
})

test_that("temperature, salinity and pressure set the diffusion coefficients through marelac", {
  warm <- duvrin_parameters(temperature = 25, salinity = 35)
  expected <- marelac::diffcoeff(S = 35, t = 25, species = "O2")$O2 * 8.64e8
  expect_equal(warm$diffo2, expected, tolerance = 1e-12)
  cold <- duvrin_parameters(temperature = 2, salinity = 35, pressure = 400)
  species <- c("diffo2", "diffno3", "diffno2", "diffnh3", "diffodu",
               "diffpo4", "diffdic")
  expect_true(all(unlist(cold[species]) < unlist(warm[species])))
  expect_equal(duvrin_parameters(temperature = 2, diffo2 = 1)$diffo2, 1)
  # The documented defaults are marelac's values at the default conditions.
  defaults <- DUVRIN:::parameter_defaults()
  computed <- unlist(duvrin_parameters()[species])
  expect_equal(defaults$value[match(species, defaults$name)],
               unname(computed), tolerance = 5e-4)
  expect_error(duvrin_parameters(temperature = 60), "'temperature' must lie")
  expect_error(duvrin_parameters(salinity = -1), "'salinity' must lie")
  expect_error(duvrin_parameters(pressure = 0),
               "'pressure' must lie in \\(0, 1100\\] bar; got 0$")
})

test_that("temperature sets the rate factor with a Q10 of 2 around 15 degC", {
  expect_identical(duvrin_forcings(temperature = 25)$constant[["ratefactor"]],
                   2)
  expect_identical(duvrin_forcings()$constant[["ratefactor"]],
                   duvrin_forcings(temperature = 10)$constant[["ratefactor"]])
  expect_error(duvrin_forcings(temperature = 5, ratefactor = 1),
               "either 'temperature' or 'ratefactor'")
  cold <- duvrin_steady(forcings = duvrin_forcings(temperature = 4),
                        y0 = default_steady())
  warm <- duvrin_steady(forcings = duvrin_forcings(temperature = 20),
                        y0 = default_steady())
  expect_gt(duvrin_penetration(cold), duvrin_penetration(warm))
})
