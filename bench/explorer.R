# Response time of the explorer page: from a slider change to the redrawn
# profiles of the steady state, in headless Chromium, for the base model and
# beside it the model with dynamic microalgae (both solved in the page's R
# process). Each
# repetition moves one slider (deposition, bottom-water O2, bioturbation,
# irrigation, light) to a new value through the slider widget, as a drag
# does, and the page itself times, with its own clock, the moment until both
# profile plots of the new result are decoded and drawn. Side by side in the
# same run: the same steady states solved alone (duvrin_steady from the
# default initial state, as the page solves them) and the page's whole R work
# without drawing. Repetitions are interleaved at random within each
# variant. Then the seasonal year of the page (the site's year, without
# drawing), side by side: on a worker thread as the page runs it, in a
# background R process as the page ran it before, and alone in this process.
# Writes the tables to bench/explorer-results.md.
#
#   Rscript bench/explorer.R [repetitions per slider]
#
# with DUVRIN, shiny, callr, shinytest2 and chromote on .libPaths() and
# Chromium or Chrome on the PATH (or CHROMOTE_CHROME).

library(DUVRIN)

args <- as.integer(commandArgs(trailingOnly = TRUE))
repetitions <- if (length(args) >= 1) args[1] else 20L
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                         value = TRUE)))
results_file <- file.path(here, "explorer-results.md")

if (Sys.getenv("CHROMOTE_CHROME") == "") {
  found <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
  if (any(found != "")) Sys.setenv(CHROMOTE_CHROME = found[found != ""][1])
}
chromote::set_chrome_args(c(
  chromote::default_chrome_args(), "--disable-gpu", "--disable-dev-shm-usage",
  if (identical(unname(Sys.info()["effective_user"]), "root")) "--no-sandbox"))
Sys.setenv(NOT_CRAN = "true")
app <- shinytest2::AppDriver$new(system.file("explorer", package = "DUVRIN"),
                                 name = "explorer-bench", width = 1500,
                                 height = 1100, load_timeout = 60000)
on.exit(app$stop(), add = TRUE)

