# Writes bench/README.md from the results of bench/run: the derivative
# benchmark (Google Benchmark JSON) and the whole runs (CSV).
#   Rscript bench/report.R derivatives.json whole_runs.csv README.md
args <- commandArgs(trailingOnly = TRUE)
json <- paste(readLines(args[1]), collapse = "\n")
runs <- utils::read.csv(args[2], stringsAsFactors = FALSE)
readme <- args[3]
side <- utils::read.csv(sub("\\.csv$", "-side.csv", args[2]),
                        stringsAsFactors = FALSE)
sweeps <- utils::read.csv(sub("\\.csv$", "-sweeps.csv", args[2]),
                          stringsAsFactors = FALSE)

# The few fields needed from the JSON, without a JSON package: one
# benchmark object per repetition, with its name and real_time in ns.
entries <- regmatches(json, gregexpr("\\{[^{}]*\"run_type\": \"iteration\"[^{}]*\\}",
                                     json))[[1]]
field <- function(x, name) {
  sub(paste0(".*\"", name, "\": \"?([^,\"]*)\"?,.*"), "\\1", x)
}
times <- data.frame(name = field(entries, "run_name"),
                    ns = as.numeric(field(entries, "real_time")))
fastest <- tapply(times$ns, times$name, min)
context <- function(name) field(json, name)

rows <- character(0)
for (variant in c("brundexmodp", "brundexmodbw", "zortanmodp", "zortanmodbw")) {
  for (light in c("dark", "daylight")) {
    model <- fastest[[paste0("model/", variant, "/", light)]]
    floor <- fastest[[paste0("floor/", variant, "/", light)]]
    rows <- c(rows, sprintf("| %s | %s | %.0f | %.0f | %.2f |", variant, light,
                            model, floor, model / floor))
  }
}
run_rows <- sprintf("| %s | %s | %.3f | %d | %s | %s | %.1f %% |", runs$run,
                    runs$pattern, runs$wall_s, as.integer(runs$evaluations),
                    ifelse(is.na(runs$jacobians), "-", runs$jacobians),
                    ifelse(runs$converged, "yes", "no"),
                    100 * runs$inside_share)
side_rows <- sprintf("| %s | %s | %.4f | %s | %s | %s | %s |", side$case,
                     side$call, side$wall_s,
                     ifelse(side$evaluations > 0,
                            as.character(as.integer(side$evaluations)), "-"),
                     ifelse(is.na(side$steps), "-", side$steps),
                     ifelse(side$converged, "yes", "no"),
                     ifelse(side$evaluations > 0,
                            sprintf("%.1f %%", 100 * side$inside_share), "-"))
wall <- function(case, pattern) {
  side$wall_s[side$case == case & grepl(pattern, side$call, fixed = TRUE)][1]
}
base_user <- wall("base steady state", "(user)")
base_after <- wall("base steady state", "(after)")
box_after <- wall("box steady state", "(after)")
mpb_after <- wall("microalgal steady state from the default y0", "(after)")
ensemble_after <- wall("200-run base ensemble, sequential", "(after)")
ensemble_converged <- side$runs_converged[
  side$case == "200-run base ensemble, sequential" &
    grepl("(after)", side$call, fixed = TRUE)][1]
year_before <- wall("one year, microalgae, box", "(before)")
year_after <- wall("one year, microalgae, box", "duvrin_run (after)")
year_read <- wall("one year, microalgae, box", "every output read")
met <- function(ok) if (isTRUE(ok)) "met" else "NOT met"
sweep_text <- sprintf("lightsurf %g: %d of %d converged (median %.3f s, max %.3f s)",
                      sweeps$lightsurf, sweeps$converged, sweeps$cases,
                      sweeps$median_s, sweeps$max_s)
