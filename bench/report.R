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
  "- `whole_runs.R`: whole runs through rootSolve and deSolve with three",
  "  Jacobian patterns: the generic 1-D one (`steady.1D` / `ode.1D`), the",
  "  one the solver probes numerically (`sparseint`) and the structural one",
  "  of `duvrin_jacobian_pattern()` (`sparseusr`). The solvers call the model",
  "  through `timing.c`, a wrapper that reads the clock around every call of",
  "  the registered routine; \"inside\" is that time over the wall time.",
  "",
  sprintf("Machine: %s; %s; model flags -O2 -ffp-contract=off -fPIC, C++17.",
          sub(".*: ", "", cpu), compiler),
  sprintf("Benchmark date: %s; fastest of %s repetitions.", context("date"),
          "7"),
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
  "Before the kernel and the passes were restructured (same machine, same",
  "site, dark): brundexmodp 17900 ns, brundexmodbw 18500 ns, zortanmodp",
  "28500 ns, zortanmodbw 39300 ns (noisy), ratios 2.2 to 3.2. Before the",
  "reaction passes were fused per process and the minimum of the prescribed",
  "production was taken inline instead of by std::fmin (2026-12-22):",
  "brundexmodp 8971 / 10938 ns (ratios 1.67 / 1.72), brundexmodbw 8821 /",
  "10839 ns (1.65 / 1.67), zortanmodp and zortanmodbw 1.46 to 1.48.",
  "Interleaved runs of that build and the present one (2026-12-22, six",
  "processes each, fastest of each; ns, ratio to the floor of the same",
  "process set):",
  "",
  "| routine | light | before | ratio | now | ratio |",
  "|---|---|---|---|---|---|",
  "| brundexmodp | dark | 8792 | 1.64 | 8462 | 1.56 |",
  "| brundexmodp | daylight | 11011 | 1.72 | 9937 | 1.51 |",
  "| brundexmodbw | dark | 8839 | 1.64 | 8225 | 1.55 |",
  "| brundexmodbw | daylight | 11263 | 1.76 | 9365 | 1.42 |",
  "| zortanmodp | dark | 18527 | 1.42 | 18657 | 1.41 |",
  "| zortanmodp | daylight | 18907 | 1.48 | 18407 | 1.41 |",
  "| zortanmodbw | dark | 18594 | 1.45 | 18255 | 1.44 |",
  "| zortanmodbw | daylight | 18882 | 1.45 | 17997 | 1.42 |",
  "",
  "Timings vary between processes by up to a third, the model far more",
  "than its floor: brundexmodp took 8.0 or 10.8 us per evaluation in one",
  "process depending only on where y, ydot and yout lie modulo 4 KiB",
  "(probably cache-set or store-to-load address conflicts with the",
  "library's own storage in the copies in and out). A run of bench/run",
  "lands on one placement, and its ratios with it; the interleaved",
  "comparison above takes the fastest of several processes. The",
  "floor's exp calls take small arguments; those of the prescribed",
  "production, -(depthmid * sedlightext), mostly underflow, which glibc",
  "handles on a slower path (about 11 against 6 ns per call here), so by",
  "daylight about 500 ns of the base variants' excess over the floor is in",
  "the exp calls themselves.",
  "",
  "The structural pattern is exact but not the cheapest for the solvers: in",
  "the microalgal variants the light couples each light-driven rate to the",
  "chlorophyll of every layer above, a dense lower triangle in nine species",
  "that fills the sparse LU factors and forces small column groups when the",
  "Jacobian is estimated. The solvers therefore spend their time outside the",
  "library. The generic 1-D pattern misses the non-local terms but converged",
  "in every case above where the exact pattern did, with the same number of",
  "Jacobians. solver.R keeps its probed default for that reason.",
  "")
writeLines(text, readme)
message("wrote ", readme)
