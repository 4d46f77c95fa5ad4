# The demonstration: steady state of the default site beside its
# observations, one year of microalgae at the intertidal flat beside the
# flat's observations, summary, plots and tables.

#' Demonstration of the model
#'
#' Computes the steady state of the default site (`"coastal_mud"` of
#' [duvrin_site()]) with the base model and sets it beside the site's
#' observations; then runs one year of the intertidal flat
#' (`"intertidal_flat"`) with dynamic microalgae and seasonal light (a daily
#' mean of 80 to 520 umol photons m-2 s-1, highest at midsummer), after one
#' year of spin-up, and sets that year beside the flat's observations. It
#' prints a short summary (O2 penetration depth, surface fluxes, pathway
#' fractions, budget closure, microalgal biomass, chlorophyll and
#' production), writes PNG plots and CSV tables into `outdir` (among them
#' the two comparisons with observations) and names that folder at the end.
#'
#' @param outdir folder for the plots and tables; created if missing.
#' @param days length of the run at the flat, days (at most 365).
#' @param progress logical: report the progress of the run.
#' @return Invisibly, a list with the `steady` state, the `run`, their
#'   `budgets`, the two `comparisons` and the `files` written.
#' @examples
#' \donttest{
#' demo <- duvrin_demo(file.path(tempdir(), "duvrin-output"), days = 30)
#' }
#' @export
duvrin_demo <- function(outdir = "duvrin-output", days = 365,
                        progress = TRUE) {
  caller <- "duvrin_demo"
  if (!is.character(outdir) || length(outdir) != 1 || outdir == "") {
    stop_duvrin(caller, "'outdir' must be a folder name; got ",
                describe_value(outdir))
  }
  check_number(days, "days", caller)
  if (days < 2 || days > 365) {
    stop_duvrin(caller, "'days' must lie in [2, 365]; got ", days)
  }
  check_flag(progress, "progress", caller)
  dir.create(outdir, showWarnings = FALSE, recursive = TRUE)
  if (!dir.exists(outdir)) {
    stop_duvrin(caller, "cannot create the folder '", outdir, "'")
  }

  coast <- duvrin_site("coastal_mud")
  cat("DUVRIN demonstration\n\n")
  cat_wrapped("1. Steady state of the default site (", coast$title,
              "), base model")
  steady <- duvrin_steady(coast$parameters, coast$forcings)
  print(steady)
  steady_budget <- duvrin_budget(steady)
  print_closure(steady_budget)
  steady_comparison <- duvrin_compare(steady, coast)
  print(steady_comparison)

  flat <- duvrin_site("intertidal_flat")
  cat("\n")
  cat_wrapped("2. One year at the ", flat$title, ", dynamic microalgae and ",
              "seasonal light, after a year of spin-up")
  run <- duvrin_site_year(flat, days = days, progress = progress)
  print(run)
  run_budget <- duvrin_budget(run)
  print_closure(run_budget)
  scalars <- duvrin_scalars(run)
  cat_wrapped(sprintf(paste0(
    "  over the run: O2 flux %.4g to %.4g, DIC flux %.4g ",
    "to %.4g nmol cm-2 d-1; microalgal carbon %.2g to ",
    "%.2g g C m-2, chlorophyll %.3g to %.3g mg m-2, ",
    "production %.4g to %.4g nmol C cm-2 d-1"),
    min(scalars$o2flux), max(scalars$o2flux),
    min(scalars$dicflux), max(scalars$dicflux),
    min(scalars$mpbctot) * kGramsCarbonPerSquareMetre,
    max(scalars$mpbctot) * kGramsCarbonPerSquareMetre,
    min(scalars$chltot) / 100, max(scalars$chltot) / 100,
    min(scalars$mpbcprodtot), max(scalars$mpbcprodtot)))
  run_comparison <- duvrin_compare(run, flat)
  print(run_comparison)

  files <- c(
    write_demo_png(outdir, "steady-profiles.png",
                   function() plot(steady, depth_max = 3)),
    write_demo_png(outdir, "steady-observations.png",
                   function() plot(steady_comparison,
                                   main = paste(coast$title,
                                                "steady state"))),
    write_demo_png(outdir, "run-profiles.png",
                   function() plot(run, type = "profiles", depth_max = 1,
                                   times = seq(0, days, length.out = 5))),
    write_demo_png(outdir, "run-fluxes.png",
                   function() plot(run, type = "fluxes",
                                   which = c("o2flux", "dicflux",
                                             "mpbcprodtot", "nh3flux",
                                             "no3flux", "po4flux"))),
    write_demo_png(outdir, "run-images.png",
                   function() plot(run, type = "image",
                                   which = c("o2", "nh3", "mpbc", "chl"),
                                   depth_max = 0.5)),
    write_demo_png(outdir, "run-observations.png",
                   function() plot(run_comparison,
                                   main = paste(flat$title, "over the year"))),
    write_demo_csv(outdir, "steady-profiles.csv",
                   profile_table(steady)),
    write_demo_csv(outdir, "steady-scalars.csv", scalars_with_units(steady)),
    write_demo_csv(outdir, "steady-observations.csv", steady_comparison),
    write_demo_csv(outdir, "run-scalars.csv", scalars_with_units(run)),
    write_demo_csv(outdir, "run-observations.csv", run_comparison),
    write_demo_csv(outdir, "budgets.csv",
                   budget_table(steady_budget, run_budget))
  )
  cat("\nOutput written to ", normalizePath(outdir), ":\n", sep = "")
  cat(paste0("  ", basename(files), "\n"), sep = "")
  invisible(list(steady = steady, run = run,
                 budgets = list(steady = steady_budget, run = run_budget),
                 comparisons = list(steady = steady_comparison,
                                    run = run_comparison),
                 files = files))
}

# g C m-2 per nmol C cm-2: 12 g per mol, 1e-9 mol per nmol, 1e4 cm2 per m2.
kGramsCarbonPerSquareMetre <- 12 * 1e-9 * 1e4

print_closure <- function(budget) {
  closure <- vapply(budget[c("carbon", "nitrogen", "phosphorus")],
                    function(b) max(abs(b$relative_closure)), 0)
  cat_wrapped("  budget closure (largest relative error over time): ",
              paste0(names(closure), " ", format(closure, digits = 2),
                     collapse = ", "))
}

write_demo_png <- function(outdir, name, draw) {
  file <- file.path(outdir, name)
  grDevices::png(file, width = 1600, height = 1200, res = 150)
  on.exit(grDevices::dev.off())
  draw()
  file
}

write_demo_csv <- function(outdir, name, table) {
  file <- file.path(outdir, name)
  utils::write.csv(table, file, row.names = FALSE, fileEncoding = "UTF-8")
  file
}

# Every species and profile output of a steady state against depth, with
# the units in the column names.
profile_table <- function(x) {
  names <- c(x$variant$species, profile_output_names(x$variant))
  columns <- lapply(names, function(name) duvrin_profile(x, name)[, 1])
  names(columns) <- names
  table <- data.frame(depth = x$parameters$depthmid, columns,
                      check.names = FALSE)
  names(table) <- names_with_units(names(table), x$variant)
  table
}

budget_table <- function(steady, run) {
  rows <- lapply(c("carbon", "nitrogen", "phosphorus"), function(element) {
    rbind(data.frame(result = "steady", element = element, steady[[element]]),
          data.frame(result = "run", element = element, run[[element]]))
  })
  do.call(rbind, rows)
}