# Moves a slider as a drag ends and resolves, in the page's clock, once both
# profile plots hold a new image that is decoded and painted; or with NA
# when the page has become idle without drawing (inputs without a steady
# state, or back to the result shown).
move_slider <- function(name, value) {
  app$run_js(sprintf("
    window.benchMs = null;
    const start = performance.now();
    const pending = new Set(['steady-concentrations', 'steady-rates']);
    let busy = false;
    $(document).on('shiny:busy.bench', function() { busy = true; });
    $(document).on('shiny:idle.bench', function() {
      if (!busy) return;
      setTimeout(function() {
        if (pending.size > 0 && window.benchMs === null) {
          $(document).off('.bench');
          window.benchMs = -1;
        }
      }, 500);
    });
    $(document).on('shiny:value.bench', function(event) {
      pending.delete(event.name);
      if (pending.size > 0) return;
      $(document).off('.bench');
      setTimeout(function() {
        const images = ['#steady-concentrations img', '#steady-rates img'].map(
          function(s) { return document.querySelector(s).decode(); });
        Promise.all(images).then(function() {
          requestAnimationFrame(function() {
            window.benchMs = performance.now() - start;
          });
        });
      }, 0);
    });
    $('#%s').data('ionRangeSlider').update({from: %s});
    $('#%s').trigger('change');", name, format(value), name))
  deadline <- Sys.time() + 60
  while (Sys.time() < deadline) {
    ms <- app$get_js("window.benchMs")
    if (!is.null(ms)) return(if (ms < 0) NA_real_ else ms / 1000)
    Sys.sleep(0.005)
  }
  stop("the page did not redraw within 60 s after moving ", name)
}

# Two slider positions per slider, visited in turn, so that every move is a
# change (deposition and bioturbation move on log10 scales: 10^3.18 = 1510
# and 10^3.4 = 2510 nmol C cm-2 d-1, 10^-1.7 = 0.02 and 10^-1.3 = 0.05
# cm2 d-1).
values <- list(cflux = c(3.18, 3.4), o2bw = c(200, 300),
               biotcoef = c(-1.7, -1.3), irrigrate = c(0.2, 0.6),
               lightsurf = c(100, 300))

# The moves of one variant (the checkbox of dynamic microalgae set first),
# each timed in the page, and the same steady state solved alone and by the
# page's R code beside it; the page must show that very steady state.
bench_variant <- function(microalgae) {
  app$set_inputs(microalgae = microalgae, wait_ = FALSE)
  app$click("reset", wait_ = FALSE)
  app$wait_for_idle()
  order <- sample(rep(names(values), repetitions))
  visits <- stats::setNames(integer(length(values)), names(values))
  timing <- data.frame(slider = character(0), value = numeric(0),
                       page = numeric(0), solver = numeric(0),
                       page_r = numeric(0))
  current <- list()
  move_slider("cflux", 3.32)
  move_slider("cflux", 3.3)
  for (name in order) {
    visits[[name]] <- visits[[name]] + 1L
    value <- values[[name]][1 + visits[[name]] %% 2]
    current[[name]] <- value
    page <- move_slider(name, value)
    case <- DUVRIN:::explorer_case(current, microalgae = microalgae)
    solver <- system.time(try(suppressWarnings(duvrin_steady(
      DUVRIN:::explorer_parameters(case), DUVRIN:::explorer_forcings(case),
      microalgae = microalgae)), silent = TRUE))[["elapsed"]]
    page_r <- system.time({
      solved <- DUVRIN:::explorer_steady(case)
      if (is.null(solved$message)) DUVRIN:::explorer_numbers(solved)
    })[["elapsed"]]
    shown <- app$get_values(export = TRUE)$export
    stopifnot(is.na(page) || identical(shown$penetration,
                                       duvrin_penetration(solved$steady)))
    timing[nrow(timing) + 1, ] <- list(name, value, page, solver, page_r)
  }
  timing
}

# The seconds from the start of the year to its result, each repetition of
# the three ways in random order: "thread", explorer_year_job() polled every
# 20 ms as the page polls it; "process", explorer_year() in a background R
# process polled every 200 ms as the page polled it (the process's start and
# its loading of the package included); "alone", explorer_year() in this
# process. Every year must be the bits of the one alone.
bench_year <- function(microalgae, repetitions) {
  case <- DUVRIN:::explorer_case(microalgae = microalgae)
  season <- DUVRIN:::explorer_season_defaults
  until <- function(poll, every) {
    repeat {
      result <- poll()
      if (!is.null(result)) return(result)
      Sys.sleep(every)
    }
  }
  ways <- list(
    thread = function() {
      until(DUVRIN:::explorer_year_job(case, season)$poll, 0.02)$year
    },
    process = function() {
      process <- callr::r_bg(
        function(case, season) explorer_year(case, season, tempfile()),
        args = list(case = case, season = season), package = "DUVRIN")
      until(function() if (!process$is_alive()) process$get_result(), 0.2)
    },
    alone = function() DUVRIN:::explorer_year(case, season, tempfile()))
  reference <- ways$alone()
  order <- sample(rep(names(ways), repetitions))
  seconds <- vapply(order, function(way) {
    elapsed <- system.time(year <- ways[[way]]())[["elapsed"]]
    stopifnot(identical(year$values, reference$values))
    elapsed
  }, 0)
  data.frame(way = order, seconds = seconds, row.names = NULL)
}

set.seed(20261222)
timings <- list(base = bench_variant(FALSE), microalgae = bench_variant(TRUE))
year_repetitions <- max(3L, repetitions %/% 4L)
years <- list(base = bench_year(FALSE, year_repetitions),
              microalgae = bench_year(TRUE, year_repetitions))
year_rows <- unlist(lapply(names(years), function(variant) {
  year <- years[[variant]]
  thread <- stats::median(year$seconds[year$way == "thread"])
  vapply(c("thread", "process", "alone"), function(way) {
    t <- year$seconds[year$way == way]
    sprintf("| %s | %s | %d | %.3f | %.3f | %.3f | %.2f |", variant, way,
            length(t), stats::median(t), min(t), max(t),
            stats::median(t) / thread)
  }, "")
}))

summarise <- function(x) {
  x <- x[!is.na(x)]
  sprintf("%.3f | %.3f | %.3f", stats::median(x), stats::quantile(x, 0.9),
          max(x))
}
rows <- unlist(lapply(names(timings), function(variant) {
  timing <- timings[[variant]]
  failed <- is.na(timing$page)
  vapply(c(names(values), "all"), function(name) {
    keep <- !failed & (name == "all" | timing$slider == name)
    t <- timing[keep, ]
    sprintf("| %s | %s | %d | %s | %s | %s | %.1f |", variant, name, nrow(t),
            summarise(t$page), summarise(t$solver), summarise(t$page_r),
            stats::median(t$page) / stats::median(t$solver))
  }, "")
}))
failed <- vapply(timings, function(t) sum(is.na(t$page)), 0)
changes <- vapply(timings, nrow, 0)
load <- if (file.exists("/proc/loadavg")) {
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
} else {
  "unknown"
}
lines <- c(
  "# Explorer response time",
  "",
  "Written by `Rscript bench/explorer.R` (see its header). The base model",
  "and the model with dynamic microalgae, prescribed bottom water, the",
  "coastal mud site (the package defaults); each slider change starts from",
  "the previous inputs. \"page\": from the slider change in Chromium to both",
  "profile plots of the new steady state decoded and painted, timed by the",
  "page's own clock (includes the slider widget's own delay, the round trip",
  "to R, solving, the numbers, drawing both plots and sending them).",
  "\"solver\": `duvrin_steady()` of the same inputs alone in the benchmark's",
  "R process. \"page R\": the page's R work for a change without drawing",
  "(solving, budget and numbers). Seconds; p90: the 90th percentile.",
  sprintf(paste("Changes that draw nothing (inputs without a steady state,",
                "which give a message, and the return from them to the",
                "result shown) are not in the table: %d of %d (base), %d of",
                "%d (microalgae)."),
          failed[["base"]], changes[["base"]], failed[["microalgae"]],
          changes[["microalgae"]]),
  "",
  sprintf("Date: %s; R %s; shiny %s; %s; load average before: %s.",
          format(Sys.time(), "%Y-%m-%dT%H:%M:%S%z"),
          getRversion(), utils::packageVersion("shiny"),
          app$get_js(paste0("navigator.userAgent",
                            ".match(/(Headless)?Chrome\\/[0-9.]+/)[0]")),
          load),
  "",
  paste("| variant | slider | changes | page median | page p90 | page max |",
        "solver median | solver p90 | solver max | page R median |",
        "page R p90 | page R max | page / solver (medians) |"),
  paste0("|", strrep("---|", 13)),
  rows,
  "",
  "## Seasonal year",
  "",
  "The site's year (one year of spin-up from the steady state in the dark,",
  "then the year shown) of the page's R work without drawing, from its start",
  "to its result: \"thread\" on a worker thread, polled every 20 ms, as the",
  "page runs it; \"process\" in a background R process polled every 200 ms,",
  "as the page ran it before (the process's start and its loading of the",
  "package included); \"alone\" `explorer_year()` in the benchmark's process.",
  "Every year is checked to be the bits of the one alone. Seconds; the last",
  "column is the median against the thread's.",
  "",
  "| variant | way | years | median | min | max | median / thread |",
  paste0("|", strrep("---|", 7)),
  year_rows
)
writeLines(lines, results_file)
cat(lines, sep = "\n")
