# The seasonal-year tab: one year of the sidebar's case with seasonal light
# and deposition, run on a worker thread while the page's R process serves
# other sessions (explorer_year_job(), polled, with the days done on a
# progress bar), its flux series and time-depth images, and their downloads
# once a year has run. A year shown for other inputs than the current ones
# carries a note that says so.

year_ui <- function(id) {
  ns <- NS(id)
  tagList(
    p("One year of the inputs on the left, with seasonal light and organic ",
      "carbon deposition around the deposition slider, after a year of ",
      "spin-up from their steady state in the dark (as duvrin_site_year() ",
      "does for a site)."),
    fluidRow(
      class = "year-settings",
      column(3, numericInput(ns("light_mean"), HTML(
        "Mean light, \u00b5mol photons m<sup>\u22122</sup> s<sup>\u22121</sup>"),
        300, min = 0, step = 10)),
      column(3, numericInput(ns("light_amplitude"), HTML(
        "Light amplitude, \u00b5mol photons m<sup>\u22122</sup> s<sup>\u22121</sup>"),
        220, min = 0, step = 10)),
      column(3, numericInput(ns("cflux_amplitude"),
                             "Deposition amplitude, % of the mean",
                             50, min = 0, max = 100, step = 5)),
      column(3, numericInput(ns("cflux_peak"), "Deposition maximum, day",
                             120, min = 0, max = 365, step = 1))
    ),
    fluidRow(
      column(3, actionButton(ns("run_year"), "Run one year",
                             class = "btn-primary")),
      column(5, selectInput(ns("year_depth_max"), "Depth shown",
                            explorer$explorer_depth_choices, width = "300px"))
    ),
    div(class = "status", uiOutput(ns("year_status"))),
    div(class = "results",
        uiOutput(ns("overlay")),
        plotOutput(ns("year_fluxes"), height = "640px"),
        plotOutput(ns("year_image"), height = "560px")),
    uiOutput(ns("downloads"))
  )
}

year_server <- function(id, case) {
  moduleServer(id, function(input, output, session) {
    year <- reactiveValues(job = NULL, pending = NULL, result = NULL,
                           case = NULL, season = NULL, message = NULL)
    season <- reactive(list(light_mean = input$light_mean,
                            light_amplitude = input$light_amplitude,
                            cflux_amplitude = input$cflux_amplitude,
                            cflux_peak = input$cflux_peak))
    observeEvent(input$run_year, safely(year_start(year, case(), season()),
                                        function(message) {
                                          year$message <- message
                                        }))
    observe({
      job <- req(year$job)
      safely(year_collect(year, job), function(message) {
        year$job <- NULL
        year$message <- paste("The year did not run:", message)
      })
    })
    session$onSessionEnded(function() {
      job <- isolate(year$job)
      if (!is.null(job)) job$cancel()
    })
    # Whether the year shown is not that of the current inputs, and whether
    # the one being computed is.
    current <- function(run) {
      identical(run$case, case()) && identical(run$season, season())
    }
    stale <- reactive({
      !is.null(year$result) && (!is.null(year$job) || !current(year))
    })
    computing_current <- reactive(!is.null(year$job) && current(year$pending))
    year_outputs(input, output, session, year, stale, computing_current)
    list(running = reactive(!is.null(year$job)),
         result = reactive(year$result), message = reactive(year$message),
         stale = stale)
  })
}

# Starts the year of `case` with the seasonal `settings` in the background,
# unless the settings are out of range; a year being computed for other
# inputs is stopped, one for the same inputs goes on.
year_start <- function(year, case, settings) {
  if (is.null(case) || !is.null(case$invalid)) return()
  if (!is.null(year$job)) {
    if (identical(year$pending$case, case) &&
        identical(year$pending$season, settings)) {
      return()
    }
    year$job$cancel()
    year$job <- NULL
  }
  valid <- vapply(settings, function(v) {
    is.numeric(v) && length(v) == 1 && is.finite(v) && v >= 0
  }, logical(1))
  if (!all(valid) || settings$cflux_amplitude > 100) {
    year$message <- paste("The seasonal settings must be numbers of 0 or",
                          "more, the deposition amplitude at most 100 %.")
    return()
  }
  year$message <- NULL
  year$pending <- list(case = case, season = settings, started = Sys.time())
  year$job <- explorer$explorer_year_job(case, settings)
}

