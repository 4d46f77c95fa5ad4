# Quantities and units as figures, tables and the explorer write them: the
# element or species an amount counts (nmol C, nmol N, nmol O2 ...), the
# chemical symbol of each species, and the units as plotmath (exponents
# raised, micro as a Greek mu) or as HTML. The model's names and the units of
# the layout tables stay as they are; only what is written around them here
# changes.

# What the amount of each quantity counts, where its unit says "nmol" alone:
# carbon for mineralisation and the microalgal carbon cycle, nitrogen for
# the nitrogen cycle, phosphorus for its binding, O2 and ODU for themselves
# (outputs, and the observed quantities of duvrin_compare() that are none).
counted_elements <- list(
  C = c("cprod", "oxicmin", "denitrif", "anoxicmin", "totmin", "oxicmintot",
        "denittot", "anoxmintot", "dicflux", "dicdeepflux", "dictot",
        "fdetflux", "fdetdeepflux", "sdetflux", "sdetdeepflux", "fdettot",
        "sdettot", "mpbprod2", "mpbprodtot2", "mpbprodsolid", "mpbcsurfflux",
        "mpbcdeepflux", "epssurfflux", "epsdeepflux", "mpbcprodtot",
        "mpbresptot", "mpbcmorttot", "epsexudtot", "epsdegtot",
        "mpbmortdettot", "mpbmortdictot", "mpbctot", "epstot", "mpbresp",
        "mpbcmort", "epsexud", "epsdeg", "mpbmortdet", "mpbmortdic",
        "mpb_production"),
  N = c("nprod", "nitri1", "nitri2", "anammox", "nprodtot", "nitri1tot",
        "nitri2tot", "anammoxtot", "nh3adsorbtot", "no3flux", "no3deepflux",
        "no2flux", "no2deepflux", "nh3flux", "nh3deepflux", "no3tot",
        "no2tot", "nh3tot", "mpbno3upt", "mpbnh3upt", "mpbno3upttot",
        "mpbnh3upttot", "mpbnsurfflux", "mpbndeepflux", "mpbnmorttot",
        "mpbnh3reltot", "mpbntot", "mpbnmort", "mpbnh3rel"),
  P = c("pprod", "fepform", "feprelease", "capprec", "capdiss", "padsorb",
        "pprodtot", "fepformtot", "capprectot", "fepreleasetot",
        "capdisstot", "padsorbtot", "po4flux", "po4deepflux", "fepdeepflux",
        "capdeepflux", "po4tot", "feptot", "captot", "padstot", "mpbpo4upt",
        "mpbpo4upttot", "mpbpo4reltot", "mpbpo4rel"),
  O2 = c("o2", "o2flux", "o2deepflux", "o2tot", "mpbo2upttot", "dou"),
  ODU = c("odu", "oduox", "oduremote", "oduprecip", "oduoxtot",
          "oduremotetot", "oduflux", "odudeepflux", "odutot")
)

# The element of a name; microalgal production counts the O2 the algae
# release with dynamic microalgae and fixed carbon with prescribed production
# (unknown for a profile on its own, without its variant).
counted_element <- function(name, variant) {
  name <- sub("_box$", "", name)
  if (name %in% c("mpbprod", "mpbprodtot")) {
    if (is.null(variant)) return(NA_character_)
    return(if (variant$microalgae) "O2" else "C")
  }
  for (element in names(counted_elements)) {
    if (name %in% counted_elements[[element]]) return(element)
  }
  NA_character_
}

# The unit of a name with its element after the amount ("nmol cm-2 d-1" of
# o2flux as "nmol O2 cm-2 d-1"); units that name what they count already,
# and units that are no amounts, stay as they are.
named_unit <- function(name, unit, variant) {
  if (is.na(unit)) return(unit)
  element <- counted_element(name, variant)
  parts <- strsplit(unit, " ", fixed = TRUE)[[1]]
  if (is.na(element) || length(parts) < 2 ||
      !grepl("^[numk]?mol$", parts[1]) ||
      grepl("^[A-Z(]", parts[2])) {
    return(unit)
  }
  paste(c(parts[1], element, parts[-1]), collapse = " ")
}

