# The demonstration: steady state of the default site, one year with
# seasonal light and deposition, summary, plots and tables.

#' Demonstration of the model
#'
#' Computes the steady state of the default site with the base model, then
#' runs one year from it with seasonal light (a daily mean of 80 to 520 umol
#' photons m-2 s-1, highest at midsummer) and seasonal deposition (800 +/-
#' 400 nmol C cm-2 d-1, highest at day 120 after the spring bloom), using the
#' model with dynamic microalgae and a dynamic bottom-water box. It prints a
#' short summary (O2 penetration depth, surface fluxes, pathway fractions,
#' budget closure), writes PNG plots and CSV tables into `outdir` and names
#' that folder at the end.
#'
#' @param outdir folder for the plots and tables; created if missing.
#' @param days length of the run, days.
#' @param progress logical: report the progress of the run.
#' @return Invisibly, a list with the `steady` state, the `run`, their
#'   `budgets` and the `files` written.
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
  if (days < 2) stop_duvrin(caller, "'days' must be at least 2; got ", days)
  check_flag(progress, "progress", caller)
  dir.create(outdir, showWarnings = FALSE, recursive = TRUE)
  if (!dir.exists(outdir)) {
    stop_duvrin(caller, "cannot create the folder '", outdir, "'")
  }

  parameters <- duvrin_parameters()
  cat("DUVRIN demonstration\n\n")
  cat("1. Steady state of the default site, base model\n")
  steady <- duvrin_steady(parameters, duvrin_forcings())
  print(steady)
  steady_budget <- duvrin_budget(steady)
  print_closure(steady_budget)

  cat("\n2. One year with seasonal light and deposition, dynamic ",
      "microalgae and bottom-water box\n", sep = "")
  times <- seq(0, days, by = 1)
  series <- data.frame(time = times, lightsurf = duvrin_light(times),
                       cflux = duvrin_seasonal(times, mean = 800,
                                               amplitude = 400, peak = 120))
  forcings <- duvrin_forcings(series = series)
  run <- duvrin_run(times, parameters, forcings, y0 = steady,
                    microalgae = TRUE, bottom_water = "dynamic",
                    progress = progress)
  print(run)
  run_budget <- duvrin_budget(run)
  print_closure(run_budget)
  scalars <- duvrin_scalars(run)
  cat(sprintf(paste0("  over the run: mean O2 flux %.4g, mean DIC flux %.4g ",
                     "nmol cm-2 d-1; microalgal carbon %.3g to %.3g ",
                     "nmol cm-2\n"),
              mean(scalars$o2flux), mean(scalars$dicflux),
              min(scalars$mpbctot), max(scalars$mpbctot)))

  files <- c(
    write_demo_png(outdir, "steady-profiles.png",
                   function() plot(steady, depth_max = 3)),
    write_demo_png(outdir, "run-profiles.png",
                   function() plot(run, type = "profiles", depth_max = 3,
                                   times = seq(0, days, length.out = 5))),
    write_demo_png(outdir, "run-fluxes.png",
                   function() plot(run, type = "fluxes")),
    write_demo_png(outdir, "run-images.png",
                   function() plot(run, type = "image",
                                   which = c("o2", "nh3", "mpbc", "chl"),
                                   depth_max = 1)),
    write_demo_csv(outdir, "steady-profiles.csv",
                   profile_table(steady)),
    write_demo_csv(outdir, "steady-scalars.csv", duvrin_scalars(steady)),
    write_demo_csv(outdir, "run-scalars.csv", scalars),
    write_demo_csv(outdir, "budgets.csv",
                   budget_table(steady_budget, run_budget))
  )
  cat("\nOutput written to ", normalizePath(outdir), ":\n", sep = "")
  cat(paste0("  ", basename(files), "\n"), sep = "")
  invisible(list(steady = steady, run = run,
                 budgets = list(steady = steady_budget, run = run_budget),
                 files = files))
}

print_closure <- function(budget) {
  closure <- vapply(budget[c("carbon", "nitrogen", "phosphorus")],
                    function(b) max(abs(b$relative_closure)), 0)
  cat("  budget closure (largest relative error over time): ",
      paste0(names(closure), " ", format(closure, digits = 2),
             collapse = ", "), "\n", sep = "")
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
  utils::write.csv(table, file, row.names = FALSE)
  file
}

# Every species and profile output of a steady state against depth.
profile_table <- function(x) {
  names <- c(x$variant$species, profile_output_names(x$variant))
  columns <- lapply(names, function(name) duvrin_profile(x, name)[, 1])
  names(columns) <- names
  data.frame(depth = x$parameters$depthmid, columns, check.names = FALSE)
}

budget_table <- function(steady, run) {
  rows <- lapply(c("carbon", "nitrogen", "phosphorus"), function(element) {
    rbind(data.frame(result = "steady", element = element, steady[[element]]),
          data.frame(result = "run", element = element, run[[element]]))
  })
  do.call(rbind, rows)
}
