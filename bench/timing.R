# Builds bench/timing.c (the wrapper that times every call of the model's
# derivative routine) for this R and loads it; `here` is the bench directory.
load_timing_wrapper <- function(here) {
  build <- tempfile("duvrin-timing")
  dir.create(build)
  invisible(file.copy(file.path(here, "timing.c"), build))
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", file.path(build, "timing.so"),
                      file.path(build, "timing.c")), stdout = FALSE)
  stopifnot(status == 0)
  dyn.load(file.path(build, "timing.so"))
}
