# The explorer's seasonal year and the R code of what the page shows. The
# year starts as duvrin_site_year() starts a site's year: from the steady
# state of the base model in the dark, one year of spin-up, then the year
# shown, which then nearly repeats itself (the page says how nearly).

# Light and deposition follow cosines around the case's values (light with
# the mean and amplitude given, deposition with the amplitude in percent of
# the case's deposition and the day of maximum given); the other forcings
# stay at the case's values.
explorer_season_defaults <- list(light_mean = 300, light_amplitude = 220,
                                 cflux_amplitude = 50, cflux_peak = 120)

explorer_year_days <- 0:365
explorer_year_segments <- 12
# Years run before the year shown.
explorer_spinup_years <- 1

explorer_season <- function(case, season = explorer_season_defaults) {
  days <- explorer_year_days
  cflux <- explorer_cflux(case)
  series <- data.frame(
    time = days,
    lightsurf = duvrin_light(days, mean = season$light_mean,
                             amplitude = season$light_amplitude),
    cflux = duvrin_seasonal(days, mean = cflux,
                            amplitude = cflux * season$cflux_amplitude / 100,
                            peak = season$cflux_peak))
  constant <- explorer_forcings(case)$constant
  constant <- constant[setdiff(names(constant), c("lightsurf", "cflux"))]
  do.call(duvrin_forcings, c(as.list(constant), list(series = series)))
}

explorer_cflux <- function(case) {
  explorer_forcing_values(case)$cflux
}

# The case's forcings in the dark, from whose steady state the spin-up
# starts.
explorer_dark <- function(case) {
  values <- explorer_forcing_values(case)
  values$lightsurf <- 0
  do.call(duvrin_forcings, values)
}

# The year of a case after its spin-up, in monthly pieces; the days done
# (of the spin-up and the year together) are written to `progress` after
# each. Runs in a background R process of the page where the threads cannot
# run the year (see explorer_year_job()).
explorer_year <- function(case, season, progress) {
  parameters <- explorer_parameters(case)
  forcings <- explorer_season(case, season)
  y0 <- duvrin_steady(parameters, explorer_dark(case),
                      bottom_water = case$bottom_water)
  days <- explorer_year_days
  for (year in 0:explorer_spinup_years) {
    done <- year * max(days)
    y0 <- duvrin_run(days, parameters, forcings, y0 = y0,
                     microalgae = case$microalgae,
                     bottom_water = case$bottom_water,
                     segments = explorer_year_segments,
                     progress = function(day) {
                       # Replaced whole, so that the page never reads a
                       # half-written file.
                       writeLines(format(done + day), paste0(progress, ".new"))
                       file.rename(paste0(progress, ".new"), progress)
                     })
  }
  y0
}

# Days the year runs through, for the progress bar.
explorer_year_work <- function() {
  (explorer_spinup_years + 1) * max(explorer_year_days)
}

# The year of a case solved in the background on a worker thread of the
# ensembles' engine, step by step as explorer_year() takes them (the steady
# state in the dark, then each year from the end of the one before), each
# step a compiled job polled without waiting, so that the page's R process
# serves its other sessions meanwhile; the year has the bits of
# explorer_year(). poll() returns NULL while it runs, then list(year = ) or,
# when it cannot run, list(message = ); done() gives the days done;
# cancel() stops it. Where the threads cannot go on (no steady state in the
# dark at once, where R's restarts and spin-up may find one; a run the
# threads' run solver cannot do or does not finish, for R's message) the
# whole year runs again in a background R process.
explorer_year_job <- function(case, season) {
  parameters <- explorer_parameters(case)
  forcings <- explorer_season(case, season)
  # Inputs the job's checks refuse run in R too, for R's message.
  threaded <- function(start) tryCatch(start, error = function(e) NULL)
  step <- threaded(explorer_thread_steady(parameters, explorer_dark(case),
                                          FALSE, case$bottom_water))
  years <- 0L
  in_r <- NULL
  progress <- tempfile("duvrin-year-", fileext = ".txt")
  poll <- function() {
    if (!is.null(in_r)) {
      if (in_r$is_alive()) return(NULL)
      unlink(progress)
      return(explorer_year_outcome(in_r))
    }
    found <- if (!is.null(step)) step$poll() else FALSE
    if (is.null(found)) return(NULL)
    if (isFALSE(found)) {
      step <<- NULL
      writeLines("0", progress)
      in_r <<- callr::r_bg(
        function(case, season, progress) explorer_year(case, season, progress),
        args = list(case = case, season = season, progress = progress),
        package = "DUVRIN")
      return(NULL)
    }
    if (inherits(found, "duvrin_run")) years <<- years + 1L
    if (years > explorer_spinup_years) return(list(year = found))
    step <<- threaded(explorer_thread_year(case, parameters, forcings, found))
    NULL
  }
  done <- function() {
    if (is.null(in_r)) return(years * max(explorer_year_days))
    # A file not yet written or already removed counts as no progress.
    days <- tryCatch(as.numeric(readLines(progress, n = 1, warn = FALSE)),
                     error = function(e) NULL, warning = function(w) NULL)
    if (length(days) == 0 || is.na(days)) 0 else days
  }
  cancel <- function() {
    if (!is.null(step)) step$cancel()
    if (!is.null(in_r)) in_r$kill()
    unlink(progress)
  }
  list(poll = poll, done = done, cancel = cancel)
}

