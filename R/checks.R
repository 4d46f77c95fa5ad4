# Input checks shared by the interface functions. Every check runs in R before
# any compiled code, and every error names the calling function, the argument
# and the problem.

kLayers <- 100L

stop_duvrin <- function(caller, ...) {
  stop(paste0(caller, ": ", ...), call. = FALSE)
}

check_number <- function(value, name, caller) {
  if (!is.numeric(value) || length(value) != 1) {
    stop_duvrin(caller, "'", name, "' must be a single number; got ",
                describe_value(value))
  }
  if (!is.finite(value)) {
    stop_duvrin(caller, "'", name, "' must be finite; got ", format(value))
  }
  invisible(value)
}

# A numeric vector of the given length whose values are all finite.
check_vector <- function(value, name, length, caller) {
  if (!is.numeric(value)) {
    stop_duvrin(caller, "'", name, "' must be numeric; got ",
                describe_value(value))
  }
  if (length(value) != length) {
    stop_duvrin(caller, "'", name, "' must have length ", length, "; got ",
                length(value))
  }
  bad <- which(!is.finite(value))
  if (length(bad) > 0) {
    where <- if (length == 1) "" else paste0(" at position ", bad[1])
    stop_duvrin(caller, "'", name, "' must be finite; got ",
                format(value[bad[1]]), where)
  }
  invisible(value)
}

describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(paste("an object of class", class(value)[1]))
  if (length(value) != 1) {
    return(paste0("a ", class(value)[1], " vector of length ", length(value)))
  }
  # Text is quoted, so that "250" is not read as the number 250.
  shown <- if (is.character(value)) encodeString(value, quote = "\"") else
    format(value)
  paste0(shown, " (", class(value)[1], ")")
}

# The arguments of the interface functions that take an object of the class
# of `value`, for messages about a value given by position.
argument_for_object <- function(value) {
  arguments <- c(duvrin_grid = "grid", duvrin_parameters = "parameters",
                 duvrin_forcings = "forcings", data.frame = "series",
                 duvrin_state = "from", duvrin_steady = "from",
                 duvrin_run = "from")
  unname(arguments[intersect(class(value), names(arguments))])
}

# For a value given to the wrong argument (by position, most often): where
# it belongs, as the end of a message; "" for any other value.
belongs_elsewhere <- function(value, argument) {
  meant <- setdiff(argument_for_object(value), c(argument, "from", "series"))
  if (length(meant) == 0) return("")
  paste0("; a ", class(value)[1], " object is given as ", meant[1], " = ...")
}

check_choice <- function(value, name, choices, caller) {
  if (!is.character(value) || length(value) != 1 || !value %in% choices) {
    stop_duvrin(caller, "'", name, "' must be one of ",
                paste0("\"", choices, "\"", collapse = ", "), "; got ",
                describe_value(value))
  }
  invisible(value)
}

# A TCP port: a whole number from 1 to 65535 (a larger one would be taken
# modulo 65536 by the system, and the server would listen on another port
# than the one printed).
check_port <- function(value, caller) {
  check_number(value, "port", caller)
  if (value < 1 || value > 65535 || value != round(value)) {
    stop_duvrin(caller, "'port' must be a whole number from 1 to 65535; ",
                "got ", format(value))
  }
  invisible(value)
}

check_flag <- function(value, name, caller) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    stop_duvrin(caller, "'", name, "' must be TRUE or FALSE; got ",
                describe_value(value))
  }
  invisible(value)
}

# What a function may pass on through `...`: the settings of the solver it
# calls (the package's Newton solver, or rootSolve's steady.1D and stodes,
# for steady states; deSolve's lsodes for runs) and the graphical parameters
# of base graphics for plots. A name outside these lists is refused.
kPassedOn <- list(
  steady = c("rtol", "atol", "maxiter", "positive", "spinup", "krylov",
             "pseudo_step", "ctol", "verbose", "lrw", "nnz", "ngp",
             "spmethod", "control"),
  run = c("rtol", "atol", "maxsteps", "hmax", "hmin", "hini", "maxord",
          "verbose", "tcrit", "lrw", "liw", "nnz", "events"),
  graphics = c("col", "lty", "lwd", "pch", "cex", "xlim", "log", "las",
               "sub", "axes", "ann", "bty", "font", "family", "xaxt",
               "cex.axis", "cex.lab", "lend", "tck", "asp", "bg", "fg",
               "colours")
)
# An ensemble passes its further arguments to duvrin_steady() or
# duvrin_run(): their solver settings and the arguments it does not set.
kPassedOn$ensemble_steady <- c(kPassedOn$steady, "times", "time", "jacobian",
                               "solver")
