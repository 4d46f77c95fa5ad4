# The DUVRIN explorer page: sliders and variant switches on the left, the
# steady state of their values and one seasonal year in two tabs. What the
# page computes lives in the package (R/explore.R); this file lays it out.

library(shiny)

# The package's functions by its namespace, which loads the installed
# package (and registers its plot methods) without attaching it.
explorer <- asNamespace("DUVRIN")
sites <- DUVRIN::duvrin_sites()
sliders <- explorer$explorer_sliders()

slider_input <- function(k) {
  row <- sliders[k, ]
  sliderInput(row$name, paste0(row$label, ", ", row$unit), min = row$min,
              max = row$max, value = row$value, step = row$step,
              ticks = FALSE, width = "100%")
}

slider_groups <- lapply(unique(sliders$group), function(group) {
  tagList(h4(group), lapply(which(sliders$group == group), slider_input))
})

download_row <- function(...) {
  div(class = "downloads", ...)
}

# Shiny's sliders send their value 250 ms after they stop moving; 100 ms
# keeps a dragged slider from sending every step and brings a change to the
# drawn result within half a second. Without that binding, Shiny's default
# stays.
slider_delay <- "
  var slider = Shiny.inputBindings.bindingNames['shiny.sliderInput'];
  if (slider) {
    slider.binding.getRatePolicy = function() {
      return {policy: 'debounce', delay: 100};
    };
  }"

