# The inputs a run varies and the outputs it returns, shared by ensembles
# (one row of the table of runs) and calibration (the free values `p` of a
# model or cost function): which names are scalar parameters, forcings, grid
# arguments or labels, and the parameter and forcing sets with those values
# in place.

# Per-row replacements of the whole parameter or forcing set.
kInputObjectColumns <- c("parameters", "forcings")

# The columns of `frame` with their roles: `frame`, its columns named after
# an input converted to numbers (or to TRUE and FALSE for a logical grid
# argument), and `roles`, the role of each column ("parameter", "forcing",
# "grid", "label", or one of kInputObjectColumns). Refuses names that are no
# input, names given twice (a data frame would silently relabel the second)
# and input columns that do not hold their kind of value. `what` names the
# user's argument in the errors.
input_columns <- function(frame, what, caller) {
  roles <- input_roles(frame, what, caller)
  noun <- if (what == "runs") "column" else "element"
  for (name in names(roles)[roles %in% c("parameter", "forcing", "grid")]) {
    frame[[name]] <- input_values(frame[[name]], name,
                                  paste0(noun, " '", name, "' of '", what,
                                         "'"),
                                  caller)
  }
  list(frame = frame, roles = roles)
}

# Grid arguments that are TRUE or FALSE; every other input is a number.
kLogicalInputs <- "tortuosity"

# The values of an input column as the input takes them. Text (what
# read.csv() gives for a column with one stray entry) and factors are
# converted when every entry reads as one; a logical column is refused for a
# number, as TRUE and FALSE are no amounts.
input_values <- function(values, name, label, caller) {
  logical <- name %in% kLogicalInputs
  if (is.factor(values)) values <- as.character(values)
  if (is.character(values)) {
    read <- if (logical) as.logical(values) else
      suppressWarnings(as.numeric(values))
    bad <- which(is.na(read) & !is.na(values))
    if (length(bad) > 0) {
      stop_duvrin(caller, label, " names an input, but its value ",
                  encodeString(values[bad[1]], quote = "\""), " in row ",
                  bad[1], " is not ", if (logical) "TRUE or FALSE" else
                    "a number")
    }
    values <- read
  }
  if (logical) {
    if (is.numeric(values) && all(values %in% c(0, 1, NA))) {
      values <- values == 1
    }
    if (!is.logical(values)) {
      stop_duvrin(caller, label, " must be TRUE or FALSE; got ",
                  describe_value(values))
    }
  } else if (!is.numeric(values)) {
    stop_duvrin(caller, label, " names an input and must be numeric; got ",
                describe_value(values))
  }
  values
}

# Arguments of duvrin_parameters() and duvrin_forcings() that set several
# inputs at once (the diffusion coefficients, the rate factor).
kConditionArguments <- c("temperature", "salinity", "pressure")

# The role of each column of `frame`, by its name.
input_roles <- function(frame, what, caller) {
  table <- layout_table("parameters")
  scalar_parameters <- table$name[table$length == 1]
  forcing_names <- layout_table("forcings")$name
  grid_names <- setdiff(names(formals(duvrin_grid)), "...")
  noun <- if (what == "runs") "column" else "element"
  label <- function(name) paste0(noun, " '", name, "' of '", what, "'")
  names <- names(frame)
  if (is.null(names) || any(is.na(names) | names == "")) {
    stop_duvrin(caller, "every ", noun, " of '", what, "' must be named")
  }
  twice <- unique(names[duplicated(names)])
  if (length(twice) > 0) {
    stop_duvrin(caller, label(twice[1]), " is given ",
                sum(names == twice[1]), " times; give each input once")
  }
  vapply(names, function(name) {
    column <- frame[[name]]
    if (name %in% kInputObjectColumns) {
      if (!is.list(column)) {
        stop_duvrin(caller, label(name), " must be a list of duvrin_",
                    name, "() sets")
      }
      return(name)
    }
    if (name %in% scalar_parameters) return("parameter")
    if (name %in% forcing_names) return("forcing")
    if (name %in% grid_names) return("grid")
    # Names of inputs that a single value cannot set are refused whatever
    # the column holds, rather than carried along as a label.
    if (name %in% table$name) {
      stop_duvrin(caller, label(name), " is a profile; vary it through ",
                  "the arguments of duvrin_grid() or a 'parameters' list ",
                  "column")
    }
    if (name %in% kConditionArguments) {
      stop_duvrin(caller, label(name), " sets no single input: give a ",
                  "'parameters' list column of duvrin_parameters(", name,
                  " = ...)", if (name == "temperature") {
                    paste0(" and a 'ratefactor' column of ",
                           "duvrin_q10(temperature)")
                  })
    }
    if (is.character(column) || is.factor(column) || is.logical(column)) {
      return("label")
    }
    if (!is.numeric(column)) {
      stop_duvrin(caller, label(name), " must be numeric (an input) or ",
                  "character, factor or logical (a label); got ",
                  describe_value(column))
    }
    stop_duvrin(caller, label(name), " is neither a parameter, a forcing ",
                "nor an argument of duvrin_grid()")
  }, "")
}

