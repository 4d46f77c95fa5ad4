# Writes a site fixture in the form bench/fixture.cpp reads: the package's
# default site (duvrin_parameters(), duvrin_forcings()) and one plausible
# state per variant, the base model's steady state extended to each variant by
# duvrin_state(from = ...), every value by name in hexadecimal floating point
# so that the C++ side reads the same bits. bench/site.txt is a fixed fixture:
# write a new one only together with new fingerprints (CONTRIBUTING.md).
#   Rscript bench/export_site.R [output file]
suppressPackageStartupMessages(library(DUVRIN))

args <- commandArgs(trailingOnly = TRUE)
file <- if (length(args) > 0) args[1] else "bench/site.txt"

parameters <- duvrin_parameters()
forcings <- duvrin_forcings()
steady <- duvrin_steady(parameters = parameters, forcings = forcings)

# One line per name: the name and its values.
named_lines <- function(names, lengths, values) {
  ends <- cumsum(lengths)
  vapply(seq_along(names), function(k) {
    paste(c(names[k], sprintf("%a", values[(ends[k] - lengths[k] + 1):ends[k]])),
          collapse = " ")
  }, "")
}
table_lines <- function(section, table, values) {
  c(section, named_lines(table$name, table$length, as.numeric(values)))
}
variants <- list(brundexmodp = c(FALSE, "prescribed"),
                 brundexmodbw = c(FALSE, "dynamic"),
                 zortanmodp = c(TRUE, "prescribed"),
                 zortanmodbw = c(TRUE, "dynamic"))
lines <- c(
  "# A site fixture written by bench/export_site.R from the package's defaults:",
  "# parameters, forcings and one plausible state per variant (the base model's",
  "# steady state), by name, values as hexadecimal doubles. A parameter it does",
  "# not name is 0.",
  table_lines("parameters", DUVRIN:::layout_table("parameters"),
              DUVRIN:::parameter_vector(parameters)),
  table_lines("forcings", DUVRIN:::layout_table("forcings"),
              DUVRIN:::forcing_values(forcings, 0)))
for (name in names(variants)) {
  v <- variants[[name]]
  variant <- DUVRIN:::model_variant(as.logical(v[1]), v[2], "export_site")
  y <- duvrin_state(microalgae = variant$microalgae,
                    bottom_water = variant$bottom_water, from = steady,
                    parameters = parameters, forcings = forcings)
  lines <- c(lines, paste("state", name),
             named_lines(variant$species,
                         rep(variant$dimens, variant$nspec), y))
}
writeLines(lines, file)
message("wrote ", file)