# The result of the year's background R process: the year, or why it did
# not run.
explorer_year_outcome <- function(process) {
  result <- tryCatch(process$get_result(), error = function(e) {
    conditionMessage(if (is.null(e$parent)) e else e$parent)
  })
  if (is.character(result)) {
    return(list(message = paste0("The year did not run: ",
                                 explorer_reason(result), ".")))
  }
  list(year = result)
}

# One year of the case's seasonal forcings from `y0` run on a worker thread
# as duvrin_run() runs it: poll() returns NULL while it runs, then the
# duvrin_run() result, or FALSE when the run did not reach its end; cancel()
# stops it. NULL when the threads' run solver cannot do the run.
explorer_thread_year <- function(case, parameters, forcings, y0) {
  job <- ensemble_job(data.frame(case = "explorer"), parameters, forcings,
                      case$microalgae, case$bottom_water, explorer_year_days,
                      y0, character(0), character(0), NULL,
                      list(segments = explorer_year_segments),
                      "duvrin_explore")
  plan <- thread_plan(job)
  if (is.null(plan)) return(NULL)
  # Every state at every day, which the result stores as duvrin_run()'s does
  # (its outputs are computed from them when read).
  neq <- job$variant$neq
  plan$values <- list(names = state_names(job$variant),
                      output = rep(NA_integer_, neq), state = seq_len(neq))
  compiled <- thread_runs_job(job, plan, 1L, plan$start(1L), 1L)
  poll <- function() {
    result <- thread_take(compiled, 1L, wait = FALSE)
    if (is.null(result)) return(NULL)
    if (result$status != 0L) return(FALSE)
    explorer_run_result(job, result)
  }
  list(poll = poll, cancel = function() thread_cancel(compiled))
}

# The duvrin_run() result of a year from the states a compiled job returned;
# its diagnostics are the totals the threads count, for the whole year.
explorer_run_result <- function(job, result) {
  times <- as.double(job$times)
  run_result(times, matrix(result$states, length(times)), job$variant,
             job$parameters, job$forcings, list(name = "bdf"),
             list(c(list(times = range(times)), run_counts(result))))
}

# How nearly the year repeats itself: the largest change of the surface
# fluxes from day 0 to its last day, relative to their range over the year.
explorer_year_closure <- function(year) {
  scalars <- duvrin_scalars(year)[explorer_fluxes]
  change <- vapply(scalars, function(v) {
    span <- diff(range(v))
    if (span == 0) 0 else abs(v[length(v)] - v[1]) / span
  }, 0)
  max(change)
}

# One line saying what the shown year is.
explorer_year_label <- function(case, season, seconds) {
  changed <- c(case$forcings,
               if (!is.null(case$temperature)) list(temperature = case$temperature))
  changed <- changed[setdiff(names(changed), c("cflux", "lightsurf"))]
  paste0(
    "One year at the site ", case$site, ", ",
    variant_label(model_variant(case$microalgae, case$bottom_water, "")),
    "; light ", explorer_number(season$light_mean), " \u00b1 ",
    explorer_number(season$light_amplitude),
    " \u00b5mol photons m\u207b\u00b2 s\u207b\u00b9 (highest on day 172); ",
    "deposition ", explorer_number(explorer_cflux(case)),
    " nmol C cm\u207b\u00b2 d\u207b\u00b9 \u00b1 ",
    explorer_number(season$cflux_amplitude), " % (highest on day ",
    explorer_number(season$cflux_peak), ")",
    if (length(changed) > 0) {
      paste0("; ", paste0(names(changed), " = ",
                          vapply(changed, explorer_number, ""),
                          collapse = ", "))
    },
    ". Computed in ", sprintf("%.1f", seconds), " s.")
}

