# Summaries and data frames of results, in the manner of deSolve's summary()
# of its output: for each variable its minimum, quartiles, mean, maximum,
# number of values and standard deviation, over all times (and layers).

# Numbers with four significant digits and no trailing zeros, each on its own.
format_number <- function(x) {
  vapply(x, function(v) format(signif(v, 4), drop0trailing = TRUE,
                               scientific = abs(v) >= 1e7 ||
                                 (v != 0 && abs(v) < 1e-4)), "")
}

# Numbers with three significant digits, each formatted on its own.
format_three <- function(x) {
  vapply(x, function(v) format(signif(v, 3)), "")
}

# A line of prose of a printed result, wrapped to the console's width after
# its commas and semicolons (so that a quantity keeps its value and unit on
# one line), between words only in a part longer than a line; its
# continuation lines indented two spaces more.
cat_wrapped <- function(...) {
  text <- paste0(...)
  width <- getOption("width")
  indent <- strrep(" ", nchar(sub("^( *).*$", "\\1", text)))
  parts <- strsplit(trimws(text), "(?<=[,;]) +", perl = TRUE)[[1]]
  parts <- unlist(lapply(parts, function(part) {
    if (nchar(indent) + 2 + nchar(part) > width) {
      strsplit(part, " +")[[1]]
    } else {
      part
    }
  }))
  lines <- paste0(indent, parts[1])
  for (part in parts[-1]) {
    last <- length(lines)
    joined <- paste(lines[last], part)
    if (nchar(joined) <= width) {
      lines[last] <- joined
    } else {
      lines <- c(lines, paste0(indent, "  ", part))
    }
  }
  writeLines(lines)
}

default_summary_names <- function(variant) {
  c(variant$species, "o2flux", "dicflux", "nh3flux", "no3flux", "po4flux",
    "oduflux", if (variant$box) box_names(variant))
}

summary_result <- function(object, which) {
  variant <- object$variant
  scalars <- NULL
  columns <- lapply(which, function(name) {
    if (name %in% variant$species || name %in% profile_output_names(variant)) {
      return(as.numeric(unclass(duvrin_profile(object, name))))
    }
    if (is.null(scalars)) scalars <<- duvrin_scalars(object)
    if (!name %in% names(scalars)) {
      stop_duvrin("summary", "no species or output named '", name, "'")
    }
    scalars[[name]]
  })
  table <- vapply(columns, function(v) {
    c(stats::quantile(v, c(0, 0.25, 0.5), names = FALSE), mean(v),
      stats::quantile(v, c(0.75, 1), names = FALSE), length(v),
      if (length(v) > 1) stats::sd(v) else NA_real_)
  }, numeric(8))
  table <- matrix(table, nrow = 8, dimnames = list(
    c("Min.", "1st Qu.", "Median", "Mean", "3rd Qu.", "Max.", "N", "sd"),
    which))
  units <- duvrin_variables(variant$microalgae, variant$bottom_water)
  structure(table, units = units$unit[match(which, units$name)],
            class = "summary_duvrin")
}

#' Summaries and data frames of results
#'
#' `summary()` gives, in the manner of deSolve's `summary()` of its output,
#' the minimum, quartiles, mean, maximum, number of values and standard
#' deviation of each species (over all layers and times) and of the main
#' surface fluxes and box values (over all times), with their units.
#' `as.data.frame()` gives the scalar outputs over time, as
#' [duvrin_scalars()].
#'
#' @param object,x a result of [duvrin_steady()] or [duvrin_run()].
#' @param which names of species, profile outputs or scalar outputs to
#'   summarise (see [duvrin_variables()]).
#' @param row.names,optional not used.
#' @param ... not used.
#' @return `summary()`: a matrix of class `summary_duvrin` with one column per
#'   name and the units in attribute `units`. `as.data.frame()`: a data frame
#'   with a `time` column and one column per scalar.
#' @examples
#' st <- duvrin_steady()
#' summary(st, which = c("o2", "no3", "o2flux"))
#' run <- duvrin_run(0:5, y0 = st)
#' head(as.data.frame(run)[, c("time", "o2flux", "dicflux")])
#' @name duvrin_summary
NULL

#' @rdname duvrin_summary
#' @export
summary.duvrin_steady <- function(object,
                                  which = default_summary_names(
                                    object$variant), ...) {
  summary_result(object, which)
}

#' @rdname duvrin_summary
#' @export
summary.duvrin_run <- function(object,
                               which = default_summary_names(object$variant),
                               ...) {
  summary_result(object, which)
}

#' @export
print.summary_duvrin <- function(x, ...) {
  shown <- apply(unclass(x), c(1, 2), format_number)
  shown <- rbind(shown, unit = attr(x, "units"))
  attr(shown, "units") <- NULL
  print(shown, quote = FALSE, right = TRUE)
  invisible(x)
}

#' @rdname duvrin_summary
#' @export
as.data.frame.duvrin_run <- function(x, row.names = NULL, optional = FALSE,
                                     ...) {
  duvrin_scalars(x)
}

#' @rdname duvrin_summary
#' @export
as.data.frame.duvrin_steady <- function(x, row.names = NULL,
                                        optional = FALSE, ...) {
  duvrin_scalars(x)
}
