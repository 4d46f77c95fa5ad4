# The interactive explorer: a local web page (the Shiny app in
# inst/explorer) whose sliders set forcings and parameters of a site. Every
# change recomputes the steady state in the page's R process; one seasonal
# year runs in a background R process, so that the page stays responsive.
# The functions here hold everything the page computes, so that the page
# itself only lays out inputs and outputs.

#' Interactive explorer
#'
#' Opens a local web page that answers "what if" questions about the
#' sediment: a choice of the sites of [duvrin_site()], sliders for
#' deposition, decay, bottom water (O2, NO3, NH3 and temperature), mixing,
#' irrigation, burial and light starting at the site's values, and switches
#' for the model variant. Every change recomputes the steady state and shows
#' its profiles, surface fluxes (positive into the sediment), pathway shares,
#' O2 penetration depth, budget closure and the site's observations beside
#' the model ([duvrin_compare()]). The temperature sets the diffusion
#' coefficients and the rate factor as the sites do. A second tab runs one
#' seasonal year (seasonal light and deposition around the slider values) in
#' a background R process, with a progress bar, and shows the flux series and
#' time-depth images. Profiles and fluxes download as CSV, plots as PNG, and
#' the R code that reproduces the shown result as a script.
#'
#' The page keeps the last result shown while a new one is computed; inputs
#' without a steady state give a message beside the inputs and leave the
#' last result in place.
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
# to the deep sea; the starting value of each is the site's.
explorer_slider <- function(name, target, group, label, min, max, step) {
  data.frame(name = name, target = target, group = group, label = label,
             min = min, max = max, step = step, stringsAsFactors = FALSE)
}

explorer_sliders <- function(site = explorer_site("coastal_mud")) {
  table <- rbind(
    explorer_slider("cflux", "forcing", "Deposition and decay",
                    "Organic carbon deposition", 0, 5000, 25),
    explorer_slider("pfast", "forcing", "Deposition and decay",
                    "Fast-decaying fraction", 0, 1, 0.01),
    explorer_slider("rfdet", "forcing", "Deposition and decay",
                    "Decay rate of fast detritus", 0.005, 0.5, 0.005),
    explorer_slider("rsdet", "forcing", "Deposition and decay",
                    "Decay rate of slow detritus", 0, 0.01, 0.0001),
    explorer_slider("o2bw", "forcing", "Bottom water",
                    "O2", 0, 400, 5),
    explorer_slider("no3bw", "forcing", "Bottom water",
                    "NO3", 0, 60, 1),
    explorer_slider("nh3bw", "forcing", "Bottom water",
                    "NH3", 0, 60, 1),
    explorer_slider("temperature", "temperature", "Bottom water",
                    "Temperature", -2, 30, 0.5),
    explorer_slider("biotcoef", "forcing", "Mixing and burial",
                    "Bioturbation", 0, 1, 0.0001),
    explorer_slider("irrigrate", "forcing", "Mixing and burial",
                    "Irrigation", 0, 1, 0.01),
    explorer_slider("wsed", "forcing", "Mixing and burial",
                    "Burial velocity", 0, 0.01, 0.00001),
    explorer_slider("lightsurf", "forcing", "Light",
                    "Light at the water surface", 0, 1000, 10)
  )
  units <- layout_table("forcings")
  table$unit <- ifelse(table$target == "temperature", "degC",
                       units$unit[match(table$name, units$name)])
  table$value <- vapply(table$name, function(name) {
    if (name == "temperature") site$temperature else
      site$forcings$constant[[name]]
  }, 0, USE.NAMES = FALSE)
  table
}