kPassedOn$ensemble_run <- c(kPassedOn$run, "segments", "jacobian", "solver")

# Refuses every argument in `dots` that is not in `passed_on`, naming it and
# the nearest name among the calling function's own arguments and
# `passed_on`; a misspelt argument would otherwise vanish into `...`.
check_dots <- function(dots, passed_on, caller) {
  if (length(dots) == 0) return(invisible())
  given <- names(dots)
  if (is.null(given) || any(given == "")) {
    stop_duvrin(caller, "got an argument without a name beyond its own ",
                "arguments; ", if (length(passed_on) > 0) {
                  paste0("further arguments are named, one of ",
                         paste0("'", passed_on, "'", collapse = ", "))
                } else {
                  "it takes no further arguments"
                })
  }
  unknown <- given[!given %in% passed_on]
  if (length(unknown) > 0) {
    own <- setdiff(names(formals(sys.function(sys.parent()))), "...")
    stop_unknown(caller, "argument", unknown[1], c(own, passed_on))
  }
  invisible()
}

stop_unknown <- function(caller, what, name, valid) {
  stop_duvrin(caller, "unknown ", what, " '", name, "'; did you mean '",
              nearest_name(name, valid), "'?")
}

# The valid name closest to `name`: case is ignored, letters left out cost
# little and a different first letter costs one, so that abbreviations ("frc"
# for "forcings") and swapped letters ("microalgea") find their name.
nearest_name <- function(name, valid) {
  distance <- utils::adist(tolower(name), tolower(valid),
                           costs = list(insertions = 0.3, deletions = 1,
                                        substitutions = 1))
  first <- substr(tolower(valid), 1, 1) != substr(tolower(name), 1, 1)
  valid[which.min(distance + first)]
}

# The valid range of every row of a layout table, parsed from its range
# column: an interval such as "[0, Inf)" or "(0, 1)" (a bracket includes its
# end point, a parenthesis excludes it), or a set such as "{0, 1, 2}".
layout_ranges <- function(name) {
  key <- paste0(name, "_ranges")
  if (is.null(layout_cache[[key]])) {
    text <- layout_table(name)$range
    set <- startsWith(text, "{")
    inner <- substr(text, 2, nchar(text) - 1)
    bounds <- strsplit(inner, ",", fixed = TRUE)
    layout_cache[[key]] <- list(
      text = text, set = set,
      values = lapply(bounds, as.numeric),
      lower = vapply(bounds, function(b) as.numeric(b[1]), 0),
      upper = vapply(bounds, function(b) as.numeric(b[length(b)]), 0),
      lower_closed = startsWith(text, "["),
      upper_closed = endsWith(text, "]"))
  }
  layout_cache[[key]]
}

# Positions of `values` outside the ranges `rows` (one row index per value)
# of a parsed range table.
outside_range <- function(values, ranges, rows) {
  lower <- ranges$lower[rows]
  upper <- ranges$upper[rows]
  bad <- values < lower | values > upper |
    (values == lower & !ranges$lower_closed[rows]) |
    (values == upper & !ranges$upper_closed[rows])
  for (k in unique(rows[ranges$set[rows]])) {
    at <- which(rows == k)
    bad[at] <- !values[at] %in% ranges$values[[k]]
  }
  which(bad)
}

# Positions of the values of a whole vector described by a layout table
# (one value per position) outside their ranges, with the bounds expanded
# to every position once per session: this runs before every solve.
outside_layout_range <- function(values, name) {
  key <- paste0(name, "_bounds")
  if (is.null(layout_cache[[key]])) {
    ranges <- layout_ranges(name)
    rows <- rep(seq_along(ranges$text), layout_table(name)$length)
    layout_cache[[key]] <- list(
      lower = ranges$lower[rows], upper = ranges$upper[rows],
      lower_open = !ranges$lower_closed[rows],
      upper_open = !ranges$upper_closed[rows],
      set = which(ranges$set[rows]), ranges = ranges, rows = rows)
  }
  b <- layout_cache[[key]]
  bad <- values < b$lower | values > b$upper |
    (b$lower_open & values == b$lower) | (b$upper_open & values == b$upper)
  if (length(b$set) > 0) {
    bad[b$set] <- FALSE
    bad[b$set[outside_range(values[b$set], b$ranges, b$rows[b$set])]] <- TRUE
  }
  which(bad)
}

# What a range asks of a value, in words.
range_words <- function(text) {
  switch(text,
    "[0, Inf)" = "not be negative",
    "(0, Inf)" = "be positive",
    if (startsWith(text, "{")) {
      paste0("be one of ", substr(text, 2, nchar(text) - 1))
    } else {
      paste0("lie in ", text)
    })
}
