# Figures that fit the device they are drawn on: the text size of a grid of
# panels follows the size of a panel in inches (so that text keeps its size
# in pixels relative to the device's resolution), margins never outgrow a
# panel, and titles, axis labels, legends and colour keys are measured before
# they are drawn, so that none is cut off or overprints another.

# Inches per line of text at character expansion 1.
line_inches <- function() {
  graphics::par("cin")[2]
}

# The character expansion of a grid (rows, columns) of panels with margins
# `mar` and `extra` lines beside each panel (a colour key), on the current
# device with outer margins `oma`: 1 where the margins take at most 55 % of a
# panel and margins and key together at most 60 % of its width, smaller down
# to 0.5 on small devices and for many panels, and never so large that the
# margins leave no room to plot.
panel_cex <- function(grid, mar, oma = c(0, 0, 0, 0), extra = 0) {
  line <- line_inches()
  room <- graphics::par("din") -
    c(sum(oma[c(2, 4)]), sum(oma[c(1, 3)])) * line
  size <- room / rev(grid)
  lines <- c(sum(mar[c(2, 4)]) + extra, sum(mar[c(1, 3)]))
  margins <- c(sum(mar[c(2, 4)]), sum(mar[c(1, 3)]))
  fit <- min(1, 0.55 * size / (margins * line), 0.6 * size / (lines * line))
  most <- 0.9 * min(size / (lines * line))
  min(most, max(0.5, fit))
}

# Width, inches, of text at the expansion `cex` (strwidth() takes its
# expansion relative to par("cex")).
text_inches <- function(text, cex, font = 1) {
  graphics::strwidth(text, "inches", cex = cex / graphics::par("cex"),
                     font = font)
}

# The first of `texts` that fits `width` inches at the expansion `cex` or
# at one of the smaller `scales` of it, with the expansion it needs; else the
# last, as much smaller as it needs to fit.
fitted_text <- function(texts, width, cex, font = 1,
                        scales = c(1, 0.85)) {
  for (text in texts) {
    for (scale in scales) {
      if (text_inches(text, cex * scale, font) <= width) {
        return(list(text = text, cex = cex * scale))
      }
    }
  }
  last <- texts[[length(texts)]]
  list(text = last, cex = cex * width / text_inches(last, cex, font))
}

# Text on `side` (1 below, 2 left, 3 above, 4 right) of a panel, centred on
# the plot region where it fits there and moved as far as it needs to stay
# inside the figure (beside the plot, text along the axis stays below the
# title); `texts` are tried in turn (see fitted_text()).
margin_text <- function(texts, side, line, cex, font = 1,
                        scales = c(1, 0.85)) {
  across <- side %in% c(1, 3)
  plot <- graphics::par("plt")[if (across) 1:2 else 3:4]
  top <- if (across) 1 else plot[2]
  length <- graphics::par("fin")[if (across) 1 else 2]
  fit <- fitted_text(texts, 0.9 * top * length, cex, font, scales)
  half <- text_inches(fit$text, fit$cex, font) / 2 / length
  centre <- min(max(mean(plot), half + 0.01), top - 0.01 - half)
  at <- if (across) {
    graphics::grconvertX(centre, "nfc", "user")
  } else {
    graphics::grconvertY(centre, "nfc", "user")
  }
  graphics::mtext(fit$text, side = side, line = line, at = at, cex = fit$cex,
                  font = font, las = 0)
  fit
}

# A panel's title, in one size for all the `titles` of the figure (whose
# panels are as wide as this one): the size at which they all fit, or 15 %
# smaller, where a title that still does not fit drops its short name in
# brackets, and where even the description does not fit gives way to the
# short name.
panel_main <- function(title, short, titles = list(title)) {
  cex <- 0.95 * graphics::par("cex")
  font <- graphics::par("font.main")
  width <- 0.98 * graphics::par("fin")[1]
  fit <- all(vapply(titles, function(text) {
    text_inches(text, cex, font) <= width
  }, TRUE))
  description <- sub(paste0(" (", short, ")"), "", title, fixed = TRUE)
  margin_text(unique(list(title, description, short)), 3, 0.7,
              cex * if (fit) 1 else 0.85, font, scales = 1)
}

# An axis label on `side` (1 below, 2 left) at `line`: on one line where it
# fits, else on two lines: the quantity first, then its unit (below it
# under the plot, nearer the axis beside it, as text along side 2 reads
# upwards).
axis_title <- function(label, side, line) {
  cex <- graphics::par("cex")
  length <- if (side == 1) graphics::par("fin")[1] else
    graphics::par("fin")[2] * graphics::par("plt")[4]
  if (is.null(label$unit) ||
      text_inches(label$both, 0.85 * cex) <= 0.98 * length) {
    return(margin_text(list(label$both), side, line, cex))
  }
  lines <- line + if (side == 1) c(0, 1.05) else c(1.05, 0)
  margin_text(list(label$what), side, lines[1], cex)
  margin_text(c(list(label$unit), label$short), side, lines[2], cex)
}

# The columns of a legend of `labels` that fit `width` inches, and its rows.
legend_grid <- function(labels, width, cex) {
  item <- max(text_inches(labels, cex)) +
    4 * graphics::par("cin")[1] * cex
  columns <- max(1, min(length(labels), floor(width / item)))
  c(rows = ceiling(length(labels) / columns), columns = columns)
}

# Width, lines, of the tick labels of an axis over `range`.
tick_label_lines <- function(range, cex) {
  labels <- format(pretty(range))
  max(text_inches(labels, cex)) /
    (line_inches() * cex)
}

# Lines of the outer top margin for a figure's title.
title_lines <- function(main) {
  if (is.null(main)) 0 else 2
}

# A title over the whole figure, in the outer top margin, in as small a
# type as it needs to fit the device's width.
figure_title <- function(main, cex) {
  if (is.null(main)) return(invisible())
  fit <- fitted_text(list(main), 0.98 * graphics::par("din")[1], cex)
  graphics::mtext(fit$text, side = 3, outer = TRUE, line = 0.5,
                  cex = fit$cex)
}
