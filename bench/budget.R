# Time of duvrin_budget() for ten-year runs with daily outputs (3651 times),
# next to the time of the runs themselves, in one session:
#   - the base model and the microalgal model with a bottom-water box, with
#     constant forcings;
#   - the base model with seasonal light and deposition, whose 20 forcings
#     differ at every output time.
# Each budget is timed twice: with the package's derivative table, which
# evaluates every row in duvrinsolvers, and with the previous one, kept below,
# which handed each new set of forcings over through deSolve's DLLfunc and
# called the registered routine through .Fortran while they held still.
# Each budget timing is the fastest of three. Writes a markdown table.
#
#   Rscript bench/budget.R [output markdown]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args) > 0) args[1] else "bench/budget-results.md"

fastest <- function(expr, repeats = 3) {
  expr <- substitute(expr)
  frame <- parent.frame()
  min(vapply(seq_len(repeats), function(k) {
    system.time(eval(expr, frame))[["elapsed"]]
  }, 0))
}

# The previous derivative table of duvrin_budget(), for comparison.
dllfunc_derivative_table <- function(variant, parameters, forcing_table,
                                     states, times) {
  derivatives <- matrix(0, nrow = length(times), ncol = variant$neq)
  neq <- as.integer(variant$neq)
  ip <- as.integer(variant$nout)
  yout <- double(variant$nout)
  parms <- unname(parameter_vector(parameters))
  filled <- NULL
  for (k in seq_along(times)) {
    forcing_now <- forcing_table[k, ]
    y <- as.double(states[k, ])
    if (identical(forcing_now, filled)) {
      derivatives[k, ] <- .Fortran(variant$func, neq, as.double(times[k]), y,
                                   double(neq), yout, ip,
                                   PACKAGE = "DUVRIN")[[4]]
    } else {
      span <- c(times[k], times[k] + 1)
      derivatives[k, ] <- deSolve::DLLfunc(
        func = variant$func, times = times[k], y = y, parms = parms,
        dllname = "DUVRIN", initfunc = variant$initfunc, nout = variant$nout,
        forcings = lapply(unname(forcing_now), function(value) {
          matrix(c(span, value, value), nrow = 2)
        }),
        initforc = variant$initforc)$dy
      filled <- forcing_now
    }
  }
  derivatives
}
environment(dllfunc_derivative_table) <- asNamespace("DUVRIN")
package_derivative_table <- DUVRIN:::derivative_table

# The budget with one of the two derivative tables.
budget_with <- function(run, table) {
  utils::assignInNamespace("derivative_table", table, "DUVRIN")
  on.exit(utils::assignInNamespace("derivative_table",
                                   package_derivative_table, "DUVRIN"))
  duvrin_budget(run)
}

days <- 0:3650
steady <- duvrin_steady()
seasonal <- duvrin_forcings(series = data.frame(
  time = days, lightsurf = duvrin_light(days),
  cflux = duvrin_seasonal(days, mean = 800, amplitude = 300, peak = 120)))
cases <- list(
  list(label = "base model, constant forcings", microalgae = FALSE,
       bottom_water = "prescribed", forcings = duvrin_forcings()),
  list(label = "microalgae and box, constant forcings", microalgae = TRUE,
       bottom_water = "dynamic", forcings = duvrin_forcings()),
  list(label = "base model, seasonal light and deposition",
       microalgae = FALSE, bottom_water = "prescribed", forcings = seasonal))

rows <- lapply(cases, function(case) {
  run <- NULL
  run_seconds <- fastest(run <- duvrin_run(
    days, forcings = case$forcings, y0 = steady,
    microalgae = case$microalgae, bottom_water = case$bottom_water), 1)
  before <- NULL
  after <- NULL
  before_seconds <- fastest(before <- budget_with(
    run, dllfunc_derivative_table))
  after_seconds <- fastest(after <- budget_with(
    run, package_derivative_table))
  stopifnot(identical(before, after))
  data.frame(case = case$label, times = length(run$times),
             run = run_seconds, before = before_seconds,
             after = after_seconds, ratio = after_seconds / run_seconds,
             speedup = before_seconds / after_seconds)
})
table <- do.call(rbind, rows)
print(table)

lines <- c(
  "# duvrin_budget() of ten-year runs",
  "",
  "Written by `Rscript bench/budget.R`: the budget of runs with daily",
  "outputs (3651 times) next to the run itself, in one session; fastest of",
  "three budgets, one run. \"before\" is the previous derivative table",
  "(deSolve's `DLLfunc` for each new set of forcings), \"after\" the",
  "package's; both give identical budgets (checked).",
  "",
  paste0("Machine: ", utils::sessionInfo()$running, ", ",
         parallel::detectCores(), " cores (shared); R ",
         getRversion(), "; ", format(Sys.time(), "%Y-%m-%d"), "."),
  "",
  paste("| case | times | run, s | budget before, s | budget after, s |",
        "after / run | before / after |"),
  "|---|---|---|---|---|---|---|",
  sprintf("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.1f |", table$case,
          table$times, table$run, table$before, table$after, table$ratio,
          table$speedup),
  "",
  "The budget needs the compiled derivative at every output time. Before,",
  "each new set of forcing values was handed to the library through",
  "deSolve's `DLLfunc`, whose check of the 20 forcing series costs about",
  "0.7 ms a call, so forcings that change at every output time made the",
  "budget bound by 3651 calls of `DLLfunc`. Now one call into",
  "duvrinsolvers hands the parameters over once and writes each time's 20",
  "forcings into the model's forcing storage before its evaluation, as",
  "deSolve does, whatever the forcings do.")
writeLines(lines, result_file)
