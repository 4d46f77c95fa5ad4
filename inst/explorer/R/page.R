# What every part of the page shares: its style, the scripts that tune
# Shiny's sliders, messages, the notes laid over results that are stale or
# being computed, and a guard that keeps one failing step from taking the
# page down.

# The package's functions by its namespace, which loads the installed
# package (and registers its plot methods) without attaching it. Defined
# here, where Shiny sources the modules, so that the modules and app.R see
# it.
explorer <- asNamespace("DUVRIN")

# Shiny's sliders send their value 250 ms after they stop moving; 100 ms
# keeps a dragged slider from sending every step and brings a change to the
# drawn result within half a second. Sliders marked data-scale="log" move in
# log10 steps and show the value 10^position to three significant digits,
# as the server reads it: 0 at their lowest position, and the site's value
# (data-site-value) within half a step of it, where the server takes the
# site's value. A new site sends its values ("explorer-site"). Without
# Shiny's slider binding, Shiny's defaults stay. While a steady state or a
# year is computed in the background, between the server's polls, the page
# is marked as computing ("explorer-solving").
page_script <- "
  var slider = Shiny.inputBindings.bindingNames['shiny.sliderInput'];
  if (slider) {
    var binding = slider.binding;
    binding.getRatePolicy = function() {
      return {policy: 'debounce', delay: 100};
    };
    var logLabels = function(el) {
      if (el.getAttribute('data-scale') !== 'log') return;
      var $el = $(el);
      var lowest = Number(el.getAttribute('data-min'));
      var step = Number(el.getAttribute('data-step'));
      $el.data('immediate', true);
      try {
        $el.data('ionRangeSlider').update({prettify: function(position) {
          var site = Number(el.getAttribute('data-site-value'));
          var at = site > 0 ? Math.log10(site) : lowest;
          if (Math.abs(position - at) < step / 2) return String(site);
          if (position < lowest + step / 2) return '0';
          return String(Number(Math.pow(10, position).toPrecision(3)));
        }});
      } finally {
        $el.data('immediate', false);
      }
    };
    var initialize = binding.initialize;
    binding.initialize = function(el) {
      initialize.call(this, el);
      logLabels(el);
    };
    var receiveMessage = binding.receiveMessage;
    binding.receiveMessage = function(el, data) {
      receiveMessage.call(this, el, data);
      logLabels(el);
    };
    Shiny.addCustomMessageHandler('explorer-site', function(values) {
      Object.keys(values).forEach(function(name) {
        var el = document.getElementById(name);
        if (!el) return;
        el.setAttribute('data-site-value', values[name]);
        logLabels(el);
      });
    });
  }
  Shiny.addCustomMessageHandler('explorer-solving', function(solving) {
    document.documentElement.classList.toggle('explorer-solving', solving);
  });"

# Nothing that appears while computing takes room in the flow of the page:
# the busy note is fixed to the window, stale notes lie over the results
# (which stay usable through them: the downloads give what is shown).
page_style <- "
  .busy { visibility: hidden; position: fixed; top: 8px; right: 16px;
          z-index: 1000; margin: 0; }
  html.shiny-busy .busy, html.explorer-solving .busy { visibility: visible; }
  .results { position: relative; }
  .results .stale { position: absolute; top: 0; left: 0; right: 0;
                    bottom: 0; z-index: 10; pointer-events: none;
                    background: rgba(255, 255, 255, 0.6); }
  .results .stale .alert { position: sticky; top: 8px; margin: 0 8px;
                           pointer-events: auto; }
  .status { margin: 8px 0; min-height: 40px; }
  .year-progress { display: flex; align-items: center; }
  .year-progress .progress { flex: 1; margin: 0 10px 0 0; }
  .downloads { margin: 10px 0 20px 0; min-height: 40px; }
  .downloads .btn { margin: 0 6px 6px 0; }
  h4 { margin-top: 18px; }
  .sign { color: #555; font-size: 90%; }
  .sidebar-scroll { max-height: calc(100vh - 90px); overflow-y: auto;
                    overflow-x: hidden; }
  .numbers table { width: 100%; }
  .year-settings .form-group { min-width: 11em; }
"

message_box <- function(text, kind) {
  div(class = paste0("alert alert-", kind), role = "alert", text)
}

# The note over stale results: what is wrong with the inputs, and what the
# results shown are instead.
stale_note <- function(...) {
  div(class = "stale", message_box(tagList(...), "warning"))
}

download_row <- function(...) {
  div(class = "downloads", ...)
}

# Runs `expr`; a failure gives `fallback(message)` instead of an error,
# which in an observer would end the session.
safely <- function(expr, fallback) {
  tryCatch(expr, error = function(e) {
    fallback(conditionMessage(if (is.null(e$parent)) e else e$parent))
  })
}