# One case of the page: the site, the slider values that differ from the
# site's, and the variant. `values` is a named list of slider values; missing
# ones keep the site's. A slider snaps to its steps, so a value within half a
# step of the site's is the site's.
explorer_case <- function(values = list(), microalgae = FALSE,
                          bottom_water = "prescribed",
                          site = "coastal_mud") {
  caller <- "duvrin_explore"
  sliders <- explorer_sliders(explorer_site(site))
  changed <- list(forcing = list(), temperature = list())
  for (k in seq_len(nrow(sliders))) {
    name <- sliders$name[k]
    value <- values[[name]]
    if (is.null(value)) next
    check_number(value, name, caller)
    if (abs(value - sliders$value[k]) >= sliders$step[k] / 2) {
      changed[[sliders$target[k]]][[name]] <- as.numeric(value)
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
# failure and not repeated.
explorer_steady <- function(case) {
  steady <- tryCatch(suppressWarnings(
    duvrin_steady(explorer_parameters(case), explorer_forcings(case),
                  microalgae = case$microalgae,
                  bottom_water = case$bottom_water)),
    error = function(e) conditionMessage(e))
  if (is.character(steady)) {
    return(list(message = explorer_failure(steady)))
  }
  list(case = case, steady = steady, budget = duvrin_budget(steady),
       comparison = duvrin_compare(steady, explorer_site(case$site)),
       message = NULL)
}

# The solver's reason without the advice meant for R code, which does not
# apply to the page.
explorer_failure <- function(text) {
  reason <- sub("; try another y0.*$", "", text)
  reason <- sub("; see deSolve's messages above", "", reason, fixed = TRUE)
  reason <- sub("^duvrin_steady: no steady state found for [^:]*: ", "",
                reason)
  paste0("No steady state for these inputs: ",
         sub("^duvrin_[a-z_]+: ", "", reason), ".")
}

# The key numbers of a steady state: O2 penetration, surface fluxes with
# their direction, pathway shares and budget closure.
explorer_fluxes <- c(O2 = "o2flux", NO3 = "no3flux", NH3 = "nh3flux",
                     ODU = "oduflux", DIC = "dicflux", PO4 = "po4flux")

explorer_numbers <- function(solved) {
  scalars <- duvrin_scalars(solved$steady)
  flux <- unlist(scalars[explorer_fluxes])
  direction <- ifelse(flux > 0, "uptake", ifelse(flux < 0, "release", "none"))
  shares <- unlist(scalars[c("fracoxic", "fracdenit", "fracanoxic")])
  closure <- vapply(solved$budget[c("carbon", "nitrogen", "phosphorus")],
                    function(b) b$relative_closure, 0)
  list(
    penetration = duvrin_penetration(solved$steady),
    fluxes = data.frame(solute = names(explorer_fluxes),
                        `nmol cm-2 d-1` = flux, `mmol m-2 d-1` = flux / 100,
                        direction = direction, row.names = NULL,
                        check.names = FALSE, stringsAsFactors = FALSE),
    shares = data.frame(pathway = c("oxic", "denitrification", "anoxic"),
                        share = shares, row.names = NULL),
    closure = data.frame(element = names(closure), closure = closure,
                         row.names = NULL),
    observations = explorer_observations(solved$comparison)
  )
}

# The model beside the site's observations, as the page lists them.
explorer_observations <- function(comparison) {
  if (nrow(comparison) == 0) return(NULL)
  digits <- function(x) vapply(x, function(v) format(signif(v, 3)), "")
  data.frame(quantity = comparison$label, unit = comparison$unit,
             observed = paste(digits(comparison$low), "to",
                              digits(comparison$high)),
             model = digits(comparison$model),
             inside = ifelse(comparison$inside, "yes", "no"),
             stringsAsFactors = FALSE)
}

# Names drawn in the profile panels of the page.
explorer_profile_names <- function(microalgae) {
  list(concentrations = c("o2", "no3", "nh3", "odu", "dic", "po4",
                          if (microalgae) c("mpbc", "chl")),
       rates = c("oxicmin", "denitrif", "anoxicmin", "nitri1", "oduox",
                 "mpbprod"))
}

# Every scalar output of a steady state as a long table with its unit.
explorer_scalar_table <- function(steady) {
  scalars <- duvrin_scalars(steady)
  scalars$time <- NULL
  layout <- output_layout(steady$variant)
  data.frame(name = names(scalars), value = unlist(scalars[1, ]),
             unit = layout$unit[match(names(scalars), layout$name)],
             row.names = NULL, stringsAsFactors = FALSE)
}

# The seasonal year of a case: light and deposition follow cosines around
# the case's values (light with the mean and amplitude given, deposition
# with the amplitude in percent of the case's deposition and the day of
# maximum given); the other forcings stay at the case's values.
explorer_season_defaults <- list(light_mean = 300, light_amplitude = 220,
                                 cflux_amplitude = 50, cflux_peak = 120)

explorer_year_days <- 0:365
explorer_year_segments <- 12

explorer_season <- function(case, season = explorer_season_defaults) {
  days <- explorer_year_days
  cflux <- explorer_cflux(case)
  series <- data.frame(
    time = days,
    lightsurf = duvrin_light(days, mean = season$light_mean,
                             amplitude = season$light_amplitude),
    cflux = duvrin_seasonal(days, mean = cflux,
                            amplitude = cflux * season$cflux_amplitude / 100,
                            peak = season$cflux_peak))
  constant <- explorer_forcings(case)$constant
  constant <- constant[setdiff(names(constant), c("lightsurf", "cflux"))]
  do.call(duvrin_forcings, c(as.list(constant), list(series = series)))
}

explorer_cflux <- function(case) {
  explorer_forcing_values(case)$cflux
}

# The year of a case, started from its steady state, in monthly pieces; the
# day reached is written to `progress` after each. Runs in the background
# process of the page.
explorer_year <- function(case, season, progress) {
  parameters <- explorer_parameters(case)
  steady <- duvrin_steady(parameters, explorer_forcings(case),
                          microalgae = case$microalgae,
                          bottom_water = case$bottom_water)
  duvrin_run(explorer_year_days, parameters, explorer_season(case, season),
             y0 = steady, microalgae = case$microalgae,
             bottom_water = case$bottom_water,
             segments = explorer_year_segments,
             progress = function(day) {
               # Replaced whole, so that the page never reads a half-written
               # file.
               writeLines(format(day), paste0(progress, ".new"))
               file.rename(paste0(progress, ".new"), progress)
             })
}

# One line saying what the shown year is.
explorer_year_label <- function(case, season, seconds) {
  changed <- c(case$forcings,
               if (!is.null(case$temperature)) list(temperature = case$temperature))
  changed <- changed[setdiff(names(changed), c("cflux", "lightsurf"))]
  paste0(
    "One year at the site ", case$site, ", ",
    variant_label(model_variant(case$microalgae, case$bottom_water, "")),
    "; light ", explorer_number(season$light_mean), " +/- ",
    explorer_number(season$light_amplitude),
    " umol photons m-2 s-1 (highest on day 172); deposition ",
    explorer_number(explorer_cflux(case)), " nmol C cm-2 d-1 +/- ",
    explorer_number(season$cflux_amplitude), " % (highest on day ",
    explorer_number(season$cflux_peak), ")",
    if (length(changed) > 0) {
      paste0("; ", paste0(names(changed), " = ",
                          vapply(changed, explorer_number, ""),
                          collapse = ", "))
    },
    ". Computed in ", sprintf("%.1f", seconds), " s.")
}

# The R code that reproduces the steady state of a case and, with `season`,
# its year. Only numbers and the fixed names of the variant enter the code.
explorer_code <- function(case, season = NULL) {
  variant <- paste0("microalgae = ", deparse(case$microalgae),
                    ", bottom_water = ", deparse(case$bottom_water))
  changed <- case$forcings
  if (!is.null(case$temperature)) {
    changed$ratefactor <- paste0("duvrin_q10(",
                                 explorer_number(case$temperature), ")")
  }
  code <- c(
    "library(DUVRIN)",
    paste0("site <- duvrin_site(", deparse(case$site), ")"),
    if (is.null(case$temperature)) {
      "parameters <- site$parameters"
    } else {
      c("keep <- setdiff(names(site$parameters), c(names(site$grid),",
        paste0("  ", paste0("\"", explorer_diffusion, "\"", collapse = ", "),
               "))"),
        "parameters <- do.call(duvrin_parameters, c(site$parameters[keep],",
        paste0("  list(grid = site$grid, temperature = ",
               explorer_number(case$temperature), ","),
        "       salinity = site$salinity, pressure = site$pressure)))")
    },
    if (length(changed) == 0) {
      "forcings <- site$forcings"
    } else {
      c("forcings <- as.list(site$forcings$constant)",
        paste0("forcings[c(", paste0("\"", names(changed), "\"",
                                     collapse = ", "), ")] <- list(",
               paste0(vapply(changed, function(v) {
                 if (is.character(v)) v else explorer_number(v)
               }, ""), collapse = ", "), ")"),
        "forcings <- do.call(duvrin_forcings, forcings)")
    },
    paste0("steady <- duvrin_steady(parameters, forcings, ", variant, ")"),
    "duvrin_penetration(steady)",
    paste0("duvrin_scalars(steady)[, c(",
           paste0("\"", explorer_fluxes, "\"", collapse = ", "), ")]"),
    "duvrin_budget(steady)",
    "duvrin_compare(steady, site)",
    "plot(steady)")
  if (is.null(season)) return(code)
  number <- explorer_number
  c(code,
    "",
    paste0("days <- ", deparse(explorer_year_days)),
    "series <- data.frame(time = days,",
    paste0("  lightsurf = duvrin_light(days, mean = ",
           number(season$light_mean), ", amplitude = ",
           number(season$light_amplitude), "),"),
    paste0("  cflux = duvrin_seasonal(days, mean = ",
           number(explorer_cflux(case)), ", amplitude = ",
           number(explorer_cflux(case)), " * ",
           number(season$cflux_amplitude), " / 100, peak = ",
           number(season$cflux_peak), "))"),
    "constant <- forcings$constant[setdiff(names(forcings$constant),",
    "                                      c(\"lightsurf\", \"cflux\"))]",
    paste0("season <- do.call(duvrin_forcings, c(as.list(constant), ",
           "list(series = series)))"),
    paste0("year <- duvrin_run(days, parameters, season, y0 = steady, ",
           variant, ", segments = ", explorer_year_segments, ")"),
    "plot(year, type = \"fluxes\")",
    "plot(year, type = \"image\")")
}

# A number as the shortest literal that reads back as the same double.
explorer_number <- function(x) {
  for (digits in 15:17) {
    text <- formatC(x, digits = digits, format = "g")
    if (as.numeric(text) == x) break
  }
  trimws(text)
}