# The parameters and forcings of run `k` of an ensemble: the shared sets (or
# the row's own sets) with the row's values in place. Every value goes
# through the checks of the constructors, so that a rejected value fails this
# run only.
ensemble_inputs <- function(job, k) {
  row <- job$runs[k, , drop = FALSE]
  role <- job$columns
  pick <- function(kind) {
    names <- names(role)[role == kind]
    stats::setNames(lapply(names, function(n) row[[n]]), names)
  }
  parameters <- if ("parameters" %in% role) {
    row$parameters[[1]]
  } else {
    job$parameters
  }
  forcings <- if ("forcings" %in% role) row$forcings[[1]] else job$forcings
  inputs <- list(parameters = parameters, forcings = forcings)
  override_inputs(inputs, c(pick("parameter"), pick("forcing"),
                            pick("grid")))
}

# The sets `inputs` (parameters and forcings) with the named numbers of `p`
# in place, after checking their names; for the free values of calibration.
inputs_with_values <- function(inputs, p, caller) {
  values <- as.list(unlist(p))
  if (length(values) == 0) return(override_inputs(inputs, values))
  columns <- input_columns(as.data.frame(values, check.names = FALSE), "p",
                           caller)
  labels <- names(columns$roles)[columns$roles == "label"]
  if (length(labels) > 0) {
    stop_duvrin(caller, "element '", labels[1], "' of 'p' must be a number")
  }
  override_inputs(inputs, as.list(columns$frame))
}

# Shared sets with single values replaced by name: scalar parameters,
# forcings (a constant replaces a series) and grid arguments (they rebuild the
# grid profiles).
override_inputs <- function(inputs, values) {
  parameters <- inputs$parameters
  forcings <- inputs$forcings
  check_forcings(forcings, "duvrin_forcings")
  table <- layout_table("parameters")
  forcing_names <- layout_table("forcings")$name
  grid_names <- intersect(names(values), names(formals(duvrin_grid)))
  replaced <- intersect(names(values), table$name)
  # The check of the set with its new values covers the values kept.
  if (length(grid_names) + length(replaced) > 0) {
    if (!inherits(parameters, "duvrin_parameters")) {
      check_parameters(parameters, "duvrin_parameters")
    }
    if (length(grid_names) > 0) {
      grid <- do.call(duvrin_grid, values[grid_names])
      parameters[profile_parameter_names()] <- grid[profile_parameter_names()]
    }
    for (name in replaced) parameters[[name]] <- values[[name]]
  }
  parameters <- check_parameters(parameters, "duvrin_parameters")
  changed <- intersect(names(values), forcing_names)
  if (length(changed) > 0) {
    for (name in changed) check_number(values[[name]], name, "duvrin_forcings")
    constant <- forcings$constant
    constant[changed] <- unlist(values[changed])
    series <- forcings$series
    if (!is.null(series)) {
      series <- series[, setdiff(names(series), changed), drop = FALSE]
      if (ncol(series) == 1) series <- NULL
    }
    forcings <- if (is.null(series)) {
      # What duvrin_forcings() does with constants alone, without building
      # its table of defaults.
      check_forcings(structure(list(constant = constant, series = NULL),
                               class = "duvrin_forcings"),
                     "duvrin_forcings")
    } else {
      varying <- setdiff(names(series), "time")
      do.call(duvrin_forcings, c(
        as.list(constant[setdiff(names(constant), varying)]),
        list(series = series)))
    }
  }
  list(parameters = parameters, forcings = forcings)
}

# The `times` of an ensemble or a calibration: `NULL` or one time for steady
# states (the time at which they take the forcings, handed to
# duvrin_steady() with the solver settings), or the output times of dynamic
# runs. Returns the output times of dynamic runs (NULL for steady states) and
# the solver settings, checked before any run starts (`neq`: the tolerances
# of runs may have one value per state).
steady_or_dynamic <- function(times, solver, caller, neq = NULL) {
  check_solver_settings(solver, caller, neq = if (length(times) > 1) neq)
  if (length(times) == 1) {
    check_number(times, "times", caller)
    solver$times <- times
    times <- NULL
  } else if (!is.null(times)) {
    check_times(times, caller)
  }
  list(times = times, solver = solver)
}

# Scalar outputs of a variant as duvrin_scalars() names them.
result_scalar_names <- function(variant) {
  c(scalar_output_names(variant),
    if (variant$box) box_names(variant))
}

# Requested scalar outputs and species or profile outputs of a variant.
check_result_names <- function(variant, outputs, profiles, caller) {
  unknown <- setdiff(outputs, result_scalar_names(variant))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no scalar output named '", unknown[1], "' in the ",
                variant_label(variant),
                nearest_name_hint(unknown[1], result_scalar_names(variant)))
  }
  unknown <- setdiff(profiles, c(variant$species,
                                 profile_output_names(variant)))
  if (length(unknown) > 0) {
    stop_duvrin(caller, "no species or profile output named '", unknown[1],
                "' in the ", variant_label(variant),
                nearest_name_hint(unknown[1], c(variant$species,
                                                profile_output_names(variant))))
  }
}
