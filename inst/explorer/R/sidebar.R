# The sidebar: the site, the model variant and the sliders, and the case
# they make. Its inputs keep their plain names (cflux, o2bw, ...), the names
# of the model's forcings. Nothing in it changes height while the page
# computes, so that a slider never moves under the pointer.

slider_input <- function(row) {
  label <- HTML(paste0(row$label, if (row$unit != "") paste0(", ", row$unit),
                       if (row$scale == "log") " (log scale)"))
  input <- sliderInput(row$name, label, min = row$min, max = row$max,
                       value = row$value, step = row$step, ticks = FALSE,
                       width = "100%")
  if (row$scale == "log") {
    input <- htmltools::tagQuery(input)$find("input")$
      addAttrs(`data-scale` = "log",
               `data-site-value` = format(row$site_value))$allTags()
  }
  input
}

slider_groups <- function(sliders) {
  lapply(unique(sliders$group), function(group) {
    tagList(h4(group), lapply(which(sliders$group == group), function(k) {
      slider_input(sliders[k, ])
    }))
  })
}

sidebar_ui <- function(sites, sliders) {
  sidebarPanel(
    width = 3,
    div(
      class = "sidebar-scroll",
      selectInput("site", "Site", stats::setNames(sites$name, sites$title)),
      checkboxInput("microalgae", "Dynamic microalgae", FALSE),
      radioButtons("bottom_water", "Bottom water",
                   c("prescribed" = "prescribed",
                     "dynamic box" = "dynamic"), inline = TRUE),
      actionButton("reset", "Back to the site's values", class = "btn-sm"),
      slider_groups(sliders)
    )
  )
}

# The case of the sidebar's inputs, or a list whose `invalid` gives the
# reason where they make none (which only a page other than this one can
# send). A new site moves the sliders to its values; until the page has
# moved them, the sliders hold no case.
sidebar_server <- function(input, session, sliders) {
  set_sliders <- function(site) {
    values <- explorer$explorer_sliders(explorer$explorer_site(site))
    for (k in seq_len(nrow(sliders))) {
      updateSliderInput(session, sliders$name[k], value = values$value[k])
    }
    session$sendCustomMessage("explorer-site", as.list(stats::setNames(
      values$site_value, values$name)))
  }
  observeEvent(input$site, safely({
    for (name in c(sliders$name, "microalgae")) {
      freezeReactiveValue(input, name)
    }
    set_sliders(input$site)
    updateCheckboxInput(session, "microalgae",
                        value = explorer$explorer_site(input$site)$microalgae)
  }, function(message) NULL), ignoreInit = TRUE, priority = 10)
  observeEvent(input$reset, safely(set_sliders(input$site),
                                   function(message) NULL))
  reactive({
    values <- lapply(sliders$name, function(name) input[[name]])
    names(values) <- sliders$name
    bottom_water <- if (is.null(input$bottom_water)) {
      "prescribed"
    } else {
      input$bottom_water
    }
    safely(
      explorer$explorer_case(values, microalgae = isTRUE(input$microalgae),
                             bottom_water = bottom_water, site = input$site),
      function(message) list(invalid = message))
  })
}
