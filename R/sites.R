# A small library of documented sites: grid, parameters and forcings of a
# sediment, and the observations it is judged by. Every input not given for
# a site keeps the package default; each value carries its source.

# Quantities observed at a site, one row per quantity: the observed range
# (low to high) in the model's units and sign (fluxes positive into the
# sediment), a central value where one was reported, and the source. For a
# run, `statistic` says whether the observed range bounds every value over
# the run ("range") or the mean over the run ("mean").
observation_table <- function(...) {
  rows <- list(...)
  depth <- function(r, name) if (is.null(r[[name]])) NA_real_ else r[[name]]
  frame <- data.frame(
    quantity = vapply(rows, `[[`, "", 1),
    top = vapply(rows, depth, 0, "top"),
    bottom = vapply(rows, depth, 0, "bottom"),
    low = vapply(rows, `[[`, 0, 2),
    high = vapply(rows, `[[`, 0, 3),
    value = vapply(rows, function(r) r[[4]], 0),
    statistic = vapply(rows, `[[`, "", 5),
    source = vapply(rows, `[[`, "", 6),
    stringsAsFactors = FALSE)
  frame$unit <- quantity_table()[frame$quantity, "unit"]
  frame[, c("quantity", "top", "bottom", "low", "high", "value", "unit",
            "statistic", "source")]
}

# An observation at depth: the observed range of a quantity in every layer
# between `top` and `bottom` (cm; NA: the surface, the bottom of the
# column), over the whole run for a run (a seasonal range).
at_depth <- function(quantity, top, bottom, low, high, source) {
  list(quantity, low, high, NA_real_, "range", source, top = top,
       bottom = bottom)
}

# Observations at depth shared by every site, judgement: no O2 below its
# penetration depth (no oxic layer under an anoxic one), and adsorbed P of
# the order of 0.01-0.1 umol g-1 (0.1 umol g-1 is 265 nmol cm-3 of solids of
# 2.65 g cm-3).
kNoO2Below <- paste(
  "O2 below 1 uM, the value that defines the penetration depth, from there",
  "to the bottom of the column: pore water below the O2 penetration is",
  "anoxic (judgement)")
kAdsorbedP <- paste(
  "adsorbed P of the order of 0.01-0.1 umol g-1, 265 nmol cm-3 of solids",
  "at 0.1 umol g-1 and a grain density of 2.65 g cm-3 (judgement)")
# Solid P per volume of solids from umol g-1, for the sources below.
kJudgedPerGram <- "(judgement; 1 umol g-1 = 2650 nmol cm-3 of solids)"

# Pressure at the sea floor, bar: one atmosphere plus about 1 bar per 10 m
# of water.
sea_floor_pressure <- function(water_depth) 1.013253 + water_depth / 10

