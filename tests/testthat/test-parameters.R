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
  p <- duvrin_parameters()
  quotient <- function(text) eval(parse(text = text)[[1]], baseenv())
  expect_identical(unlist(p[scalars$name], use.names = FALSE),
                   vapply(scalars$default, quotient, 0, USE.NAMES = FALSE))
  forcings <- as_written("forcings")
  expect_identical(unname(duvrin_forcings()$constant),
                   vapply(forcings$default, quotient, 0, USE.NAMES = FALSE))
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
  writeLines(sub("^diffo2,72,1,cm2 d-1,", "diffo2,72,1,cm2 s-1,", lines),
             table)
  stale <- check()
  expect_identical(attr(stale, "status"), 1L)
  expect_match(paste(stale, collapse = " "),
               "src/state/parameters.h, R/layout-defaults.R")
})