targets <- c(
  sprintf(paste("- Base steady state through `duvrin_steady()` at least 8",
                "times faster than `steady.1D` with the 1-D pattern: %.1f",
                "times (%.4f s against %.4f s): %s."),
          base_user / base_after, base_after, base_user,
          met(base_user / base_after >= 8)),
  sprintf(paste("- Within 1.5 times of the prototype's 3.4 ms: %.1f ms,",
                "%.2f times: %s."), 1000 * base_after, base_after / 0.0034,
          met(base_after <= 1.5 * 0.0034)),
  sprintf("- Box steady state at most 3 times the base one: %.1f times: %s.",
          box_after / base_after, met(box_after <= 3 * base_after)),
  sprintf(paste("- Microalgal steady state from the default `y0` under",
                "0.3 s: %.3f s: %s."), mpb_after, met(mpb_after < 0.3)),
  sprintf(paste("- Microalgal sweeps over the README's Latin-hypercube",
                "ranges, at least 57 of 60 each (no spin-up): %s: %s."),
          paste(sweep_text, collapse = "; "),
          met(all(sweeps$converged >= 57))),
  sprintf(paste("- 200-run base ensemble sequentially under 1.5 s: %.2f s,",
                "%d of 200 runs converged: %s."),
          ensemble_after, ensemble_converged, met(ensemble_after < 1.5)),
  sprintf(paste("- One year of the microalgal model with the box at least 2",
                "times faster than before: %.2f times (%.3f s against %.3f s;",
                "%.2f times when every output is then read, %.3f s): %s."),
          year_before / year_after, year_after, year_before,
          year_before / year_read, year_read,
          met(year_before / year_after >= 2)))
compiler <- system2(Sys.getenv("CXX", "c++"), "--version", stdout = TRUE)[1]
cpu <- grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1]