site_catalogue <- list(
  coastal_mud = list(
    title = "Shallow muddy coastal sediment (Aarhus Bay kind, 16 m)",
    water_depth = 16, temperature = 10, salinity = 30,
    # One atmosphere: the 1.6 bar of 16 m of water change the diffusion
    # coefficients by less than 0.1%.
    pressure = 1.013253,
    grid = list(), parameters = list(), forcings = list(),
    microalgae = FALSE, light = NULL,
    observations = function() observation_table(
      list("o2_penetration", 0.05, 0.45, 0.3, "range",
           "Aarhus Bay in situ, 0.5 mm (summer) to 4.5 mm (winter); 3 +/- 1 mm in cores (Glud et al. 2003, second-hand; Thamdrup and Dalsgaard 2002)"),
      list("dou", 800, 3000, 1700, "range",
           "Aarhus Bay diffusive O2 uptake 8-30 mmol m-2 d-1, annual mean 6.2 mol m-2 yr-1 (Glud et al. 2003, second-hand)"),
      list("tou_dou", 1.2, 2, 1.6, "range",
           "Aarhus Bay total / diffusive O2 uptake 1.6 (Glud et al. 2003, second-hand); range judgement"),
      list("totmin", 1480, 2770, NA, "range",
           "carbon oxidation 65-80 g C m-2 yr-1 (Buzzards Bay; Banta et al. 1995) to the Aarhus Bay total O2 uptake of 10.1 mol m-2 yr-1 (Glud et al. 2003, second-hand) [inferred]"),
      list("anoxmintot", 400, 2000, NA, "range",
           "sulfate reduction 1-5 mmol m-2 d-1 in the Kattegat and Belt Sea (Joergensen 1989, second-hand), about half of anaerobic carbon oxidation (Skagerrak-Kattegat-Belt transect, MEPS) [inferred]"),
      list("fracdenit", 0, 0.1, NA, "range",
           "denitrification below 10% of carbon oxidation at all depths (Skagerrak-Kattegat-Belt transect, MEPS; authors not retrieved)"),
      list("nremovaleff", 0.14, 0.32, NA, "range",
           "N loss 14-32% of remineralised N (Buzzards Bay; Banta et al. 1995)"),
      list("nh3flux", -348, -87, -174, "range",
           "NH4 release 1.74 mmol m-2 d-1 (Boknis Eck, February; Dale et al. 2011); range a factor 2 either way, judgement"),
      list("no3flux", -35, 70, 35, "range",
           "NO3 uptake 0.35 mmol m-2 d-1 (Boknis Eck, February; Dale et al. 2011); range judgement, from a release of the same size to twice the uptake"),
      list("no3_penetration", 0.6, 2.4, 1.2, "range",
           "NO3 penetration 1.2 cm (Aarhus Bay; Thamdrup and Dalsgaard 2002); range a factor 2 either way, judgement"),
      list("toc_surface", 0.2, 13, NA, "range",
           "TOC 0.2-13% dry weight at 27 Kattegat-Belt stations (Joergensen 1989, second-hand)"),
      at_depth("o2_below_penetration", NA, NA, 0, 1, kNoO2Below),
      at_depth("no3", 0, 5, 0, 38,
               "pore-water NO3 maximum 19 uM in Aarhus Bay (Thamdrup and Dalsgaard 2002); up to twice that, judgement"),
      at_depth("no3", 5, 30, 0, 2,
               "NO3 used up below its penetration of 1.2 cm (Aarhus Bay; Thamdrup and Dalsgaard 2002); below 2 uM under the burrows, judgement"),
      at_depth("nh3", 0, 5, 1, 1000,
               "NH4 from the bottom water (1-10 uM, judgement) to hundreds of uM in the burrowed layer (judgement)"),
      at_depth("nh3", 5, 30, 20, 2000,
               "NH4 accumulates in the anoxic pore water below the burrows of coastal muds, tens of uM to mM (judgement)"),
      at_depth("dic", 0, 5, 2000, 10000,
               "DIC from the bottom water (2000-2300 uM, judgement) to several mM (judgement)"),
      at_depth("dic", 5, 30, 2300, 10000,
               "DIC above the bottom water in the anoxic pore water, up to several mM (judgement)"),
      at_depth("po4", 0, 5, 0.3, 100,
               "PO4 from the bottom water (0.3-2 uM, judgement) to tens of uM where Fe-bound P is released (judgement)"),
      at_depth("po4", 5, 30, 2, 200,
               "PO4 enriched in anoxic pore water, a few to a few hundred uM (judgement)"),
      at_depth("fep", 0, 5, 0, 10000,
               paste("Fe-bound P up to a few umol g-1 in the oxidised surface layer", kJudgedPerGram)),
      at_depth("fep", 5, 30, 0, 1000,
               "Fe-bound P released where the sediment is anoxic (judgement)"),
      at_depth("cap", 0, 30, 500, 20000,
               paste("Ca-bound P, detrital and authigenic, 0.2-8 umol g-1", kJudgedPerGram)),
      at_depth("pads", 0, 30, 0, 265, kAdsorbedP)
    )
  ),
  intertidal_flat = list(
    title = "Photic intertidal sand flat with microalgae (Westerschelde kind)",
    water_depth = 0.5, temperature = 12, salinity = 25,
    grid = list(depth = 20, dx1 = 0.01, porosity_surface = 0.45,
                porosity_deep = 0.38, porosity_scale = 2, mixed_layer = 5,
                irrigation_scale = 3),
    parameters = list(sedlightext = 19, waterlightext = 0.01,
                      chllightext = 8e-4, psiidamage = 1e-6,
                      epsexudfrac = 0.1),
    forcings = list(cflux = 300, wsed = 5.5e-3, biotcoef = 0.01,
                    irrigrate = 0, bwheight = 20, lightsurf = 300),
    microalgae = TRUE,
    light = list(mean = 300, amplitude = 220, peak = 172),
    observations = function() observation_table(
      list("chl_area", 10, 300, 65, "range",
           "Chl a 10-240 (spatial) and 20-300 (seasonal) mg m-2 on the Tagus flats (Brotas et al. 1995; Cartaxana et al. 2006); mean 65 mg m-2 in the top mm at the Molenplaat (Barranguet et al. 1997 [authors second-hand])"),
      list("mpb_production", 1070, 4060, NA, "mean",
           "primary production 47-178 g C m-2 yr-1 on the Tagus flats (Brotas and Catarino 1995 [volume second-hand]) [inferred]"),
      list("mpb_turnover", 0.18, 0.42, NA, "mean",
           "microalgal residence 2.4 d (sand) to 5.6 d (silt) (Middelburg et al. 2000) [inferred]"),
      list("o2flux", -1120, 790, NA, "range",
           "Skallingen in situ: net photosynthesis 1.0-11.2 mmol O2 m-2 d-1, net ecosystem metabolism -7.9 to +1.5 (MEPS 566:49, 2017; authors not retrieved) [inferred]"),
      at_depth("o2_below_penetration", NA, NA, 0, 1, kNoO2Below),
      at_depth("no3", 0, 5, 0, 40,
               "NO3 from the estuarine bottom water (judgement) to none below a few mm (judgement)"),
      at_depth("no3", 5, 20, 0, 2,
               "NO3 used up below the oxic and photic layer of a few mm (judgement)"),
      at_depth("nh3", 0, 5, 0, 1000,
               "NH4 taken up by the microalgae at the surface, hundreds of uM below (judgement)"),
      at_depth("nh3", 5, 20, 50, 2000,
               "NH4 accumulates in the anoxic pore water of an accreting flat, tens of uM to mM (judgement)"),
      at_depth("dic", 0, 5, 2000, 15000,
               "DIC from the bottom water (judgement) to several mM (judgement)"),
      at_depth("dic", 5, 20, 2500, 20000,
               "DIC in the anoxic pore water, several mM (judgement)"),
      at_depth("po4", 0, 5, 0.3, 200,
               "PO4 from the bottom water (judgement) to a hundred uM and more in anoxic pore water (judgement)"),
      at_depth("po4", 5, 20, 10, 300,
               "PO4 enriched in the anoxic pore water, tens to hundreds of uM (judgement)"),
      at_depth("fep", 0, 5, 0, 1000,
               paste("Fe-bound P of a sand, below 0.4 umol g-1", kJudgedPerGram)),
      at_depth("fep", 5, 20, 0, 100,
               "Fe-bound P released where the sand is anoxic (judgement)"),
      at_depth("cap", 0, 20, 50, 5000,
               paste("Ca-bound P of a sand, 0.02-2 umol g-1", kJudgedPerGram)),
      at_depth("pads", 0, 20, 0, 265, kAdsorbedP)
    )
  ),
  continental_slope = list(
    title = "Upper continental slope (Skagerrak kind, 700 m)",
    water_depth = 700, temperature = 5.5, salinity = 35,
    grid = list(depth = 30, mixed_layer = 10, irrigation_scale = 5,
                irrigation_depth = 100, porosity_surface = 0.85, porosity_deep = 0.75,
                porosity_scale = 3),
    parameters = list(),
    forcings = list(cflux = 320, pfast = 0.45, wsed = 2.9e-4,
                    biotcoef = 0.0036, irrigrate = 0.02, o2bw = 250,
                    no3bw = 15, no2bw = 0.1, nh3bw = 0.5, po4bw = 1,
                    dicbw = 2200),
    microalgae = FALSE, light = NULL,
    observations = function() observation_table(
      list("o2_penetration", 1.1, 2.3, 1.7, "range",
           "Skagerrak S9 (695 m): 17 +/- 6 mm (Thamdrup and Dalsgaard 2002)"),
      list("no3_penetration", 2, 4, NA, "range",
           "Skagerrak S9: NO3 to 2-4 cm (Thamdrup and Dalsgaard 2002)"),
      list("o2flux", 200, 340, 260, "range",
           "O2 uptake 2.0-3.4 mmol m-2 d-1 from the uptake-depth fit 84.9 z^-0.542 at 1000 and 380 m, median 2.6 at 200-1000 m (Andersson et al. 2004 compilation) [inferred]"),
      list("fracdenit", 0, 0.1, NA, "range",
           "denitrification below 10% of carbon oxidation (Skagerrak-Kattegat-Belt transect, MEPS; authors not retrieved)"),
      at_depth("o2_below_penetration", NA, NA, 0, 1, kNoO2Below),
      at_depth("no3", 0, 10, 0, 70,
               "pore-water NO3 maximum 35 uM at S9 (Thamdrup and Dalsgaard 2002); up to twice that, judgement"),
      at_depth("no3", 10, 30, 0, 5,
               "NO3 to 2-4 cm at S9 (Thamdrup and Dalsgaard 2002); below 5 uM deeper than 10 cm, judgement"),
      at_depth("nh3", 0, 10, 0, 200,
               "NH4 from the bottom water to tens of uM (judgement)"),
      at_depth("nh3", 10, 30, 5, 500,
               "NH4 in the anoxic pore water, tens of uM (judgement)"),
      at_depth("dic", 0, 30, 2200, 6000,
               "DIC from the bottom water (2200 uM, judgement) to a few mM (judgement)"),
      at_depth("po4", 0, 10, 0.5, 50,
               "PO4 from the bottom water (1 uM, judgement) to tens of uM (judgement)"),
      at_depth("po4", 10, 30, 2, 100,
               "PO4 in the anoxic pore water, a few to tens of uM (judgement)"),
      at_depth("fep", 0, 10, 0, 20000,
               paste("Fe-bound P in the oxidised, Mn- and Fe-rich surface layer of S9 (Canfield et al. 1993), up to several umol g-1", kJudgedPerGram)),
      at_depth("fep", 10, 30, 0, 1000,
               "Fe-bound P released below the oxidised layer (judgement)"),
      at_depth("cap", 0, 30, 500, 20000,
               paste("Ca-bound P, detrital and authigenic, 0.2-8 umol g-1", kJudgedPerGram)),
      at_depth("pads", 0, 30, 0, 265, kAdsorbedP)
    )
  ),
  deep_sea = list(
    title = "Abyssal plain (4000 m)",
    water_depth = 4000, temperature = 2.2, salinity = 34.7,
    grid = list(depth = 100, dx1 = 0.05, mixed_layer = 10,
                irrigation_scale = 5, porosity_surface = 0.85,
                porosity_deep = 0.75, porosity_scale = 5),
    parameters = list(fepformrate = 0.001, fepreleaserate = 0),
    forcings = list(cflux = 100, pfast = 0.3, wsed = 2.2e-5,
                    biotcoef = 0.0021, irrigrate = 0, o2bw = 267,
                    no3bw = 20, no2bw = 0.05, nh3bw = 0.1, po4bw = 1.36,
                    dicbw = 2186, fepflux = 0.1, capflux = 0.05),
    microalgae = FALSE, light = NULL,
    observations = function() observation_table(
      list("o2flux", 33, 187, 93, "range",
           "O2 uptake at 3000-6000 m, median 0.93, interquartile range 0.33-1.87 mmol m-2 d-1, n = 79 (Andersson et al. 2004 data) [inferred]"),
      list("o2_penetration", 3, 50, NA, "range",
           "O2 penetration below 15 cm (Scotia Sea) to decimetres (Weddell Sea) (Sachs et al. 2009); lower bound 3 cm judgement"),
      list("fracanoxic", 0, 0.05, NA, "range",
           "sulfate reduction about 0% of degradation below 4000 m (Joergensen 1983, second-hand); bound judgement"),
      at_depth("o2_below_penetration", NA, NA, 0, 1, kNoO2Below),
      at_depth("no3", 0, 10, 5, 45,
               "NO3 of the bottom water 20 uM (GLODAP, second-hand), raised by nitrification in the oxic layer (judgement)"),
      at_depth("no3", 10, 100, 0, 40,
               "NO3 at most that of the oxic layer, lowered by denitrification below it (judgement)"),
      at_depth("nh3", 0, 100, 0, 10,
               "NH4 of a few uM at most: nitrified in the oxic layer, little mineralisation below it (judgement)"),
      at_depth("dic", 0, 100, 2186, 3500,
               "DIC of the bottom water 2186 uM (GLODAP, second-hand), raised by a few hundred uM (judgement)"),
      at_depth("po4", 0, 100, 1, 10,
               "PO4 of the bottom water 1.36 uM (GLODAP, second-hand); abyssal pore waters hold a few uM (judgement)"),
      at_depth("fep", 0, 100, 1000, 30000,
               paste("Fe-bound P of pelagic sediments, 0.4-11 umol g-1", kJudgedPerGram)),
      at_depth("cap", 0, 100, 0, 10000,
               paste("Ca-bound P of pelagic sediments, below 4 umol g-1", kJudgedPerGram)),
      at_depth("pads", 0, 100, 0, 265, kAdsorbedP)
    )
  )
)

