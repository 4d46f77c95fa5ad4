# The interactive explorer: a local web page (the Shiny app in
# inst/explorer) whose sliders set forcings and parameters of a site. Every
# change recomputes the steady state on a worker thread of the ensembles'
# engine, which the page polls, so that one R process serves many sessions
# without one waiting on another; so does one seasonal year.
# The functions here hold everything the page computes, so that the page
# itself only lays out inputs and outputs.

#' Interactive explorer
#'
#' Opens a local web page that answers "what if" questions about the
#' sediment: a choice of the sites of [duvrin_site()], sliders for
#' deposition, decay, bottom water (O2, NO3, NH4 and temperature), mixing,
#' irrigation, burial and light starting at the site's values (deposition,
#' bioturbation and burial on log scales), and switches for the model variant. Every change recomputes the steady state and shows
#' its profiles, surface fluxes (positive into the sediment), pathway shares,
#' O2 penetration depth, budget closure and the site's observations beside
#' the model ([duvrin_compare()]). The temperature sets the diffusion
#' coefficients and the rate factor as the sites do. A second tab runs one
#' seasonal year (seasonal light and deposition around the slider values),
#' after a year of spin-up from the steady state in the dark as
#' duvrin_site_year() does, on a worker thread in the background, with a
#' progress bar, and shows the flux series and time-depth images. Profiles
#' and fluxes download as CSV with their units, plots as PNG, and the R code
#' that reproduces the shown result as a script.
#'
#' The page keeps the last result shown while a new one is computed; inputs
#' without a steady state leave the last result in place, and a note over
#' the results says so and what is shown instead, as for a year run for
#' other inputs. A step that fails shows its message in place of its output.
#'
#' Needs the packages shiny and callr.
#'
#' @param port TCP port of the local web server; `NULL` takes a free one.
#' @param launch.browser logical: open the page in the web browser.
#' @param ... passed to `shiny::runApp()`, e.g. `host`.
#' @return Called for its effect; returns when the page's server is stopped.
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   duvrin_explore()
#' }
#' @export
duvrin_explore <- function(port = NULL, launch.browser = TRUE, ...) {
  caller <- "duvrin_explore"
  check_flag(launch.browser, "launch.browser", caller)
  if (!is.null(port)) check_port(port, caller)
  needed <- c("shiny", "callr")
  missing <- needed[!vapply(needed, requireNamespace, logical(1),
                            quietly = TRUE)]
  if (length(missing) > 0) {
    stop_duvrin(caller, "the explorer needs the package",
                if (length(missing) > 1) "s", " ",
                paste(missing, collapse = " and "), "; install ",
                if (length(missing) > 1) "them" else "it", " with ",
                "install.packages(c(",
                paste0("\"", missing, "\"", collapse = ", "), "))")
  }
  shiny::runApp(explorer_dir(), port = port,
                launch.browser = launch.browser, ...)
}

explorer_dir <- function() {
  system.file("explorer", package = "DUVRIN", mustWork = TRUE)
}

# The sites, built once per session: building one takes a noticeable part of
# a steady state.
explorer_site_cache <- new.env(parent = emptyenv())

explorer_site <- function(name) {
  if (is.null(explorer_site_cache[[name]])) {
    explorer_site_cache[[name]] <- duvrin_site(name)
  }
  explorer_site_cache[[name]]
}

# The sliders of the page: each sets the forcing of its name, or the
# bottom-water temperature, which sets the diffusion coefficients and the
# forcing ratefactor as the sites do. Ranges span the sites from tidal flats
# to the deep sea. Deposition, bioturbation and burial span orders of
# magnitude between the sites: their sliders move in steps of log10 (min,
# max and step in log10 units), and their lowest position is 0. The starting
# value of each is the site's.
explorer_slider <- function(name, target, group, label, min, max, step,
                            scale = "linear") {
  data.frame(name = name, target = target, group = group, label = label,
             min = min, max = max, step = step, scale = scale,
             stringsAsFactors = FALSE)
}

