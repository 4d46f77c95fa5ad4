# How often the steady-state solver converges, by site and variant: 100
# inputs per site from a Latin hypercube of +-50 % around the site's own
# values (forcings and a few parameters; inputs that are 0 stay 0), for each
# of the four variants. Each case is solved
#   - by the Newton solver without spin-up (spinup = 0),
#   - where that fails, with the default spin-up,
#   - where it converged, once more from its solution with tolerances a
#     hundred times tighter: the largest change of any state value, in units
#     of its tolerance atol + rtol |y|, says whether "converged" was a steady
#     state (at most 1);
#   - by the Newton solver without spin-up from the steady state of the
#     site's own inputs, as an ensemble around a site starts its runs.
# Writes a markdown table of the counts per site and variant, and the
# failure messages.
#
#   Rscript bench/steady-sweep.R [output markdown] [cases] [workers]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
result_file <- if (length(args) > 0) args[1] else
  "bench/steady-sweep-results.md"
cases <- if (length(args) > 1) as.integer(args[2]) else 100L
workers <- if (length(args) > 2) as.integer(args[3]) else 4L

varied_forcings <- c("cflux", "rfdet", "rsdet", "wsed", "biotcoef",
                     "irrigrate", "o2bw", "no3bw", "po4bw", "lightsurf")
varied_parameters <- c("nh3adsorp", "oduoxrate", "fepformrate", "padsmax")
variants <- expand.grid(microalgae = c(FALSE, TRUE),
                        bottom_water = c("prescribed", "dynamic"),
                        stringsAsFactors = FALSE)
atol <- 1e-8
rtol <- 1e-7

# A Latin hypercube on [0.5, 1.5] of each input's site value.
factors <- function(n, k) {
  vapply(seq_len(k), function(j) (sample(n) - stats::runif(n)) / n, numeric(n))
}

solve_case <- function(site, factor, microalgae, bottom_water, reference) {
  p <- site$parameters
  f <- site$forcings
  for (k in seq_along(varied_parameters)) {
    name <- varied_parameters[k]
    p[[name]] <- p[[name]] * (0.5 + factor[k])
  }
  forcing_values <- f$constant
  for (k in seq_along(varied_forcings)) {
    name <- varied_forcings[k]
    forcing_values[[name]] <- forcing_values[[name]] *
      (0.5 + factor[length(varied_parameters) + k])
  }
  f <- do.call(duvrin_forcings, as.list(forcing_values))
  solve <- function(...) {
    started <- proc.time()[["elapsed"]]
    st <- tryCatch(duvrin_steady(p, f, microalgae = microalgae,
                                 bottom_water = bottom_water, check = FALSE,
                                 ...),
                   error = function(e) conditionMessage(e))
    list(st = st, seconds = proc.time()[["elapsed"]] - started)
  }
  first <- solve(spinup = 0)
  nearby <- solve(spinup = 0, y0 = reference)
  newton <- is.list(first$st) && first$st$converged
  second <- if (newton) first else solve()
  converged <- is.list(second$st) && second$st$converged
  moved <- NA_real_
  if (converged) {
    tight <- tryCatch(duvrin_steady(p, f, y0 = second$st,
                                    microalgae = microalgae,
                                    bottom_water = bottom_water,
                                    atol = atol / 100, rtol = rtol / 100,
                                    maxiter = 300, spinup = 0, check = FALSE),
                      error = function(e) NULL)
    if (!is.null(tight) && tight$converged) {
      y <- second$st$y
      moved <- max(abs(tight$y - y) / (atol + rtol * abs(y)))
    }
  }
  # What the solve saw: without the spin-up where that one was needed, or
  # at the end where both failed.
  seen <- if (newton) NULL else if (converged) first$st else second$st
  message <- if (is.null(seen)) "" else if (is.character(seen)) {
    seen
  } else {
    seen$failure
  }
  data.frame(newton = newton, from_site = is.list(nearby$st) &&
               nearby$st$converged, spinup = !newton && converged,
             failed = !converged, moved = moved,
             seconds = first$seconds + if (newton) 0 else second$seconds,
             message = message, stringsAsFactors = FALSE)
}