#' Documented sites
#'
#' `duvrin_site(name)` returns a site: the grid, parameters and forcings of
#' a sediment, and the observations it is judged by. `duvrin_sites()` lists
#' the sites. `duvrin_site_year()` runs one year of a site with seasonal
#' light, after a spin-up.
#'
#' Inputs not listed for a site keep the package defaults (see
#' [duvrin_parameters()], [duvrin_forcings()], [duvrin_grid()]). Each site
#' sets the diffusion coefficients from its temperature, salinity and
#' pressure (1 atm plus 1 bar per 10 m of water) and `ratefactor` from its
#' temperature (Q10 2, [duvrin_q10()]). Values marked "judgement" were
#' chosen where the observations leave them open, so that the site lands in
#' its observed ranges; "second-hand" marks a value or citation taken from
#' a compilation and not checked in the original.
#'
#' @section coastal_mud:
#' The package defaults: a muddy coastal sediment of the Aarhus Bay kind
#' (16 m). 10 degC (judgement: annual mean; 6.5 degC at sampling,
#' Thamdrup and Dalsgaard 2002), salinity 30 (judgement). Deposition 2000
#' nmol C cm-2 d-1, burial 2 mm yr-1, bioturbation 0.03 cm2 d-1 over 3 cm,
#' irrigation 0.4 d-1 through burrows to 5 cm (judgement: no deeper than the
#' organic matter that consumes the O2 it brings, so that the pore water
#' below stays anoxic), PO4 adsorption filling its capacity over years;
#' sources in [duvrin_parameters()], [duvrin_forcings()] and
#' [duvrin_grid()]. Observed: O2 penetration 0.05-0.45 cm, diffusive O2
#' uptake 800-3000, total/diffusive uptake 1.2-2, carbon oxidation
#' 1480-2770, anoxic mineralisation 400-2000 nmol C cm-2 d-1,
#' denitrification below 10%, N loss 14-32%, NH4 flux -348 to -87, NO3
#' flux -35 to 70 nmol cm-2 d-1, NO3 penetration 0.6-2.4 cm, TOC 0.2-13%.
#'
#' @section intertidal_flat:
#' A photic sand flat of the Westerschelde (Molenplaat) kind with dynamic
#' microalgae, kept submerged under 20 cm of water (judgement: the mean
#' over the tides of a flat that is emersed part of the time) at 12 degC
#' and salinity 25 (judgement). Grid 20 cm, first layer 0.1 mm, porosity
#' 0.45 to 0.38 (sands 0.35-0.5, Boudreau 1997, second-hand), mixed layer
#' 5 cm (judgement). Accretion 5.5e-3 cm d-1 (2 cm yr-1, Widdows et
#' al. 2004); bioturbation 0.01 cm2 d-1 (judgement, weaker than the 0.14
#' of Widdows et al. 2004 for 7Be, which includes physical reworking); no
#' irrigation (judgement); deposition 300 nmol C cm-2 d-1 (judgement).
#' Sediment light extinction 19 cm-1 (sand at 550 nm, Haardt and Nielsen
#' 1980); water 0.01 cm-1 (judgement, turbid estuary); chlorophyll-specific
#' extinction 8e-4 cm-1 (ng Chl cm-3)-1, four times the pelagic value
#' (judgement, so that self-shading limits the biomass); PSII damage 1e-6,
#' the top of 1e-7-1e-6 (Campbell and Tyystjaervi 2012); EPS exudation 0.1
#' of fixation (the low end of 0.1-0.7, Wolfstein et al. 2002). Light: a
#' daily mean of 300 umol photons m-2 s-1 at steady state, and 80-520 over
#' the year in `duvrin_site_year()` (see [duvrin_light()]). Observed: Chl a
#' 10-300 mg m-2 through the year, annual mean production 1070-4060 nmol C
#' cm-2 d-1, microalgal turnover 0.18-0.42 d-1, daily O2 flux -1120 to 790
#' nmol cm-2 d-1. The microalgal parameters not named here keep their
#' defaults (mortality 0.05 d-1, basal respiration 0.05 d-1). The site's
#' forcings hold the mean light, so that `duvrin_steady(site$parameters,
#' site$forcings, microalgae = TRUE)` is the steady state at that light.
#'
#' @section continental_slope:
#' An upper slope of the Skagerrak kind (station S9, 695 m), 5.5 degC
#' (Thamdrup and Dalsgaard 2002), salinity 35 (judgement), bottom-water O2
#' 250 uM (Aure and Dahl 1994, second-hand). Burial 2.9e-4 cm d-1 and
#' bioturbation 0.0036 cm2 d-1 (Cape Hatteras slope means; Alperin et al.
#' 2002), mixed layer 10 cm (9-21 cm, ibid.); weak irrigation 0.02 d-1
#' (judgement). Deposition 320 nmol C cm-2 d-1, 45% fast-decaying
#' (judgement; below the 980 of Aure and Dahl 1994, second-hand, which
#' would take the O2 uptake out of its range). Porosity 0.85 to 0.75 and
#' other bottom-water values judgement; irrigation through the whole column
#' (irrigated to 60-100 cm at Cape Hatteras; Thomas et al. 2002). Observed: O2 penetration 1.1-2.3
#' cm, NO3 penetration 2-4 cm, O2 uptake 200-340 nmol cm-2 d-1,
#' denitrification below 10%.
#'
#' @section deep_sea:
#' An abyssal plain at 4000 m: bottom water of an abyssal GLODAP station
#' (2.2 degC, O2 267, NO3 20, PO4 1.36, DIC 2186 umol kg-1, second-hand),
#' salinity 34.7 (judgement). Burial 2.2e-5 cm d-1 and bioturbation 0.0021
#' cm2 d-1 (Middelburg et al. 1997 relations at 4000 m, second-hand),
#' mixed layer 10 cm (Boudreau 1998), no irrigation. Deposition 100 nmol C
#' cm-2 d-1 of which 30% fast-decaying (judgement: within the labile 4-310
#' of Sachs et al. 2009, matter arriving at the abyss being mostly
#' degraded). Grid 100 cm deep with a first layer of 0.5 mm, so that O2 can
#' penetrate decimetres. Fe-bound P forms slowly (`fepformrate` 0.001 d-1,
#' judgement: at the coastal 0.1-1 d-1 of Slomp et al. 1996 the oxic layer
#' binds nearly all the P mineralised and holds Fe-bound P of some 90 umol
#' g-1) and is not released (`fepreleaserate` 0, judgement: the column
#' below the O2 penetration keeps its nitrate, so that iron oxides are not
#' reduced, while the model's release follows the lack of O2 alone); the
#' pore water then holds a few uM of PO4, as abyssal pore waters do. Observed: O2 uptake 33-187 nmol cm-2 d-1, O2
#' penetration 3-50 cm, anoxic mineralisation below 5%.
#'
#' @section Observations at depth:
#' Every site is also observed at depth (quantities of [duvrin_compare()]
#' with `top` and `bottom`): O2 below its penetration depth (below 1 uM:
#' no oxic layer under an anoxic one), NO3, NH4, DIC and PO4 of the pore
#' water and Fe-bound, Ca-bound and adsorbed P of the solids, over depth
#' intervals that reach the bottom of the column; for the flat's year these
#' are seasonal ranges. Most ranges are judgement, marked so in `source`;
#' they bound the chemistry a sediment of the site's kind has, not values
#' measured at the site.
#'
#' @section What the sites do not test:
#' The model has no refractory organic fraction, so that slow detritus is
#' mineralised within the column and burial efficiencies are close to zero
#' at every site; burial efficiencies (3-40% at Cape Hatteras, below 1% in
#' the oligotrophic deep sea) are therefore not among the observations.
#'
#' @param name the name of a site: `"coastal_mud"`, `"intertidal_flat"`,
#'   `"continental_slope"` or `"deep_sea"`.
#' @return `duvrin_site()`: an object of class `duvrin_site`, a list with
#'   `name`, `title`, `water_depth` (m), `temperature` (degC), `salinity`,
#'   `pressure` (bar), `grid`, `parameters`, `forcings`, `microalgae`
#'   (whether the site is meant for the model with dynamic microalgae),
#'   `season` (for sites with light, the forcings of one year with seasonal
#'   light, days 0 to 365; otherwise `NULL`) and `observations` (a data frame
#'   with `quantity`, `low`, `high`, `value`, `unit`, `statistic` and
#'   `source`; see [duvrin_compare()] for the quantities).
#'   `duvrin_sites()`: a data frame of `name`, `title` and `water_depth`.
#' @seealso [duvrin_compare()] to set a result beside the observations.
#' @examples
#' site <- duvrin_site("continental_slope")
#' site$observations[, c("quantity", "low", "high", "unit")]
#' st <- duvrin_steady(site$parameters, site$forcings)
#' duvrin_compare(st, site)
#' duvrin_sites()
#' \donttest{
#' flat <- duvrin_site("intertidal_flat")
#' year <- duvrin_site_year(flat)
#' plot(duvrin_compare(year, flat))
#' mean_light <- duvrin_steady(flat$parameters, flat$forcings,
#'                             microalgae = TRUE)
#' duvrin_compare(mean_light, flat)
#' }
#' @export
duvrin_site <- function(name = "coastal_mud") {
  caller <- "duvrin_site"
  if (!is.character(name) || length(name) != 1 ||
      !name %in% names(site_catalogue)) {
    stop_duvrin(caller, "'name' must be one of ",
                paste0("\"", names(site_catalogue), "\"", collapse = ", "),
                "; got ", describe_value(name))
  }
  entry <- site_catalogue[[name]]
  pressure <- if (is.null(entry$pressure)) {
    sea_floor_pressure(entry$water_depth)
  } else {
    entry$pressure
  }
  grid <- do.call(duvrin_grid, entry$grid)
  parameters <- do.call(duvrin_parameters, c(entry$parameters, list(
    grid = grid, temperature = entry$temperature, salinity = entry$salinity,
    pressure = pressure)))
  forcings <- do.call(duvrin_forcings, c(entry$forcings, list(
    temperature = entry$temperature)))
  season <- NULL
  if (!is.null(entry$light)) {
    days <- 0:365
    constant <- forcings$constant[names(forcings$constant) != "lightsurf"]
    season <- do.call(duvrin_forcings, c(as.list(constant), list(
      series = data.frame(time = days, lightsurf = duvrin_light(
        days, entry$light$mean, entry$light$amplitude, entry$light$peak)))))
  }
  structure(
    list(name = name, title = entry$title, water_depth = entry$water_depth,
         temperature = entry$temperature, salinity = entry$salinity,
         pressure = pressure, grid = grid, parameters = parameters,
         forcings = forcings, microalgae = entry$microalgae,
         season = season, observations = entry$observations()),
    class = "duvrin_site")
}

