# Writes bench/README.md from the results of bench/run: the derivative
# benchmark (Google Benchmark JSON) and the whole runs (CSV).
#   Rscript bench/report.R derivatives.json whole_runs.csv README.md
args <- commandArgs(trailingOnly = TRUE)
json <- paste(readLines(args[1]), collapse = "\n")
runs <- utils::read.csv(args[2], stringsAsFactors = FALSE)
readme <- args[3]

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
  "## Derivative routines, ns per evaluation",
  "",
  "| routine | light | model | floor | ratio |",
  "|---|---|---|---|---|",
  rows,
  "",
  "## Whole runs of the default site",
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
  "and the generic pattern converges. `duvrin_steady()` and `duvrin_run()`",
  "therefore take the exact pattern by default, except with dynamic",
  "microalgae and no remote ODU oxidation, where they take the generic one.",
  "With the box, the box solutes depend on every layer of their species, so",
  "those columns share no group and a Jacobian of the exact pattern costs",
  "more derivative calls than one of the generic pattern.",
  "")
writeLines(text, readme)
message("wrote ", readme)