set.seed(27)
rows <- list()
for (name in duvrin_sites()$name) {
  site <- duvrin_site(name)
  sample <- factors(cases, length(varied_parameters) +
                      length(varied_forcings))
  for (v in seq_len(nrow(variants))) {
    microalgae <- variants$microalgae[v]
    bottom_water <- variants$bottom_water[v]
    started <- proc.time()[["elapsed"]]
    reference <- duvrin_steady(site$parameters, site$forcings,
                               microalgae = microalgae,
                               bottom_water = bottom_water)
    results <- parallel::mclapply(seq_len(cases), function(k) {
      solve_case(site, sample[k, ], microalgae, bottom_water, reference)
    }, mc.cores = workers, mc.preschedule = FALSE)
    results <- do.call(rbind, results)
    results$site <- name
    results$variant <- paste(if (microalgae) "microalgae" else "base",
                             bottom_water)
    rows[[length(rows) + 1]] <- results
    cat(sprintf("%-18s %-22s newton %3d spin-up %3d failed %3d (%.0f s)\n",
                name, results$variant[1], sum(results$newton),
                sum(results$spinup), sum(results$failed),
                proc.time()[["elapsed"]] - started))
  }
}
all <- do.call(rbind, rows)

counts <- do.call(rbind, lapply(split(all, list(all$site, all$variant),
                                      drop = TRUE), function(r) {
  data.frame(site = r$site[1], variant = r$variant[1], cases = nrow(r),
             newton = sum(r$newton), from_site = sum(r$from_site),
             spinup = sum(r$spinup),
             failed = sum(r$failed),
             moved_max = if (all(is.na(r$moved))) NA_real_ else
               max(r$moved, na.rm = TRUE),
             moved_over_1 = sum(r$moved > 1, na.rm = TRUE),
             median_s = stats::median(r$seconds), max_s = max(r$seconds))
}))
counts <- counts[order(match(counts$site, duvrin_sites()$name),
                       counts$variant), ]
table_lines <- c(
  "| site | variant | cases | Newton without spin-up | with spin-up | failed | tighter solve moved (tolerances, max) | moved > 1 | median s | max s | Newton from the site's steady state |",
  "|---|---|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %d | %d | %d | %d | %.2g | %d | %.3f | %.2f | %d |",
          counts$site, counts$variant, counts$cases, counts$newton,
          counts$spinup, counts$failed, counts$moved_max,
          counts$moved_over_1, counts$median_s, counts$max_s,
          counts$from_site))
failures <- all[all$failed | all$spinup, ]
lines <- c(
  "# Steady-state sweep by site and variant",
  "",
  paste0("Generated by `Rscript bench/steady-sweep.R` (", cases,
         " cases per site and variant, a Latin hypercube of +-50 % around ",
         "the site's values of ", paste(c(varied_forcings, varied_parameters),
                                         collapse = ", "),
         "; ", workers, " workers). \"Tighter solve moved\": the largest ",
         "change of a state value when solved again with tolerances 100 ",
         "times tighter, in units of its tolerance atol + rtol |y| ",
         "(atol 1e-8, rtol 1e-7). Times are those of the default start ",
         "(with the spin-up where it was needed). The last column: Newton ",
         "without spin-up from the steady state of the site's own inputs."),
  "",
  table_lines,
  "",
  paste0("Totals: ", nrow(all), " cases, ", sum(all$newton),
         " by Newton without spin-up, ", sum(all$spinup),
         " with the spin-up, ", sum(all$failed), " failed; from the site's ",
         "steady state ", sum(all$from_site), " by Newton without spin-up."),
  "",
  "## Cases that needed the spin-up or failed",
  "",
  if (nrow(failures) == 0) "None." else
    sprintf("- %s, %s, %s: %s", failures$site, failures$variant,
            ifelse(failures$failed, "failed", "converged after the spin-up"),
            failures$message))
writeLines(lines, result_file)
cat("wrote", result_file, "\n")