text <- c(
  "# Benchmarks",
  "",
  "`bench/run` builds everything here, checks the fingerprints, runs both",
  "benchmarks and rewrites this file. Timings are reported, never asserted.",
  "",
  "- `derivatives` (Google Benchmark): each derivative routine on the",
  "  default site of the R package (`bench/site.txt`, written by",
  "  `bench/export_site.R` from `duvrin_parameters()` and",
  "  `duvrin_forcings()`, with the base model's steady state as the state),",
  "  in the dark (the default forcings) and by daylight (`lightsurf` = 300),",
  "  next to its floor: reading the state, writing derivatives and outputs,",
  "  the model's count of `exp` and `pow` calls and the divisions of its",
  "  formulas (counted in `floor.cpp`) in vectorisable loops.",
  "- `golden_O0`, `golden_O2`, `golden_O3`: fingerprints (FNV-1a of the bytes",
  "  of ydot and yout) of 80 evaluations: four variants, the site state and",
  "  three random plausible states, light, remote ODU oxidation, rate factor",
  "  and air exchange on and off. CTest checks that -O0 and -O3 give the",
  "  bits of -O2, and that -O2 gives the bits in `fingerprints.txt`, recorded",
  "  before the derivative routines were restructured for speed.",
  "- `whole_runs.R`: whole runs through rootSolve and deSolve with the",
  "  package's solver settings and each of its three Jacobian patterns",
  "  (`jacobian =` \"generic\", the 1-D pattern of `steady.1D` / `ode.1D`;",
  "  \"probed\", found numerically by the solver; \"exact\", the structural",
  "  pattern of `duvrin_jacobian_pattern()`, given as column pointers and row",
  "  indices). The solvers call the model through `timing.c`, a wrapper that",
  "  reads the clock around every call of the registered routine; \"inside\"",
  "  is that time over the wall time.",
  "",
  sprintf("Machine: %s; %s; model flags -O2 -ffp-contract=off -fPIC, C++17.",
          sub(".*: ", "", cpu), compiler),
  sprintf(paste("Benchmark date: %s; fastest of %d repetitions, the",
                "repetitions of all benchmarks interleaved at random."),
          context("date"), max(table(times$name))),
  "",
  "## Whole runs before and after, side by side",
  "",
  "The calls a user makes, fastest of interleaved repetitions in one",
  "process (`whole_runs.R`). \"before\": the package's way until now",
  "(rootSolve's stodes with the exact pattern; the box by fixed-point passes",
  "of sediment steady states; the microalgae after a ten-year spin-up;",
  "lsodes with the step capped at the output spacing, the old work arrays",
  "and every output stored at every output time); \"(user)\": the host as",
  "a user calls it on the same model (`steady.1D` / `ode.1D` with their 1-D",
  "pattern); \"after\": the package's defaults now (the Newton solver; runs",
  "by the package's NDF solver with the block-tridiagonal matrix, without the",
  "step cap, storing the states only: the outputs are computed from them",
  "when read; \"lsodes, reduced pattern\" is the previous default). Derivative calls",
  "and the share inside the model are measured through the timing wrapper",
  "where the call goes through it (the host calls and the Newton solver),",
  "\"-\" elsewhere.",
  "",
  "| case | call | wall s | derivative calls | steps | converged | inside |",
  "|---|---|---|---|---|---|---|",
  side_rows,
  "",
  "### Targets",
  "",
  targets,
  "",
  "## Derivative routines, ns per evaluation",
  "",
  "| routine | light | model | floor | ratio |",
  "|---|---|---|---|---|",
  rows,
  "",
  "## Whole runs of the default site, per Jacobian pattern",
  "",
  "The hosts with the package's settings for them and each Jacobian",
  "pattern (steady states by stodes, one year by lsodes).",
  "",
  "| run | Jacobian pattern | wall s | derivative calls | Jacobians / iterations | converged | inside |",
  "|---|---|---|---|---|---|---|",
  run_rows,
  "",
  "History (same machine and site, dark): before the kernel and the passes",
  "were restructured, brundexmodp 17900 ns, brundexmodbw 18500 ns,",
  "zortanmodp 28500 ns, zortanmodbw 39300 ns, ratios 2.2 to 3.2; before the",
  "reaction passes were fused per process, ratios 1.64 to 1.76 for the base",
  "model; before the state and derivative blocks were copied by the C",
  "library instead of an inline string instruction, 1.46 to 1.48 (fastest",
  "of interleaved repetitions).",
  "",
  "Timings on this shared machine change from one second to the next by up",
  "to a third, the model more than its floor: its working set (about 90 KiB",
  "with the storage areas) is larger than the first-level cache, the floor's",
  "(about 40 KiB) is not. Where the host's y, ydot and yout lie does not",
  "matter (tried at 256-byte steps of each). The repetitions of all",
  "benchmarks are therefore interleaved at random and the fastest of each",
  "reported. By daylight the base variants' exp calls take",
  "-(depthmid * sedlightext), which mostly underflows, a slower path in",
  "glibc than the floor's small arguments (about 11 against 6 ns per call).",
  "",
  "Jacobian patterns. Given as (row, column) pairs, stodes spends about",
  "0.09 s converting the exact pattern on every call, more than the base",
  "model's whole steady state takes; given as column pointers and row",
  "indices it takes it as it is. The exact pattern halves the derivative",
  "calls of the base model's steady state, and with remote ODU oxidation,",
  "whose O2 demand couples every layer to all others, the Newton iteration",
  "converges with it (and the probed one) but not with the generic one. In",
  "the microalgal variants the light couples each light-driven rate to the",
  "chlorophyll of every layer above, a dense lower triangle in nine species",
  "that fills the sparse LU factors: the exact pattern is several times",
  "slower there, the time going to the factorisations outside the library,",
  "and the generic pattern converges. With the box, the box solutes depend",
  "on every layer of their species, so those columns share no group and a",
  "Jacobian of the exact pattern costs more derivative calls than one of",
  "the generic pattern. Runs with the box therefore take the reduced",
  "pattern by default (the exact one without the light's dependence on the",
  "chlorophyll above and the box solutes' dependence on the deeper layers:",
  "an approximate iteration matrix, about 40 derivative calls per Jacobian",
  "and less fill); other runs and `duvrin_steady(solver = \"stodes\")` take",
  "the exact pattern, except with dynamic microalgae and no remote ODU",
  "oxidation, where they take the generic one. The Newton solver uses its",
  "own local pattern.",
  "")
# The section that bench/ensemble.R writes is kept as it stands.
if (file.exists(readme)) {
  previous <- readLines(readme)
  from <- grep("<!-- ensemble throughput: written by bench/ensemble.R -->",
               previous, fixed = TRUE)
  to <- grep("<!-- end of ensemble throughput -->", previous, fixed = TRUE)
  if (length(from) == 1 && length(to) == 1) {
    text <- c(text, "", previous[from:to])
  }
}
# The section bench/map.R writes is kept.
maps <- file.path(dirname(readme), "map-results.md")
if (file.exists(maps)) text <- c(text, readLines(maps))
writeLines(text, readme)
message("wrote ", readme)
