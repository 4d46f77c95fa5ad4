# Writes bench/site.txt: the package's default site (duvrin_parameters(),
# duvrin_forcings()) and one plausible state per variant, the base model's
# steady state extended to each variant by duvrin_state(from = ...). Values
# are written in hexadecimal floating point so the C++ side reads the same
# bits. Run with the package installed:
#   Rscript bench/export_site.R [output file]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
file <- if (length(args) > 0) args[1] else "bench/site.txt"

parameters <- duvrin_parameters()
forcings <- duvrin_forcings()
steady <- duvrin_steady(parameters = parameters, forcings = forcings)

hex <- function(x) sprintf("%a", as.numeric(x))
block <- function(name, values) {
  c(paste(name, length(values)), hex(values))
}
variants <- list(brundexmodp = c(FALSE, "prescribed"),
                 brundexmodbw = c(FALSE, "dynamic"),
                 zortanmodp = c(TRUE, "prescribed"),
                 zortanmodbw = c(TRUE, "dynamic"))
lines <- c(
  "# DUVRIN default site: parameters, forcings and a plausible state of each",
  "# variant (the base model's steady state). Written by bench/export_site.R.",
  block("parameters", DUVRIN:::parameter_vector(parameters)),
  block("forcings", DUVRIN:::forcing_values(forcings, 0)))
for (name in names(variants)) {
  v <- variants[[name]]
  y <- duvrin_state(microalgae = as.logical(v[1]), bottom_water = v[2],
                    from = steady, parameters = parameters,
                    forcings = forcings)
  lines <- c(lines, block(name, y))
}
writeLines(lines, file)
message("wrote ", file)
