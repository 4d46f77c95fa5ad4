# The steady-state tab: the steady state of the sidebar's case, its key
# numbers beside its profiles, the site's observations and the downloads.
# The steady state solves on a worker thread while the page's R process
# serves other sessions; inputs without a steady state leave the last result
# in place under a note that says so, laid over the results.

steady_ui <- function(id) {
  ns <- NS(id)
  div(
    class = "results",
    uiOutput(ns("overlay")),
    fluidRow(
      div(class = "col-lg-8",
          selectInput(ns("depth_max"), "Depth shown",
                      explorer$explorer_depth_choices, width = "300px"),
          uiOutput(ns("shown_label")),
          plotOutput(ns("concentrations"), height = "auto"),
          plotOutput(ns("rates"), height = "auto")),
      div(class = "col-lg-4 numbers",
          h4(HTML("O<sub>2</sub> penetration depth")),
          uiOutput(ns("penetration")),
          h4("Surface fluxes"),
          tableOutput(ns("fluxes")),
          p(class = "sign", "Positive into the sediment ",
            "(uptake), negative out of it (release). The total O2 flux ",
            "is diffusion across the surface plus irrigation."),
          uiOutput(ns("box")),
          h4("Mineralisation pathways"),
          tableOutput(ns("shares")),
          h4("Budget closure (relative)"),
          tableOutput(ns("closure")))
    ),
    h4("The site's observations"),
    tableOutput(ns("observation_table")),
    uiOutput(ns("observations")),
    download_row(
      downloadButton(ns("download_profiles"), "Profiles (CSV)"),
      downloadButton(ns("download_fluxes"), "Fluxes and rates (CSV)"),
      downloadButton(ns("download_plots"), "Plots (PNG)"),
      downloadButton(ns("download_code"), "R code"))
  )
}

# Solves each new case in the background (a newer case replaces the one
# being solved), polling for its result; returns the result shown and the
# failure of the current inputs (NULL when they are the ones shown).
steady_server <- function(id, case) {
  moduleServer(id, function(input, output, session) {
    shown <- reactiveVal(explorer$explorer_first())
    failure <- reactiveVal(NULL)
    pending <- reactiveVal(NULL)
    cancel <- function() {
      job <- isolate(pending())
      if (!is.null(job)) job$cancel()
      pending(NULL)
    }
    report <- function(message) {
      failure(paste("The steady state could not be computed:", message))
    }
    observeEvent(case(), safely({
      cancel()
      current <- case()
      if (!is.null(current$invalid)) {
        failure(paste("These inputs make no case:", current$invalid))
      } else if (identical(current, shown()$case)) {
        failure(NULL)
      } else {
        pending(explorer$explorer_steady_job(current))
      }
    }, report), ignoreInit = TRUE)
    observe({
      job <- req(pending())
      safely({
        solved <- job$poll()
        if (is.null(solved)) {
          invalidateLater(20)
        } else {
          pending(NULL)
          if (is.null(solved$message)) shown(solved)
          failure(solved$message)
        }
      }, function(message) {
        pending(NULL)
        report(message)
      })
    })
    session$onSessionEnded(cancel)
    output$overlay <- renderUI({
      req(failure())
      stale_note(failure(), tags$br(), paste0(
        "Shown instead: ", explorer$explorer_case_label(shown()$case), "."))
    })
    numbers <- reactive(explorer$explorer_numbers(shown()))
    steady_numbers(output, numbers, session$ns)
    steady_plots(input, output, shown)
    steady_downloads(input, output, shown)
    list(shown = shown, failure = failure, numbers = numbers,
         solving = reactive(!is.null(pending())))
  })
}

steady_numbers <- function(output, numbers, ns) {
  output$penetration <- renderUI({
    depth <- numbers()$penetration
    strong(HTML(if (is.na(depth)) {
      "O<sub>2</sub> does not fall below 1 \u00b5M in the column"
    } else {
      sprintf("%.2f mm (O<sub>2</sub> below 1 \u00b5M)", 10 * depth)
    }))
  })
  output$fluxes <- renderTable(numbers()$fluxes, digits = 2,
                               sanitize.text.function = identity)
  output$box <- renderUI({
    req(numbers()$box)
    tagList(h4("Bottom-water box"), tableOutput(ns("box_table")))
  })
  output$box_table <- renderTable(req(numbers()$box), digits = 3,
                                  sanitize.text.function = identity)
  output$shares <- renderTable(numbers()$shares)
  output$closure <- renderTable(numbers()$closure, digits = 2,
                                display = c("s", "s", "e"))
  output$observation_table <- renderTable(numbers()$observations,
                                          sanitize.text.function = identity)
  output$observations <- renderUI({
    observed <- numbers()$observations
    skipped <- numbers()$skipped
    p(class = "sign",
      if (is.null(observed)) {
        "No observation of this site is computed by this model variant."
      } else {
        sprintf("%d of %d inside the observed range.",
                sum(observed$inside == "yes"), nrow(observed))
      },
      if (length(skipped) > 0) {
        paste0(" Not compared: ", paste(names(skipped), collapse = ", "),
               " (", unique(skipped)[1], ").")
      })
  })
}

steady_plots <- function(input, output, shown) {
  depth_max <- reactive(explorer$explorer_depth(input$depth_max))
  names <- reactive(explorer$explorer_profile_names(shown()$case$microalgae))
  output$shown_label <- renderUI(p(class = "sign", paste0(
    "Steady state of the ", explorer$variant_label(shown()$steady$variant),
    ". ", explorer$explorer_depth_label(shown()$steady, depth_max()))))
  # Room for a third row of panels when the microalgae are drawn too.
  panel_height <- function(which) {
    function() 210 * explorer$panel_layout(length(which()))[1] + 10
  }
  concentrations <- reactive(names()$concentrations)
  rates <- reactive(names()$rates)
  output$concentrations <- renderPlot(
    plot(shown()$steady, which = concentrations(), depth_max = depth_max()),
    height = panel_height(concentrations))
  output$rates <- renderPlot(
    plot(shown()$steady, which = rates(), depth_max = depth_max()),
    height = panel_height(rates))
}

steady_downloads <- function(input, output, shown) {
  output$download_profiles <- downloadHandler(
    "duvrin-steady-profiles.csv",
    function(file) utils::write.csv(explorer$profile_table(shown()$steady),
                                    file, row.names = FALSE,
                                    fileEncoding = "UTF-8"))
  output$download_fluxes <- downloadHandler(
    "duvrin-steady-scalars.csv",
    function(file) utils::write.csv(
      explorer$explorer_scalar_table(shown()$steady), file,
      row.names = FALSE, fileEncoding = "UTF-8"))
  output$download_plots <- downloadHandler(
    "duvrin-steady-profiles.png",
    function(file) {
      grDevices::png(file, width = 1800, height = 1200, res = 150)
      on.exit(grDevices::dev.off())
      plot(shown()$steady,
           which = unlist(explorer$explorer_profile_names(
             shown()$case$microalgae)),
           depth_max = explorer$explorer_depth(input$depth_max))
    })
  output$download_code <- downloadHandler(
    "duvrin-steady.R",
    function(file) writeLines(explorer$explorer_code(
      shown()$case, skipped = names(shown()$comparison$skipped)), file))
}