# Polls the year being computed, `job`, and takes its result, or the reason
# it did not run as the message, when it ends.
year_collect <- function(year, job) {
  outcome <- job$poll()
  if (is.null(outcome)) {
    invalidateLater(20)
    return()
  }
  year$job <- NULL
  year$message <- outcome$message
  if (!is.null(outcome$message)) return()
  year$result <- outcome$year
  year$case <- year$pending$case
  year$season <- year$pending$season
  # The observations the year's variant does not compute, which its R code
  # leaves out.
  year$skipped <- names(explorer$explorer_comparison(
    outcome$year, explorer$explorer_site(year$case$site))$skipped)
  year$seconds <- as.numeric(difftime(Sys.time(), year$pending$started,
                                      units = "secs"))
}

# The days the year being computed has done, NULL when none is.
year_done <- function(year) {
  if (is.null(year$job)) return(NULL)
  invalidateLater(200)
  year$job$done()
}

# The state of the year: its message, the label of the year shown, or the
# progress of the year being computed, which says so when it is of inputs
# that have changed since (not `current`).
year_status <- function(year, done, current = TRUE) {
  if (!is.null(year$message)) return(message_box(year$message, "warning"))
  if (is.null(done)) {
    if (is.null(year$result)) return(p(class = "sign", "Not run yet."))
    return(p(class = "sign", explorer$explorer_year_label(
      year$case, year$season, year$seconds)))
  }
  percent <- round(100 * done / explorer$explorer_year_work())
  # The words beside the bar, where they stay readable at any width.
  spinup <- done < explorer$explorer_spinup_years *
    max(explorer$explorer_year_days)
  div(class = "year-progress",
      div(class = "progress",
          div(class = "progress-bar progress-bar-striped active",
              role = "progressbar", `aria-valuenow` = percent,
              `aria-valuemin` = 0, `aria-valuemax` = 100,
              style = sprintf("width: %d%%; min-width: 3em;", percent),
              sprintf("%d %%", percent))),
      span(class = "sign", paste0(
        if (spinup) "Computing the spin-up year" else "Computing the year",
        if (!current) {
          " of earlier inputs: \"Run one year\" starts the current ones"
        })))
}

year_outputs <- function(input, output, session, year, stale,
                         computing_current) {
  ns <- session$ns
  output$year_status <- renderUI(year_status(year, year_done(year),
                                              computing_current()))
  output$overlay <- renderUI({
    req(stale())
    stale_note(if (computing_current()) {
      "A year of the current inputs is being computed."
    } else {
      "The inputs have changed since this year ran: run it again for them."
    }, tags$br(), paste0("Shown: the year of ",
                         explorer$explorer_case_label(year$case), "."))
  })
  fluxes <- function() {
    plot(year$result, type = "fluxes",
         which = c("cflux", unname(explorer$explorer_fluxes)),
         main = explorer$explorer_year_caption(year$result))
  }
  images <- function() {
    plot(year$result, type = "image",
         which = c("o2", "no3", "nh3", "odu",
                   if (year$case$microalgae) c("mpbc", "chl")),
         depth_max = explorer$explorer_depth(input$year_depth_max),
         main = explorer$explorer_year_caption(year$result))
  }
  output$year_fluxes <- renderPlot({
    req(year$result)
    fluxes()
  })
  output$year_image <- renderPlot({
    req(year$result)
    images()
  })
  output$downloads <- renderUI({
    if (is.null(year$result)) {
      return(p(class = "sign downloads",
               "The downloads appear here once a year has run."))
    }
    download_row(
      downloadButton(ns("download_year_fluxes"), "Flux series (CSV)"),
      downloadButton(ns("download_year_plots"), "Flux series (PNG)"),
      downloadButton(ns("download_year_images"), "Images (PNG)"),
      downloadButton(ns("download_year_code"), "R code"))
  })
  year_downloads(output, year, fluxes, images)
}

year_downloads <- function(output, year, fluxes, images) {
  png_of <- function(draw) {
    function(file) {
      grDevices::png(file, width = 1800, height = 1200, res = 150)
      on.exit(grDevices::dev.off())
      draw()
    }
  }
  output$download_year_fluxes <- downloadHandler(
    "duvrin-year-scalars.csv",
    function(file) utils::write.csv(
      explorer$scalars_with_units(year$result), file, row.names = FALSE,
      fileEncoding = "UTF-8"))
  output$download_year_plots <- downloadHandler("duvrin-year-fluxes.png",
                                                png_of(fluxes))
  output$download_year_images <- downloadHandler("duvrin-year-images.png",
                                                 png_of(images))
  output$download_year_code <- downloadHandler(
    "duvrin-year.R",
    function(file) writeLines(explorer$explorer_code(
      year$case, year$season, skipped = year$skipped), file))
}