explorer_slider_table <- rbind(
  explorer_slider("cflux", "forcing", "Deposition and decay",
                  "Organic carbon deposition", 0, 4, 0.01, "log"),
  explorer_slider("pfast", "forcing", "Deposition and decay",
                  "Fast-decaying fraction of the deposition", 0, 1, 0.01),
  explorer_slider("rfdet", "forcing", "Deposition and decay",
                  "Decay rate of fast detritus", 0.005, 0.5, 0.005),
  explorer_slider("rsdet", "forcing", "Deposition and decay",
                  "Decay rate of slow detritus", 0, 0.01, 0.0001),
  explorer_slider("o2bw", "forcing", "Bottom water", "O2", 0, 400, 5),
  explorer_slider("no3bw", "forcing", "Bottom water", "NO3", 0, 60, 1),
  explorer_slider("nh3bw", "forcing", "Bottom water", "NH4", 0, 60, 1),
  explorer_slider("temperature", "temperature", "Bottom water",
                  "Temperature", -2, 30, 0.5),
  explorer_slider("biotcoef", "forcing", "Mixing and burial",
                  "Bioturbation", -5, 0, 0.02, "log"),
  explorer_slider("irrigrate", "forcing", "Mixing and burial",
                  "Irrigation", 0, 1, 0.01),
  explorer_slider("wsed", "forcing", "Mixing and burial",
                  "Burial velocity", -6, -1, 0.02, "log"),
  explorer_slider("lightsurf", "forcing", "Light",
                  "Light at the water surface", 0, 1000, 10)
)

# Units as the page writes them: concentrations of the bottom water as uM,
# the temperature in degrees Celsius; none for a fraction, whose label
# says so.
explorer_unit <- function(name, unit) {
  if (name == "temperature") return("\u00b0C")
  if (unit == "nmol cm-3") return("\u00b5M")
  if (unit == "-") return("")
  unit_html(unit)
}

# The sliders with the site's values, in slider positions (log10 for the
# log sliders, their lowest position for 0), and their units.
explorer_sliders <- function(site = explorer_site("coastal_mud")) {
  table <- explorer_slider_table
  units <- layout_table("forcings")
  table$unit <- vapply(seq_len(nrow(table)), function(k) {
    explorer_unit(table$name[k], units$unit[match(table$name[k], units$name)])
  }, "")
  table$site_value <- vapply(table$name, function(name) {
    if (name == "temperature") site$temperature else
      site$forcings$constant[[name]]
  }, 0, USE.NAMES = FALSE)
  table$value <- ifelse(table$scale == "log",
                        pmax(table$min, log10(table$site_value)),
                        table$site_value)
  table
}

# The value a slider position stands for: log sliders give 10^position to
# three significant digits, so that the value reads as the slider shows it,
# and 0 at their lowest position.
explorer_slider_value <- function(slider, position) {
  if (slider$scale != "log") return(as.numeric(position))
  if (position < slider$min + slider$step / 2) return(0)
  signif(10^position, 3)
}

# One case of the page: the site, the slider values that differ from the
# site's, and the variant. `values` is a named list of slider positions;
# missing ones keep the site's. A slider snaps to its steps, so a position
# within half a step of the site's is the site's.
explorer_case <- function(values = list(), microalgae = FALSE,
                          bottom_water = "prescribed",
                          site = "coastal_mud") {
  caller <- "duvrin_explore"
  sliders <- explorer_sliders(explorer_site(site))
  changed <- list(forcing = list(), temperature = list())
  for (k in seq_len(nrow(sliders))) {
    name <- sliders$name[k]
    position <- values[[name]]
    if (is.null(position)) next
    check_number(position, name, caller)
    if (abs(position - sliders$value[k]) >= sliders$step[k] / 2) {
      value <- explorer_slider_value(sliders[k, ], position)
      check_number(value, name, caller)
      changed[[sliders$target[k]]][[name]] <- value
    }
  }
  model_variant(microalgae, bottom_water, caller)
  list(site = site, forcings = changed$forcing,
       temperature = changed$temperature$temperature,
       microalgae = microalgae, bottom_water = bottom_water)
}

# The parameters of a case: the site's, with the diffusion coefficients at
# the case's temperature when it differs from the site's.
explorer_parameters <- function(case) {
  site <- explorer_site(case$site)
  if (is.null(case$temperature)) return(site$parameters)
  keep <- explorer_site_parameter_names(site)
  do.call(duvrin_parameters, c(site$parameters[keep], list(
    grid = site$grid, temperature = case$temperature,
    salinity = site$salinity, pressure = site$pressure)))
}

