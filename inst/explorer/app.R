# The DUVRIN explorer page: the site, the variant and the sliders on the
# left, the steady state of their values and one seasonal year in two tabs.
# What the page computes lives in the package (R/explore.R,
# R/explore-year.R); the files in R/ here lay out the sidebar and each tab
# as a Shiny module (Shiny sources them before this file).

library(shiny)

sites <- DUVRIN::duvrin_sites()
sliders <- explorer$explorer_sliders()

ui <- fluidPage(
  tags$head(tags$script(HTML(page_script)), tags$style(HTML(page_style))),
  div(class = "busy label label-info", "Computing..."),
  titlePanel("DUVRIN explorer", windowTitle = "DUVRIN explorer"),
  sidebarLayout(
    sidebar_ui(sites, sliders),
    mainPanel(
      width = 9,
      tabsetPanel(
        id = "tab",
        tabPanel("Steady state", value = "steady", steady_ui("steady")),
        tabPanel("Seasonal year", value = "year", year_ui("year"))
      )
    )
  )
)

server <- function(input, output, session) {
  case <- sidebar_server(input, session, sliders)
  steady <- steady_server("steady", case)
  year <- year_server("year", case)
  observe(session$sendCustomMessage("explorer-solving",
                                    steady$solving() || year$running()))
  exportTestValues(
    case = steady$shown()$case,
    penetration = steady$numbers()$penetration,
    fluxes = DUVRIN::duvrin_scalars(steady$shown()$steady)[
      explorer$explorer_fluxes],
    failure = steady$failure(),
    steady_solving = steady$solving(),
    year_running = year$running(),
    year_stale = year$stale(),
    year_fluxes = if (!is.null(year$result())) {
      DUVRIN::duvrin_scalars(year$result())[explorer$explorer_fluxes]
    },
    year_message = year$message()
  )
}

shinyApp(ui, server)