ui <- fluidPage(
  tags$head(tags$script(HTML(slider_delay)), tags$style(HTML("
    .busy { display: none; color: #31708f; font-weight: bold; }
    html.shiny-busy .busy { display: block; }
    .status { margin: 8px 0; }
    .downloads { margin: 10px 0 20px 0; }
    .downloads .btn { margin: 0 6px 6px 0; }
    h4 { margin-top: 18px; }
    .sign { color: #555; font-size: 90%; }
    .sidebar-scroll { max-height: calc(100vh - 90px); overflow-y: auto; }
  "))),
  titlePanel("DUVRIN explorer", windowTitle = "DUVRIN explorer"),
  sidebarLayout(
    sidebarPanel(
      width = 3,
      div(
        class = "sidebar-scroll",
        selectInput("site", "Site", stats::setNames(sites$name, sites$title)),
        checkboxInput("microalgae", "Dynamic microalgae", FALSE),
        radioButtons("bottom_water", "Bottom water",
                     c("prescribed" = "prescribed",
                       "dynamic box" = "dynamic"), inline = TRUE),
        div(class = "status", uiOutput("status")),
        div(class = "busy", "Computing..."),
        actionButton("reset", "Back to the site's values",
                     class = "btn-sm"),
        slider_groups
      )
    ),
    mainPanel(
      width = 9,
      tabsetPanel(
        id = "tab",
        tabPanel(
          "Steady state", value = "steady",
          fluidRow(
            column(4,
                   h4("O2 penetration depth"),
                   uiOutput("penetration"),
                   h4("Surface fluxes"),
                   tableOutput("fluxes"),
                   p(class = "sign", "Positive into the sediment ",
                     "(uptake), negative out of it (release)."),
                   h4("Mineralisation pathways"),
                   tableOutput("shares"),
                   h4("Budget closure (relative)"),
                   tableOutput("closure")),
            column(8,
                   selectInput("depth_max", "Depth shown, cm",
                               c(1, 2, 3, 5, 10, 30), selected = 3,
                               width = "160px"),
                   uiOutput("shown_label"),
                   plotOutput("concentrations", height = "auto"),
                   plotOutput("rates", height = "auto"))
          ),
          h4("The site's observations"),
          tableOutput("observation_table"),
          uiOutput("observations"),
          download_row(
            downloadButton("download_profiles", "Profiles (CSV)"),
            downloadButton("download_fluxes", "Fluxes and rates (CSV)"),
            downloadButton("download_plots", "Plots (PNG)"),
            downloadButton("download_code", "R code"))
        ),
        tabPanel(
          "Seasonal year", value = "year",
          p("One year from the steady state of the inputs on the left, ",
            "with seasonal light and organic carbon deposition around ",
            "the deposition slider."),
          fluidRow(
            column(3, numericInput("light_mean",
                                   "Mean light, umol photons m-2 s-1",
                                   300, min = 0, step = 10)),
            column(3, numericInput("light_amplitude", "Light amplitude",
                                   220, min = 0, step = 10)),
            column(3, numericInput("cflux_amplitude",
                                   "Deposition amplitude, % of the mean",
                                   50, min = 0, max = 100, step = 5)),
            column(3, numericInput("cflux_peak", "Deposition maximum, day",
                                   120, min = 0, max = 365, step = 1))
          ),
          fluidRow(
            column(3, actionButton("run_year", "Run one year",
                                   class = "btn-primary")),
            column(3, selectInput("year_depth_max", "Depth shown, cm",
                                  c(1, 2, 3, 5, 10, 30), selected = 2,
                                  width = "160px"))
          ),
          div(class = "status", uiOutput("year_status")),
          plotOutput("year_fluxes", height = "420px"),
          plotOutput("year_image", height = "420px"),
          download_row(
            downloadButton("download_year_fluxes", "Flux series (CSV)"),
            downloadButton("download_year_plots", "Flux series (PNG)"),
            downloadButton("download_year_images", "Images (PNG)"),
            downloadButton("download_year_code", "R code"))
        )
      )
    )
  )
)

message_box <- function(text, kind) {
  div(class = paste0("alert alert-", kind), role = "alert", text)
}

server <- function(input, output, session) {
  # Inputs that are not numbers or choices of the page (which only a page
  # other than this one can send) make no case.
  case <- reactive({
    values <- lapply(sliders$name, function(name) input[[name]])
    names(values) <- sliders$name
    bottom_water <- if (is.null(input$bottom_water)) {
      "prescribed"
    } else {
      input$bottom_water
    }
    tryCatch(
      explorer$explorer_case(values, microalgae = isTRUE(input$microalgae),
                             bottom_water = bottom_water, site = input$site),
      error = function(e) NULL)
  })

  # A new site moves the sliders to its values; until the page has moved
  # them, the sliders hold no case.
  set_sliders <- function(site) {
    values <- explorer$explorer_sliders(explorer$explorer_site(site))$value
    for (k in seq_len(nrow(sliders))) {
      updateSliderInput(session, sliders$name[k], value = values[k])
    }
  }
  observeEvent(input$site, {
    for (name in c(sliders$name, "microalgae")) {
      freezeReactiveValue(input, name)
    }
    set_sliders(input$site)
    updateCheckboxInput(session, "microalgae",
                        value = explorer$explorer_site(input$site)$microalgae)
  }, ignoreInit = TRUE, priority = 10)
  observeEvent(input$reset, set_sliders(input$site))

  # The last case that has a steady state stays shown; a case without one
  # only sets the message. The base model solves in this process within a
  # fraction of a second; with dynamic microalgae a steady state takes
  # seconds and is solved in a background R process, which a newer change
  # replaces.
  shown <- reactiveVal(explorer$explorer_steady(explorer$explorer_case()))
  failure <- reactiveVal(NULL)
  steady_job <- reactiveVal(NULL)
  accept <- function(solved) {
    if (is.null(solved$message)) {
      shown(solved)
      failure(NULL)
    } else {
      failure(solved$message)
    }
  }
  observeEvent(case(), {
    running <- steady_job()
    if (!is.null(running)) {
      running$kill()
      steady_job(NULL)
    }
    if (identical(case(), shown()$case)) {
      failure(NULL)
    } else if (case()$microalgae) {
      steady_job(callr::r_bg(function(case) explorer_steady(case),
                             args = list(case = case()), package = "DUVRIN"))
    } else {
      accept(explorer$explorer_steady(case()))
    }
  }, ignoreInit = TRUE)
  observe({
    job <- steady_job()
    req(job)
    if (job$is_alive()) {
      invalidateLater(100)
      return()
    }
    solved <- tryCatch(job$get_result(), error = function(e) {
      list(message = paste("The steady state could not be computed:",
                           conditionMessage(e)))
    })
    steady_job(NULL)
    accept(solved)
  })

  output$status <- renderUI({
    if (!is.null(steady_job())) {
      return(message_box(paste("Computing the steady state with dynamic",
                               "microalgae; the last result stays shown."),
                         "info"))
    }
    if (is.null(failure())) return(NULL)
    message_box(tagList(failure(), tags$br(),
                        "Shown: the last inputs that had one."), "warning")
  })
  numbers <- reactive(explorer$explorer_numbers(shown()))
  output$penetration <- renderUI({
    depth <- numbers()$penetration
    strong(if (is.na(depth)) {
      "O2 does not fall below 1 uM in the column"
    } else {
      sprintf("%.2f mm (O2 below 1 uM)", 10 * depth)
    })
  })
  output$fluxes <- renderTable(numbers()$fluxes, digits = 2)
  output$shares <- renderTable({
    shares <- numbers()$shares
    shares$share <- sprintf("%.1f %%", 100 * shares$share)
    shares
  })
  output$closure <- renderTable(numbers()$closure, digits = 2,
                                display = c("s", "s", "e"))
  output$observation_table <- renderTable(numbers()$observations)
  output$observations <- renderUI({
    observed <- numbers()$observations
    p(class = "sign", if (is.null(observed)) {
      "This site has no observations."
    } else {
      sprintf("%d of %d inside the observed range.",
              sum(observed$inside == "yes"), nrow(observed))
    })
  })

  depth_max <- reactive(as.numeric(input$depth_max))
  profile_names <- reactive(
    explorer$explorer_profile_names(shown()$case$microalgae))
  output$shown_label <- renderUI(
    p(class = "sign", paste0("Steady state of the ",
                             explorer$variant_label(shown()$steady$variant),
                             ".")))
  # Room for a third row of panels when the microalgae are drawn too.
  panel_height <- function(names) {
    function() 210 * explorer$panel_layout(length(names()))[1] + 10
  }
  concentration_names <- reactive(profile_names()$concentrations)
  rate_names <- reactive(profile_names()$rates)
  output$concentrations <- renderPlot(
    plot(shown()$steady, which = concentration_names(),
         depth_max = depth_max()),
    height = panel_height(concentration_names))
  output$rates <- renderPlot(
    plot(shown()$steady, which = rate_names(), depth_max = depth_max()),
    height = panel_height(rate_names))

  output$download_profiles <- downloadHandler(
    "duvrin-steady-profiles.csv",
    function(file) utils::write.csv(explorer$profile_table(shown()$steady),
                                    file, row.names = FALSE))
  output$download_fluxes <- downloadHandler(
    "duvrin-steady-scalars.csv",
    function(file) utils::write.csv(
      explorer$explorer_scalar_table(shown()$steady), file,
      row.names = FALSE))
  output$download_plots <- downloadHandler(
    "duvrin-steady-profiles.png",
    function(file) {
      grDevices::png(file, width = 1800, height = 1200, res = 150)
      on.exit(grDevices::dev.off())
      plot(shown()$steady, which = unlist(profile_names()),
           depth_max = depth_max())
    })
  output$download_code <- downloadHandler(
    "duvrin-steady.R",
    function(file) writeLines(explorer$explorer_code(shown()$case), file))

  # The year runs in a background R process, which writes the last
  # day it has reached to a file that the page reads while it runs.
  year <- reactiveValues(job = NULL, progress = NULL, result = NULL,
                         case = NULL, season = NULL, message = NULL)
  season <- reactive(list(light_mean = input$light_mean,
                          light_amplitude = input$light_amplitude,
                          cflux_amplitude = input$cflux_amplitude,
                          cflux_peak = input$cflux_peak))
  observeEvent(input$run_year, {
    if (is.null(case()) || !is.null(year$job) && year$job$is_alive()) {
      return()
    }
    settings <- season()
    valid <- vapply(settings, function(v) {
      is.numeric(v) && length(v) == 1 && is.finite(v) && v >= 0
    }, logical(1))
    if (!all(valid) || settings$cflux_amplitude > 100) {
      year$message <- paste("The seasonal settings must be numbers of 0 or",
                            "more, the deposition amplitude at most 100 %.")
      return()
    }
    year$message <- NULL
    year$progress <- tempfile("duvrin-year-", fileext = ".txt")
    writeLines("0", year$progress)
    year$pending <- list(case = case(), season = settings,
                         started = Sys.time())
    year$job <- callr::r_bg(
      function(case, season, progress) explorer_year(case, season, progress),
      args = list(case = case(), season = settings,
                  progress = year$progress),
      package = "DUVRIN")
  })
  observe({
    job <- year$job
    req(job)
    if (job$is_alive()) {
      invalidateLater(200)
      return()
    }
    result <- tryCatch(job$get_result(), error = function(e) {
      conditionMessage(if (is.null(e$parent)) e else e$parent)
    })
    if (is.character(result)) {
      year$message <- paste0("The year did not run: ",
                             sub("^duvrin_[a-z_]+: ", "", result), ".")
    } else {
      year$result <- result
      year$case <- year$pending$case
      year$season <- year$pending$season
      year$seconds <- as.numeric(difftime(Sys.time(), year$pending$started,
                                          units = "secs"))
      year$message <- NULL
    }
    unlink(year$progress)
    year$job <- NULL
  })
  session$onSessionEnded(function() {
    for (job in list(isolate(year$job), isolate(steady_job()))) {
      if (!is.null(job)) job$kill()
    }
  })
  year_done <- reactive({
    job <- year$job
    if (is.null(job)) return(NULL)
    invalidateLater(200)
    # A file already removed at the end of the run counts as no progress.
    done <- tryCatch(as.numeric(readLines(year$progress, n = 1, warn = FALSE)),
                     error = function(e) NULL, warning = function(w) NULL)
    if (length(done) == 0 || is.na(done)) 0 else done
  })
  output$year_status <- renderUI({
    if (!is.null(year$message)) return(message_box(year$message, "warning"))
    done <- year_done()
    if (is.null(done)) {
      if (is.null(year$result)) {
        return(p(class = "sign", "Not run yet."))
      }
      return(p(class = "sign", explorer$explorer_year_label(
        year$case, year$season, year$seconds)))
    }
    days <- range(explorer$explorer_year_days)
    percent <- round(100 * (done - days[1]) / (days[2] - days[1]))
    div(class = "progress",
        div(class = "progress-bar progress-bar-striped active",
            role = "progressbar", `aria-valuenow` = percent,
            `aria-valuemin` = 0, `aria-valuemax` = 100,
            style = sprintf("width: %d%%; min-width: 3em;", percent),
            sprintf("%d %%", percent)))
  })
  year_fluxes <- function() {
    plot(year$result, type = "fluxes",
         which = c("cflux", unname(explorer$explorer_fluxes)))
  }
  output$year_fluxes <- renderPlot({
    req(year$result)
    year_fluxes()
  })
  year_images <- function() {
    plot(year$result, type = "image",
         which = c("o2", "no3", "nh3", "odu",
                   if (year$case$microalgae) c("mpbc", "chl")),
         depth_max = as.numeric(input$year_depth_max))
  }
  output$year_image <- renderPlot({
    req(year$result)
    year_images()
  })
  output$download_year_fluxes <- downloadHandler(
    "duvrin-year-scalars.csv",
    function(file) {
      req(year$result)
      utils::write.csv(DUVRIN::duvrin_scalars(year$result), file,
                       row.names = FALSE)
    })
  output$download_year_plots <- downloadHandler(
    "duvrin-year-fluxes.png",
    function(file) {
      req(year$result)
      grDevices::png(file, width = 1800, height = 1200, res = 150)
      on.exit(grDevices::dev.off())
      year_fluxes()
    })
  output$download_year_images <- downloadHandler(
    "duvrin-year-images.png",
    function(file) {
      req(year$result)
      grDevices::png(file, width = 1800, height = 1200, res = 150)
      on.exit(grDevices::dev.off())
      year_images()
    })
  output$download_year_code <- downloadHandler(
    "duvrin-year.R",
    function(file) {
      req(year$result)
      writeLines(explorer$explorer_code(year$case, year$season), file)
    })

  exportTestValues(
    case = shown()$case,
    penetration = numbers()$penetration,
    fluxes = DUVRIN::duvrin_scalars(shown()$steady)[
      explorer$explorer_fluxes],
    failure = failure(),
    steady_running = !is.null(steady_job()),
    year_running = !is.null(year$job),
    year_fluxes = if (!is.null(year$result)) {
      DUVRIN::duvrin_scalars(year$result)[explorer$explorer_fluxes]
    },
    year_message = year$message
  )
}

shinyApp(ui, server)