# The site's parameters that neither the grid nor the temperature sets.
explorer_diffusion <- c("diffo2", "diffno3", "diffno2", "diffnh3", "diffodu",
                        "diffpo4", "diffdic")

explorer_site_parameter_names <- function(site) {
  setdiff(names(site$parameters), c(names(site$grid), explorer_diffusion))
}

# The forcings of a case: the site's with the changed sliders, and the rate
# factor of the case's temperature when it differs from the site's.
explorer_forcings <- function(case) {
  values <- explorer_forcing_values(case)
  do.call(duvrin_forcings, values)
}

explorer_forcing_values <- function(case) {
  values <- as.list(explorer_site(case$site)$forcings$constant)
  values[names(case$forcings)] <- case$forcings
  if (!is.null(case$temperature)) {
    values$ratefactor <- duvrin_q10(case$temperature)
  }
  values
}

# The steady state of a case, with what the page shows of it; or, when there
# is none, the reason as a message. The solver's warnings are part of the
# failure and not repeated. A steady state takes a few hundredths of a
# second, with dynamic microalgae too unless the solver needs its spin-up
# run; the page solves them in the background (explorer_steady_job()).
explorer_steady <- function(case) {
  steady <- tryCatch(suppressWarnings(
    duvrin_steady(explorer_parameters(case), explorer_forcings(case),
                  microalgae = case$microalgae,
                  bottom_water = case$bottom_water)),
    error = function(e) conditionMessage(e))
  if (is.character(steady)) {
    return(list(message = explorer_failure(steady)))
  }
  explorer_solved(case, steady)
}

explorer_solved <- function(case, steady) {
  list(case = case, steady = steady, budget = duvrin_budget(steady),
       comparison = explorer_comparison(steady, explorer_site(case$site)),
       message = NULL)
}

# The steady state of a case solved in the background on a thread of the
# ensembles' engine (the bits of duvrin_steady()), so that the page's R
# process serves its other sessions meanwhile: poll() returns NULL while it
# runs, then what explorer_steady() returns; cancel() stops it. Inputs the
# threads leave to R (no steady state at once, for the message; a box that
# needs another start) are solved by explorer_steady() in a background R
# process when the threads are done.
explorer_steady_job <- function(case) {
  threaded <- explorer_thread_steady(explorer_parameters(case),
                                     explorer_forcings(case), case$microalgae,
                                     case$bottom_water)
  in_r <- NULL
  poll <- function() {
    if (!is.null(in_r)) return(explorer_process_result(in_r))
    steady <- if (!is.null(threaded)) threaded$poll() else FALSE
    if (is.null(steady)) return(NULL)
    if (!isFALSE(steady)) return(explorer_solved(case, steady))
    in_r <<- callr::r_bg(function(case) explorer_steady(case),
                         args = list(case = case), package = "DUVRIN")
    NULL
  }
  cancel <- function() {
    if (!is.null(threaded)) threaded$cancel()
    if (!is.null(in_r)) in_r$kill()
  }
  list(poll = poll, cancel = cancel)
}

# One steady state with duvrin_steady()'s default settings solved on a
# worker thread: poll() returns NULL while it runs, then the duvrin_steady()
# result, or FALSE when the threads found none at once (R's restarts may);
# cancel() stops it. NULL when the threads cannot solve these inputs.
explorer_thread_steady <- function(parameters, forcings, microalgae,
                                   bottom_water) {
  job <- ensemble_job(data.frame(case = "explorer"), parameters, forcings,
                      microalgae, bottom_water, NULL, NULL, NULL,
                      character(0), NULL, list(), "duvrin_explore")
  job$whole <- TRUE
  background <- tryCatch(thread_steady_background(job, 1L, 1L),
                         error = function(e) NULL)
  if (is.null(background)) return(NULL)
  poll <- function() {
    result <- background$poll()
    if (is.null(result)) return(NULL)
    if (!result$steady[1]) return(FALSE)
    thread_steady_object(job, background$plan, 1L, result, 1L)
  }
  list(poll = poll, cancel = background$cancel)
}

