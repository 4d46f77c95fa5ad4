# The explorer page in a real browser: shinytest2 drives headless Chromium
# (or Chrome) through chromote. The browser is the one chromote finds
# (CHROMOTE_CHROME, or chromium, chromium-browser, google-chrome on the
# PATH). Chromium refuses to start as root inside its sandbox, so the sandbox
# is switched off only when the tests run as root.

explorer_browser <- function() {
  chrome <- Sys.getenv("CHROMOTE_CHROME")
  if (chrome == "") {
    found <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
    chrome <- unname(found[found != ""][1])
  }
  if (is.na(chrome) || !file.exists(chrome)) "" else chrome
}

# Starts the page in a browser window of `width` x `height` px, or skips
# with the reason; with `url` a new session of the page served there. The
# page and the browser stop when the calling test ends.
explorer_driver <- function(width = 1500, height = 1100, env = parent.frame(),
                            url = NULL) {
  for (package in c("shinytest2", "chromote", "shiny", "callr")) {
    if (!requireNamespace(package, quietly = TRUE)) {
      testthat::skip(paste("browser test: package", package, "is not installed"))
    }
  }
  if (!identical(Sys.getenv("NOT_CRAN"), "true")) {
    testthat::skip("browser test: runs only with NOT_CRAN=true")
  }
  chrome <- explorer_browser()
  if (chrome == "") {
    testthat::skip("browser test: no Chromium or Chrome found (set CHROMOTE_CHROME)")
  }
  withr::local_envvar(CHROMOTE_CHROME = chrome, .local_envir = env)
  arguments <- c(chromote::default_chrome_args(), "--disable-gpu",
                 "--disable-dev-shm-usage",
                 if (identical(unname(Sys.info()["effective_user"]), "root")) "--no-sandbox")
  old <- chromote::get_chrome_args()
  chromote::set_chrome_args(arguments)
  withr::defer(chromote::set_chrome_args(old), envir = env)
  app <- shinytest2::AppDriver$new(if (is.null(url)) {
                                     system.file("explorer", package = "DUVRIN")
                                   } else {
                                     url
                                   },
                                   name = "explorer", width = width, height = height,
                                   load_timeout = 60000, timeout = 30000)
  withr::defer(app$stop(), envir = env)
  app
}

# The page served by an R process of its own, in test mode, for several
# sessions at once; its URL. The process stops when the calling test ends.
explorer_server <- function(env = parent.frame()) {
  if (!requireNamespace("callr", quietly = TRUE)) {
    testthat::skip("browser test: package callr is not installed")
  }
  port <- httpuv::randomPort()
  server <- callr::r_bg(function(port) {
    options(shiny.testmode = TRUE)
    shiny::runApp(system.file("explorer", package = "DUVRIN"), port = port,
                  launch.browser = FALSE)
  }, args = list(port = port), libpath = .libPaths())
  withr::defer(server$kill(), envir = env)
  url <- sprintf("http://127.0.0.1:%d", port)
  for (attempt in 1:600) {
    up <- tryCatch({
      suppressWarnings(readLines(url, n = 1, warn = FALSE))
      TRUE
    }, error = function(e) FALSE)
    if (up || !server$is_alive()) break
    Sys.sleep(0.1)
  }
  if (!up) testthat::fail(paste("the page's server did not start:",
                                server$read_all_error()))
  url
}

# Screenshots of the page are kept in DUVRIN_SCREENSHOTS (the test command
# sets a folder of its build directory), else in the session's temporary
# folder.
explorer_screenshot <- function(app, name) {
  folder <- Sys.getenv("DUVRIN_SCREENSHOTS", file.path(tempdir(), "screenshots"))
  dir.create(folder, showWarnings = FALSE, recursive = TRUE)
  file <- file.path(folder, paste0("explorer-", name, ".png"))
  unlink(file)
  app$get_screenshot(file)
  file
}

# Evaluates the page's R code in a fresh environment, drawing its plots into
# a device that writes nothing, and returns the environment.
run_code <- function(code) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  env <- new.env(parent = globalenv())
  eval(parse(text = code), envir = env)
  env
}

# Slider values at a site (on top of the values `given`) for which
# duvrin_steady() finds no steady state:
# the first of a few hard combinations that fails with the package's solver
# (which of them fails depends on the solver). Without burial and decay of
# the slow detritus there is none to find; the others are sharp fronts
# without mixing.
explorer_failing_values <- function(site = duvrin_site(), given = list()) {
  candidates <- list(list(rsdet = 0, wsed = 0),
                     list(rsdet = 0, wsed = 0, biotcoef = 0),
                     list(cflux = 5000, biotcoef = 0, irrigrate = 0),
                     list(cflux = 5000, biotcoef = 0, irrigrate = 1),
                     list(biotcoef = 0))
  for (values in candidates) {
    forcings <- utils::modifyList(as.list(site$forcings$constant), c(given, values))
    failed <- tryCatch({
      suppressWarnings(duvrin_steady(site$parameters, do.call(duvrin_forcings, forcings)))
      FALSE
    }, error = function(e) TRUE)
    if (failed) return(values)
  }
  testthat::skip("every hard input combination has a steady state with this solver")
}

# The slider positions of the page for slider values: log10 of the value on
# the log-scaled sliders (their lowest position for 0), the value on the
# others.
slider_positions <- function(values, site = "coastal_mud") {
  sliders <- DUVRIN:::explorer_sliders(DUVRIN:::explorer_site(site))
  for (name in names(values)) {
    row <- sliders[sliders$name == name, ]
    if (row$scale == "log") {
      values[[name]] <- if (values[[name]] == 0) row$min else log10(values[[name]])
    }
  }
  values
}

# Where the sidebar's controls sit on the page, px from the top of the
# document: the reset button and every slider.
sidebar_positions <- function(app) {
  unlist(app$get_js("
    Array.from(document.querySelectorAll('#reset, .sidebar-scroll .js-range-slider'))
      .map(function(el) {
        var box = (el.closest('.form-group') || el).getBoundingClientRect();
        return box.top + window.scrollY;
      })"))
}