# Chemical symbols of the species, as plotmath and as HTML.
species_symbols <- list(
  o2 = quote(O[2]), no3 = quote(NO[3]), no2 = quote(NO[2]),
  nh3 = quote(NH[4]), odu = "ODU", dic = "DIC", po4 = quote(PO[4]),
  fdet = "fast detritus", sdet = "slow detritus", fep = "Fe-bound P",
  cap = "Ca-bound P", pads = "adsorbed P", mpbc = "microalgal C",
  mpbn = "microalgal N", chl = "Chl", eps = "EPS"
)

species_html <- c(o2 = "O<sub>2</sub>", no3 = "NO<sub>3</sub>",
                  no2 = "NO<sub>2</sub>", nh3 = "NH<sub>4</sub>",
                  odu = "ODU", dic = "DIC", po4 = "PO<sub>4</sub>")

# The quantity of an axis: the species' symbol, or the model's name.
quantity_symbol <- function(name) {
  symbol <- species_symbols[[sub("_box$", "", name)]]
  if (is.null(symbol)) name else symbol
}

# One token of a unit split into its prefix and its power ("cm-2" into "cm"
# and -2, "umol" into a micro sign and "mol").
unit_token <- function(token) {
  micro <- grepl("^u(mol|g|M)$", token)
  if (micro) token <- substring(token, 2)
  # A power follows a unit in lower case or a closing bracket, not an
  # element's formula (O2).
  power <- regmatches(token, regexec("^([a-z]+|.*[)])(-?[0-9]+)$", token))[[1]]
  list(micro = micro, base = if (length(power) == 3) power[2] else token,
       power = if (length(power) == 3) as.numeric(power[3]) else NULL)
}

# A unit written as text ("nmol cm-2 d-1") as a plotmath expression with
# exponents raised and the micro prefix as a Greek mu.
unit_expression <- function(unit) {
  if (is.null(unit) || is.na(unit) || unit %in% c("", "-")) {
    return(quote("dimensionless"))
  }
  parts <- lapply(strsplit(unit, " ", fixed = TRUE)[[1]], function(text) {
    token <- unit_token(text)
    term <- if (!is.null(token$power)) {
      call("^", token$base, token$power)
    } else if (grepl("^[A-Z]+[0-9]$", token$base)) {
      # A formula such as O2, with its number as a subscript.
      call("[", sub("[0-9]$", "", token$base),
           as.numeric(sub("^[A-Z]+", "", token$base)))
    } else {
      token$base
    }
    if (token$micro) call("*", quote(mu), term) else term
  })
  Reduce(function(a, b) call("~", a, b), parts)
}

# The same unit as HTML: exponents as superscripts with a true minus sign,
# micro as the micro sign.
unit_html <- function(unit) {
  if (is.na(unit) || unit %in% c("", "-")) return("dimensionless")
  parts <- vapply(strsplit(unit, " ", fixed = TRUE)[[1]], function(text) {
    token <- unit_token(text)
    power <- if (is.null(token$power)) "" else
      paste0("<sup>", sub("-", "\u2212", format(token$power)), "</sup>")
    base <- if (grepl("^[A-Z]+[0-9]$", token$base)) {
      sub("([0-9])$", "<sub>\\1</sub>", token$base)
    } else {
      token$base
    }
    paste0(if (token$micro) "\u00b5", base, power)
  }, "")
  paste(parts, collapse = " ")
}

# The same unit as plain text for tables and files: only the micro prefix
# changes, to the micro sign.
unit_text <- function(unit) {
  gsub("(^| |\\()u(mol|g|M)\\b", "\\1\u00b5\\2", unit, perl = TRUE)
}

# Column names of a table of a result's quantities with their units, as
# CSV files carry them: "o2flux (nmol O2 cm-2 d-1)".
names_with_units <- function(names, variant) {
  table <- variant_variables(variant)
  units <- table$unit[match(names, table$name)]
  units[names == "time"] <- "d"
  units[names == "depth"] <- "cm"
  vapply(seq_along(names), function(k) {
    if (is.na(units[k])) return(names[k])
    paste0(names[k], " (",
           unit_text(named_unit(names[k], units[k], variant)), ")")
  }, "")
}

# The scalars of a result over time with the units in the column names.
scalars_with_units <- function(x) {
  scalars <- duvrin_scalars(x)
  names(scalars) <- names_with_units(names(scalars), x$variant)
  scalars
}
