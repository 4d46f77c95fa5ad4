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
  paste0(format(value), " (", class(value)[1], ")")
}

check_choice <- function(value, name, choices, caller) {
  if (!is.character(value) || length(value) != 1 || !value %in% choices) {
    stop_duvrin(caller, "'", name, "' must be one of ",
                paste0("\"", choices, "\"", collapse = ", "), "; got ",
                describe_value(value))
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