#' @rdname duvrin_site
#' @export
duvrin_sites <- function() {
  data.frame(name = names(site_catalogue),
             title = vapply(site_catalogue, `[[`, "", "title"),
             water_depth = vapply(site_catalogue, `[[`, 0, "water_depth"),
             row.names = NULL, stringsAsFactors = FALSE)
}

#' @rdname duvrin_site
#' @param site a `duvrin_site` with a `season`.
#' @param spinup number of years run first, each from the end of the one
#'   before, so that the year returned repeats itself. The first starts from
#'   the base model's steady state in the dark with the default microalgal
#'   seed of [duvrin_state()].
#' @param days the last year is returned for days 0 to `days` (at most 365).
#' @param progress logical: report the progress of each year.
#' @return `duvrin_site_year()`: the [duvrin_run()] of the last year, days 0
#'   to `days`, with the site's microalgae setting and prescribed bottom
#'   water.
#' @export
duvrin_site_year <- function(site, spinup = 1, days = 365,
                             progress = FALSE) {
  caller <- "duvrin_site_year"
  if (!inherits(site, "duvrin_site")) {
    stop_duvrin(caller, "'site' must be made by duvrin_site(); got ",
                describe_value(site))
  }
  if (is.null(site$season)) {
    stop_duvrin(caller, "the site '", site$name, "' has no seasonal light")
  }
  check_number(spinup, "spinup", caller)
  if (spinup < 0 || spinup != round(spinup)) {
    stop_duvrin(caller, "'spinup' must be a whole number >= 0; got ",
                format(spinup))
  }
  check_number(days, "days", caller)
  if (days < 1 || days > 365) {
    stop_duvrin(caller, "'days' must lie in [1, 365]; got ", format(days))
  }
  check_flag(progress, "progress", caller)
  dark <- site$forcings
  dark$constant[["lightsurf"]] <- 0
  y0 <- duvrin_steady(site$parameters, dark)
  year <- site$season$series$time
  for (k in seq_len(spinup)) {
    y0 <- duvrin_run(year, site$parameters, site$season, y0 = y0,
                     microalgae = site$microalgae, progress = progress)
  }
  duvrin_run(year[year <= days], site$parameters, site$season, y0 = y0,
             microalgae = site$microalgae, progress = progress)
}

#' @export
print.duvrin_site <- function(x, ...) {
  cat("DUVRIN site \"", x$name, "\": ", x$title, "\n", sep = "")
  cat(format(x$water_depth), " m of water, ", format(x$temperature),
      " degC, salinity ", format(x$salinity), if (x$microalgae) {
        ", dynamic microalgae"
      }, "\n", sep = "")
  cat("observations:\n")
  shown <- x$observations[, c("quantity", "low", "high", "unit")]
  print(shown, row.names = FALSE, right = FALSE)
  invisible(x)
}
