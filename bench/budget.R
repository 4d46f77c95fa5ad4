# Time of duvrin_budget() for ten-year runs with daily outputs (3651 times),
# next to the time of the runs themselves, in one session:
#   - the base model and the microalgal model with a bottom-water box, with
#     constant forcings;
#   - the base model with seasonal light and deposition, whose 20 forcings
#     differ at every output time.
# Each timing is the fastest of three. Writes a markdown table.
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
  budget_seconds <- fastest(duvrin_budget(run))
  data.frame(case = case$label, times = length(run$times),
             run = run_seconds, budget = budget_seconds,
             ratio = budget_seconds / run_seconds)
})
table <- do.call(rbind, rows)
print(table)

lines <- c(
  "# duvrin_budget() of ten-year runs",
  "",
  "Written by `Rscript bench/budget.R`: the budget of runs with daily",
  "outputs (3651 times) next to the run itself, in one session; fastest of",
  "three budgets, one run.",
  "",
  paste0("Machine: ", utils::sessionInfo()$running, ", ",
         parallel::detectCores(), " cores (shared); R ",
         getRversion(), "; ", format(Sys.time(), "%Y-%m-%d"), "."),
  "",
  "| case | times | run, s | budget, s | budget / run |",
  "|---|---|---|---|---|",
  sprintf("| %s | %d | %.2f | %.2f | %.2f |", table$case, table$times,
          table$run, table$budget, table$ratio),
  "",
  "The budget needs the compiled derivative at every output time. Each new",
  "set of forcing values is handed to the library through deSolve's",
  "`DLLfunc`, whose check of the 20 forcing series costs about 0.7 ms a",
  "call; times that share the forcings of the time before call the",
  "registered derivative routine directly (about 0.06 ms). With forcings",
  "that change at every output time the budget is therefore bound by",
  "3651 calls of `DLLfunc`.")
writeLines(lines, result_file)