# What the plots of the year say about where it starts.
explorer_year_caption <- function(year) {
  sprintf(paste("After %d year of spin-up from the steady state in the",
                "dark, as duvrin_site_year(); fluxes on the last day within",
                "%.1f %% of their yearly range of day 0."),
          explorer_spinup_years, 100 * explorer_year_closure(year))
}

# The R code that reproduces the steady state of a case and, with `season`,
# its year. Only numbers and the fixed names of the variant enter the code.
# The observations of the quantities `skipped` (which the variant does not
# compute) are left out of the comparison.
explorer_code <- function(case, season = NULL, skipped = character(0)) {
  variant <- paste0("microalgae = ", deparse(case$microalgae),
                    ", bottom_water = ", deparse(case$bottom_water))
  changed <- case$forcings
  if (!is.null(case$temperature)) {
    changed$ratefactor <- paste0("duvrin_q10(",
                                 explorer_number(case$temperature), ")")
  }
  code <- c(
    "library(DUVRIN)",
    paste0("site <- duvrin_site(", deparse(case$site), ")"),
    if (is.null(case$temperature)) {
      "parameters <- site$parameters"
    } else {
      c("keep <- setdiff(names(site$parameters), c(names(site$grid),",
        paste0("  ", paste0("\"", explorer_diffusion, "\"", collapse = ", "),
               "))"),
        "parameters <- do.call(duvrin_parameters, c(site$parameters[keep],",
        paste0("  list(grid = site$grid, temperature = ",
               explorer_number(case$temperature), ","),
        "       salinity = site$salinity, pressure = site$pressure)))")
    },
    if (length(changed) == 0) {
      "forcings <- site$forcings"
    } else {
      c("forcings <- as.list(site$forcings$constant)",
        paste0("forcings[c(", paste0("\"", names(changed), "\"",
                                     collapse = ", "), ")] <- list(",
               paste0(vapply(changed, function(v) {
                 if (is.character(v)) v else explorer_number(v)
               }, ""), collapse = ", "), ")"),
        "forcings <- do.call(duvrin_forcings, forcings)")
    },
    paste0("steady <- duvrin_steady(parameters, forcings, ", variant, ")"),
    "duvrin_penetration(steady)",
    paste0("duvrin_scalars(steady)[, c(",
           paste0("\"", explorer_fluxes, "\"", collapse = ", "), ")]"),
    "duvrin_budget(steady)",
    if (length(skipped) == 0) {
      "duvrin_compare(steady, site)"
    } else {
      c("observed <- site$observations",
        paste0("duvrin_compare(steady, observed[!observed$quantity %in% c(",
               paste0("\"", skipped, "\"", collapse = ", "), "), ])"))
    },
    "plot(steady)")
  if (is.null(season)) return(code)
  c(code, "", explorer_year_code(case, season, variant))
}

# The year's part of explorer_code(): the seasonal forcings, the steady
# state in the dark, the spin-up and the year.
explorer_year_code <- function(case, season, variant) {
  number <- explorer_number
  c(paste0("days <- ", deparse(explorer_year_days)),
    "series <- data.frame(time = days,",
    paste0("  lightsurf = duvrin_light(days, mean = ",
           number(season$light_mean), ", amplitude = ",
           number(season$light_amplitude), "),"),
    paste0("  cflux = duvrin_seasonal(days, mean = ",
           number(explorer_cflux(case)), ", amplitude = ",
           number(explorer_cflux(case)), " * ",
           number(season$cflux_amplitude), " / 100, peak = ",
           number(season$cflux_peak), "))"),
    "constant <- forcings$constant[setdiff(names(forcings$constant),",
    "                                      c(\"lightsurf\", \"cflux\"))]",
    paste0("season <- do.call(duvrin_forcings, c(as.list(constant), ",
           "list(series = series)))"),
    "# The year starts as duvrin_site_year() starts a site's year: from the",
    "# steady state in the dark, after a year of spin-up.",
    "dark <- as.list(forcings$constant)",
    "dark$lightsurf <- 0",
    paste0("year <- duvrin_steady(parameters, do.call(duvrin_forcings, dark),",
           " bottom_water = ", deparse(case$bottom_water), ")"),
    paste0("for (k in 1:", explorer_spinup_years + 1, ") {"),
    paste0("  year <- duvrin_run(days, parameters, season, y0 = year, ",
           variant, ", segments = ", explorer_year_segments, ")"),
    "}",
    "plot(year, type = \"fluxes\")",
    "plot(year, type = \"image\")")
}

# A number as the shortest literal that reads back as the same double.
explorer_number <- function(x) {
  for (digits in 15:17) {
    text <- formatC(x, digits = digits, format = "g")
    if (as.numeric(text) == x) break
  }
  trimws(text)
}