# The result of a background R process once it has ended, else NULL.
explorer_process_result <- function(process) {
  if (process$is_alive()) return(NULL)
  process$get_result()
}

# The first result of every session, the site's own case, solved once per
# R process.
explorer_first <- function() {
  if (is.null(explorer_memory$first)) {
    explorer_memory$first <- explorer_steady(explorer_case())
  }
  explorer_memory$first
}

explorer_memory <- new.env(parent = emptyenv())

# The model beside each of the site's observations that the variant
# computes; observations of quantities it does not compute (microalgal ones
# without dynamic microalgae) are listed in `skipped` with the reason. All
# at once where the variant computes them all, as that is quicker.
explorer_comparison <- function(steady, site) {
  whole <- tryCatch(duvrin_compare(steady, site), error = function(e) NULL)
  if (!is.null(whole)) return(list(table = whole, skipped = character(0)))
  observations <- site$observations
  reasons <- character(0)
  rows <- list()
  for (k in seq_len(nrow(observations))) {
    row <- tryCatch(duvrin_compare(steady, observations[k, , drop = FALSE]),
                    error = function(e) conditionMessage(e))
    if (is.character(row)) {
      reasons[[observations$quantity[k]]] <-
        sub("^duvrin_[a-z_]+: ", "", row)
    } else {
      rows[[length(rows) + 1]] <- row
    }
  }
  list(table = if (length(rows) > 0) do.call(rbind, rows),
       skipped = reasons)
}

# The solver's reason without the advice meant for R code, which does not
# apply to the page.
explorer_reason <- function(text) {
  reason <- sub("; try another y0.*$", "", text)
  reason <- sub("; see deSolve's messages above", "", reason, fixed = TRUE)
  sub("^duvrin_[a-z_]+: ", "", reason)
}

explorer_failure <- function(text) {
  reason <- sub("^duvrin_steady: no steady state found for [^:]*: ", "", text)
  paste0("No steady state for these inputs: ", explorer_reason(reason), ".")
}

# The key numbers of a steady state: O2 penetration, surface fluxes with
# their direction (O2 as the total flux and its diffusive part), pathway
# shares, budget closure and, with the dynamic box, the box's
# concentrations.
explorer_fluxes <- c(O2 = "o2flux", NO3 = "no3flux", NH4 = "nh3flux",
                     ODU = "oduflux", DIC = "dicflux", PO4 = "po4flux")

explorer_flux_labels <- c(
  o2flux = "O<sub>2</sub>, total",
  dou = "O<sub>2</sub>, diffusive", no3flux = "NO<sub>3</sub> (as N)",
  nh3flux = "NH<sub>4</sub> (as N)", oduflux = "ODU",
  dicflux = "DIC (as C)", po4flux = "PO<sub>4</sub> (as P)")

explorer_numbers <- function(solved) {
  steady <- solved$steady
  scalars <- duvrin_scalars(steady)
  flux <- unlist(scalars[explorer_fluxes])
  flux <- c(flux[1], dou = flux[[1]] - o2_irrigation(steady), flux[-1])
  names(flux) <- c("o2flux", "dou", explorer_fluxes[-1])
  direction <- ifelse(flux > 0, "uptake", ifelse(flux < 0, "release", "none"))
  closure <- vapply(solved$budget[c("carbon", "nitrogen", "phosphorus")],
                    function(b) b$relative_closure, 0)
  list(
    penetration = duvrin_penetration(steady),
    fluxes = stats::setNames(
      data.frame(explorer_flux_labels[names(flux)], flux, flux / 100,
                 direction, row.names = NULL, stringsAsFactors = FALSE),
      c("flux", unit_html("nmol cm-2 d-1"), unit_html("mmol m-2 d-1"),
        "direction")),
    shares = explorer_shares(scalars),
    closure = data.frame(element = names(closure), closure = closure,
                         row.names = NULL),
    box = explorer_box(steady, scalars),
    observations = explorer_observations(solved$comparison$table,
                                         steady$variant),
    skipped = solved$comparison$skipped
  )
}

