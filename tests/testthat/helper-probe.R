# A state at which every process of a variant runs, for tests that probe the
# compiled model's derivatives and rates.

# Parameters with every process of the table of processes switched on (a
# switch that is 0 becomes 0.5), and the parameters given in `...`.
probe_parameters <- function(...) {
  table <- DUVRIN:::process_table()
  switches <- unique(table$switch[table$switch != ""])
  p <- duvrin_parameters()
  off <- switches[vapply(switches, function(s) p[[s]] == 0, TRUE)]
  on <- stats::setNames(as.list(rep(0.5, length(off))), off)
  do.call(duvrin_parameters, utils::modifyList(on, list(...)))
}

# A plausible state with every process active: the default site's steady
# state, microalgae in every layer with partly inhibited PSII, some EPS.
probe_state <- function(variant, p, f) {
  st <- default_steady()
  y <- duvrin_state(microalgae = variant$microalgae,
                    bottom_water = variant$bottom_water, from = st,
                    parameters = p, forcings = f)
  y <- unclass(y)
  if (variant$microalgae) {
    set <- function(s, values) {
      at <- DUVRIN:::state_positions(variant, s)
      y[c(at$box, at$layers)] <<- values
    }
    set("mpbc", seq(200, 5, length.out = variant$dimens))
    set("mpbn", seq(30, 0.6, length.out = variant$dimens))
    set("chl", seq(60, 1, length.out = variant$dimens))
    set("eps", seq(20, 2, length.out = variant$dimens))
    set("psiiin", seq(0.3, 0.05, length.out = variant$dimens))
  }
  as.numeric(y)
}