# The shares of the three pathways in carbon mineralisation, as text; none
# without mineralisation (no deposition).
explorer_shares <- function(scalars) {
  shares <- unlist(scalars[c("fracoxic", "fracdenit", "fracanoxic")])
  shown <- if (isTRUE(scalars$totmin > 0) && all(is.finite(shares))) {
    sprintf("%.1f %%", 100 * shares)
  } else {
    rep("none (no mineralisation)", 3)
  }
  data.frame(pathway = c("oxic", "denitrification", "anoxic"),
             share = shown, row.names = NULL, stringsAsFactors = FALSE)
}

# The bottom-water box of a steady state with the dynamic box: each
# solute's concentration there beside the prescribed bottom water; NULL
# without the box.
explorer_box <- function(steady, scalars) {
  variant <- steady$variant
  if (!variant$box) return(NULL)
  solutes <- c("o2", "no3", "nh3", "odu", "dic", "po4")
  stats::setNames(
    data.frame(unname(species_html[solutes]),
               unlist(scalars[paste0(solutes, "_box")]),
               unlist(scalars[paste0(solutes, "bw")]),
               row.names = NULL, stringsAsFactors = FALSE),
    c("solute", "box, \u00b5M", "prescribed bottom water, \u00b5M"))
}

# The model beside the site's observations, as the page lists them.
explorer_observations <- function(comparison, variant) {
  if (is.null(comparison) || nrow(comparison) == 0) return(NULL)
  units <- vapply(seq_len(nrow(comparison)), function(k) {
    unit_html(named_unit(comparison$quantity[k], comparison$unit[k], variant))
  }, "")
  data.frame(quantity = comparison$label, unit = units,
             observed = paste(format_three(comparison$low), "to",
                              format_three(comparison$high)),
             model = format_three(comparison$model),
             inside = ifelse(comparison$inside, "yes", "no"),
             stringsAsFactors = FALSE)
}

# Names drawn in the profile panels of the page; the microalgae's only when
# they are modelled.
explorer_profile_names <- function(microalgae) {
  list(concentrations = c("o2", "no3", "nh3", "odu", "dic", "po4",
                          if (microalgae) c("mpbc", "chl")),
       rates = c("oxicmin", "denitrif", "anoxicmin", "nitri1", "oduox",
                 if (microalgae) "mpbprod"))
}

# The depths offered for the profiles, cm; "auto" is the default of the
# plots, from the penetration depths.
explorer_depth_choices <- c(
  "from the O2 and NO3 penetration depths" = "auto",
  "1 cm" = "1", "2 cm" = "2", "3 cm" = "3", "5 cm" = "5", "10 cm" = "10",
  "30 cm" = "30")

explorer_depth <- function(choice) {
  if (is.null(choice) || identical(choice, "auto")) NULL else
    as.numeric(choice)
}

# Every scalar output of a steady state as a long table with its unit
# (naming the element an amount counts).
explorer_scalar_table <- function(steady) {
  scalars <- duvrin_scalars(steady)
  scalars$time <- NULL
  layout <- output_layout(steady$variant)
  units <- layout$unit[match(names(scalars), layout$name)]
  data.frame(name = names(scalars), value = unlist(scalars[1, ]),
             unit = vapply(seq_along(units), function(k) {
               unit_text(named_unit(names(scalars)[k], units[k],
                                    steady$variant))
             }, ""),
             row.names = NULL, stringsAsFactors = FALSE)
}

# The inputs of a case in words: the site, the variant and the sliders that
# differ from the site's.
explorer_case_label <- function(case) {
  changed <- c(case$forcings,
               if (!is.null(case$temperature)) {
                 list(temperature = case$temperature)
               })
  paste0("the site ", case$site, ", ",
         variant_label(model_variant(case$microalgae, case$bottom_water, "")),
         if (length(changed) == 0) ", at the site's values" else {
           paste0(", with ", paste0(names(changed), " = ",
                                    vapply(changed, explorer_number, ""),
                                    collapse = ", "))
         })
}

# What the depth axis of the profiles shows and why.
explorer_depth_label <- function(steady, depth_max) {
  depth <- figure_depth(steady, depth_max)
  paste0("Depth shown: 0 to ", format(signif(depth, 3)), " cm",
         if (is.null(depth_max)) {
           " (twice the deepest penetration depth of O2 and NO3)"
         }, ".")
}
