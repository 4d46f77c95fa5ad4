# Parameter vector of the model: 78 scalars and the ten depth profiles of the
# grid, with the documented defaults of a coastal muddy site.

# Default value and its source for every scalar parameter, in the order of the
# parameter vector: name, value, source.
parameter_default_entries <- list(
    "fdetnc", 16 / 106, "Redfield ratio 16/106",
    "sdetnc", 0.1, "judgement (N-poor refractory matter)",
    "fdetpc", 1 / 106, "Redfield ratio 1/106",
    "sdetpc", 0.005, "judgement (P-poor refractory matter)",
    "bcupliquid", 2, "judgement: bottom-water concentrations imposed",
    "bcdownliquid", 3, "judgement: no diffusion across the lower boundary",
    "o2deep", 0, "judgement; not used with bcdownliquid = 3",
    "no3deep", 0, "judgement; not used with bcdownliquid = 3",
    "no2deep", 0, "judgement; not used with bcdownliquid = 3",
    "nh3deep", 0, "judgement; not used with bcdownliquid = 3",
    "odudeep", 0, "judgement; not used with bcdownliquid = 3",
    "po4deep", 0, "judgement; not used with bcdownliquid = 3",
    "dicdeep", 0, "judgement; not used with bcdownliquid = 3",
    "nh3adsorp", 1.3, "Mackin and Aller 1984",
    "nitri1rate", 20, "judgement within 10-20 d-1 (Van Cappellen and Wang 1996; Berg et al. 2003)",
    "nitri2rate", 50, "judgement: faster than step 1 so that NO2 stays below 1 uM",
    "ksnitrio2", 1, "judgement within 1-10 uM",
    "anammoxrate", 0.02, "judgement: anammox about a tenth of N2 production at the default site (0-30% in coastal muds; Thamdrup and Dalsgaard 2002)",
    "ksanammoxno2", 0.5, "judgement within 0.1-1 uM",
    "oduoxrate", 100, "judgement at the top of 1-100 d-1; sharp redox boundaries (Luther et al. 1999)",
    "oduremoterate", 0, "judgement: process off",
    "ksoduoxo2", 1, "judgement",
    "ksoxico2", 3, "Van Cappellen and Wang 1996 (1-3 uM)",
    "ksdenitno3", 30, "Van Cappellen and Wang 1996",
    "indenito2", 10, "Van Cappellen and Wang 1996 (1-10 uM)",
    "inanoxno3", 5, "judgement (1-5 uM)",
    "inanoxo2", 1, "judgement (1-5 uM)",
    "oduprecipfrac", 0.15, "judgement within 0.05-0.2 (Joergensen 1977, 1982: about 10% of sulfide buried as pyrite [second-hand])",
    "oduprecipconst", 0.001, "judgement",
    "tocbackground", 0.5, "judgement",
    "fepreleaserate", 0.05, "Slomp et al. 1996 (0.01-0.1 d-1)",
    "fepformrate", 0.5, "Slomp et al. 1996 (0.1-1 d-1)",
    "capprecrate", 1e-4, "Van Cappellen and Berner 1988; Slomp et al. 1996",
    "capdissrate", 1e-5, "judgement: dissolution much slower than precipitation",
    "capdicratio", 0.2, "judgement: carbonate in carbonate fluorapatite",
    "padsrate", 0.1, "judgement",
    "pdesorbrate", 0.01, "judgement",
    "padsmax", 100, "judgement",
    "bwexchrate", 1, "judgement: bottom water renewed daily",
    "detsettle", 100, "judgement",
    "fepsettle", 100, "judgement",
    "capsettle", 100, "judgement",
    "sedlightext", 122, "Haardt and Nielsen 1980 (mud, 550 nm)",
    "ksmpbno3", 1, "judgement",
    "ksmpbdin", 1, "judgement",
    "ksmpbpo4", 0.1, "judgement",
    "ksmpbdic", 10, "judgement",
    "mpbcflux", 1, "judgement: small seed input of microalgae",
    "chllightext", 2e-4, "judgement: common pelagic value 0.02 m2 (mg Chl)-1",
    "chlnmax", 4.2, "Geider et al. 1998: 0.3 g Chl (g N)-1",
    "mpbncmax", 0.2, "Geider et al. 1998",
    "mpbncmin", 0.05, "Geider et al. 1998",
    "psiicross", 3, "Han 2002 (1-10 nm2 per PSII)",
    "psiidamage", 1e-7, "Campbell and Tyystjaervi 2012",
    "psiiturnover", 5 / 86400000, "Han 2002: 5 ms",
    "psiirepair", 20, "judgement within 8.6-86 d-1",
    "psiidensity", 2.2e-6, "judgement: one PSII per 500 Chl molecules",
    "psiiyield", 0.75, "judgement: psiicross / 4, four electrons per carbon fixed",
    "mpbno3uptmax", 0.2, "judgement",
    "mpbnh3uptmax", 0.2, "judgement",
    "mpbbasalresp", 0.05, "judgement within 0.01-0.1 d-1",
    "mpbgrowthresp", 0.2, "Geider et al. 1998 (0.1-0.3)",
    "mpbno3resp", 0.5, "judgement: with mpbno3redcost 2 mol C (mol N)-1 (Geider et al. 1998)",
    "mpbnh3resp", 0.3, "judgement",
    "mpbno3redcost", 1.5, "judgement: with mpbno3resp 2 mol C (mol N)-1 (Geider et al. 1998)",
    "epsexudfrac", 0.3, "Wolfstein et al. 2002 (0.1-0.7)",
    "mpbmortrate", 0.05, "judgement within 0.01-0.1 d-1",
    "mpbanoxmort", 0.3, "judgement within 0.1-1 d-1",
    "epsdegrate", 0.3, "judgement within 0.1-1 d-1",
    "mpbsettle", 50, "judgement",
    "waterlightext", 0.004, "judgement: 0.4 m-1, coastal water",
    "diffo2", 1.343, "marelac::diffcoeff O2 at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffno3", 1.092, "marelac::diffcoeff NO3 at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffno2", 1.111, "marelac::diffcoeff NO2 at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffnh3", 1.112, "marelac::diffcoeff NH4 at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffodu", 1.071, "marelac::diffcoeff HS at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffpo4", 0.4104, "marelac::diffcoeff HPO4 at the default temperature, salinity and pressure (Boudreau 1997)",
    "diffdic", 0.6373, "marelac::diffcoeff HCO3 at the default temperature, salinity and pressure (Boudreau 1997)"
)

parameter_defaults <- function() {
  entries <- parameter_default_entries
  data.frame(
    name = unlist(entries[seq(1, length(entries), by = 3)]),
    value = unlist(entries[seq(2, length(entries), by = 3)]),
    source = unlist(entries[seq(3, length(entries), by = 3)]),
    stringsAsFactors = FALSE
  )
}

# Names of the ten grid profiles in the parameter vector.
profile_parameter_names <- function() {
  table <- layout_table("parameters")
  table$name[table$length > 1]
}

#' Model parameters
#'
#' The complete parameter vector of the model: 78 scalar parameters with the
#' defaults of a shallow muddy coastal site (16 m of water, temperate
#' shelf; the site `"coastal_mud"` of [duvrin_site()]) and the ten depth
#' profiles of a [duvrin_grid()]. Any parameter can be overridden by name.
#'
#' Names of forcings (such as `rfdet`, `cflux` or `o2bw`) belong to
#' [duvrin_forcings()]: giving one here is an error that says so, because
#' the compiled model reads them from the forcing vector, which may vary in
#' time. The profiles of the grid are overridden either through `grid` or by
#' giving a profile by name with its full length (100 values for layer
#' profiles, 101 for interface profiles).
#'
#' Concentrations are nmol cm-3 (= mmol m-3 = uM) of the carrying phase, pore
#' water for solutes and solids for solid species; rates are per day, lengths
#' in cm; light is in umol photons m-2 s-1 and chlorophyll in ng Chl. Each
#' default is given with its source, or "judgement" where it was chosen to
#' fit the site.
#'
#' @section The default site:
#' The defaults are the site `"coastal_mud"` of [duvrin_site()]: a shallow
#' muddy coastal sediment of the Aarhus Bay kind (16 m of water), at an
#' annual-mean bottom-water temperature of 10 degC and a salinity of 30
#' (both judgement), with the forcings of [duvrin_forcings()] and the grid of
#' [duvrin_grid()]. Its base-model steady state lies inside the observed
#' ranges listed by `duvrin_site("coastal_mud")$observations` (O2
#' penetration, diffusive O2 uptake, the ratio of total to diffusive O2
#' uptake, carbon oxidation, anoxic mineralisation, denitrification share,
#' nitrogen loss, NH4 and NO3 fluxes, NO3 penetration, surface TOC); the
#' package's tests check each of them, and [duvrin_compare()] shows them.
#'
#' @section Temperature and salinity:
#' The seven molecular diffusion coefficients are those of
#' `marelac::diffcoeff()` (Boudreau 1997) at `temperature`, `salinity` and
#' `pressure`, converted to cm2 d-1; NH3 takes the value of NH4, ODU that of
#' HS, PO4 that of HPO4 and DIC that of HCO3, the dominant forms at the pH of
#' sea water (judgement). A coefficient given by name in `...` replaces the
#' computed one.
#'
#' The rate constants are given at 15 degC. Their temperature dependence is
#' the forcing `ratefactor`, which multiplies detritus decay, the
#' mineralisation pathways, nitrification, anammox and both ODU oxidations:
#' `duvrin_forcings(temperature = t)` sets it to `duvrin_q10(t)`, a Q10 of 2
#' (the default forcings stand for 10 degC, `ratefactor` = 2^(-0.5)). For a
#' temperature that varies in time give `ratefactor = duvrin_q10(t)` as a
#' column of the forcing series. Phosphorus binding, ODU removal as a solid
#' and the dynamic microalgae keep their rates at every temperature.
#'
#' @section Default values:
#' Each entry: name, default value and unit, meaning, and the source of
#' the default.
#'
#' - `fdetnc` = 0.1509 mol N (mol C)-1: N:C ratio of fast-decaying detritus;
#'   also the N:C ratio of microalgal material (production, nitrogen input,
#'   losses); fdetpc/fdetnc is the P:N ratio of microalgal nutrient uptake.
#'   Source: Redfield ratio 16/106.
#' - `sdetnc` = 0.1 mol N (mol C)-1: N:C ratio of slow-decaying detritus.
#'   Source: judgement (N-poor refractory matter).
#' - `fdetpc` = 0.009434 mol P (mol C)-1: P:C ratio of fast-decaying detritus;
#'   also the P:C ratio of prescribed microalgal production. Source: Redfield
#'   ratio 1/106.
#' - `sdetpc` = 0.005 mol P (mol C)-1: P:C ratio of slow-decaying detritus.
#'   Source: judgement (P-poor refractory matter).
#' - `bcupliquid` = 2: boundary-type code of the solutes at the upper boundary
#'   (an integer stored as a real: 1 flux; 2 concentration; 3 advection only; 4
#'   exchange; other values closed). Source: judgement: bottom-water
#'   concentrations imposed.
#' - `bcdownliquid` = 3: boundary-type code of the solutes at the lower
#'   boundary (an integer stored as a real). Source: judgement: no diffusion
#'   across the lower boundary.
#' - `o2deep` = 0 nmol cm-3: O2 value at the lower boundary. Source: judgement;
#'   not used with bcdownliquid = 3.
#' - `no3deep` = 0 nmol cm-3: NO3 value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `no2deep` = 0 nmol cm-3: NO2 value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `nh3deep` = 0 nmol cm-3: NH3 value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `odudeep` = 0 nmol cm-3: ODU value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `po4deep` = 0 nmol cm-3: PO4 value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `dicdeep` = 0 nmol cm-3: DIC value at the lower boundary. Source:
#'   judgement; not used with bcdownliquid = 3.
#' - `nh3adsorp` = 1.3: NH3 adsorption coefficient: the NH3 diffusion
#'   coefficient, irrigation coefficients and reaction terms are divided by 1 +
#'   nh3adsorp, and the NH3 fluxes are reported multiplied by 1 + nh3adsorp.
#'   Source: Mackin and Aller 1984.
#' - `nitri1rate` = 20 d-1: rate constant of the first nitrification step (NH3
#'   to NO2). Source: judgement within 10-20 d-1 (Van Cappellen and Wang 1996;
#'   Berg et al. 2003).
#' - `nitri2rate` = 50 d-1: rate constant of the second nitrification step (NO2
#'   to NO3). Source: judgement: faster than step 1 so that NO2 stays below 1
#'   uM.
#' - `ksnitrio2` = 1 nmol cm-3: O2 half-saturation of both nitrification steps.
#'   Source: judgement within 1-10 uM.
#' - `anammoxrate` = 0.02 d-1: rate constant of anammox (NH3 with NO2). Source:
#'   judgement: anammox about a tenth of N2 production at the default site
#'   (0-30% in coastal muds; Thamdrup and Dalsgaard 2002).
#' - `ksanammoxno2` = 0.5 nmol cm-3: NO2 half-saturation of anammox. Source:
#'   judgement within 0.1-1 uM.
#' - `oduoxrate` = 100 d-1: rate constant of ODU oxidation with local O2.
#'   Source: judgement at the top of 1-100 d-1; sharp redox boundaries (Luther
#'   et al. 1999).
#' - `oduremoterate` = 0 d-1: rate constant of ODU oxidation coupled to the O2
#'   of layer 1; a value not greater than 0 switches this process off. Source:
#'   judgement: process off.
#' - `ksoduoxo2` = 1 nmol cm-3: O2 half-saturation of both ODU oxidations.
#'   Source: judgement.
#' - `ksoxico2` = 3 nmol cm-3: O2 half-saturation of oxic mineralisation.
#'   Source: Van Cappellen and Wang 1996 (1-3 uM).
#' - `ksdenitno3` = 30 nmol cm-3: NO3 half-saturation of denitrification.
#'   Source: Van Cappellen and Wang 1996.
#' - `indenito2` = 10 nmol cm-3: O2 inhibition constant of denitrification.
#'   Source: Van Cappellen and Wang 1996 (1-10 uM).
#' - `inanoxno3` = 5 nmol cm-3: NO3 inhibition constant of anoxic
#'   mineralisation. Source: judgement (1-5 uM).
#' - `inanoxo2` = 1 nmol cm-3: O2 inhibition constant of anoxic mineralisation.
#'   Source: judgement (1-5 uM).
#' - `oduprecipfrac` = 0.15: fraction of anoxic mineralisation whose ODU is
#'   removed at once as a solid. Source: judgement within 0.05-0.2 (Joergensen
#'   1977, 1982: about 10% of sulfide buried as pyrite [second-hand]).
#' - `oduprecipconst` = 0.001 d-1: first-order rate constant of ODU removal as
#'   a solid. Source: judgement.
#' - `tocbackground` = 0.5 % dry weight: background organic carbon added to
#'   every value of the TOC profile. Source: judgement.
#' - `fepreleaserate` = 0.05 d-1: rate constant of Fe-bound P release, scaled
#'   by the lack of O2. Source: Slomp et al. 1996 (0.01-0.1 d-1).
#' - `fepformrate` = 0.5 d-1: rate constant of PO4 binding to Fe, scaled by the
#'   presence of O2. Source: Slomp et al. 1996 (0.1-1 d-1).
#' - `capprecrate` = 1e-04 d-1: rate constant of Ca-bound P precipitation.
#'   Source: Van Cappellen and Berner 1988; Slomp et al. 1996.
#' - `capdissrate` = 1e-05 d-1: rate constant of Ca-bound P dissolution.
#'   Source: judgement: dissolution much slower than precipitation.
#' - `capdicratio` = 0.2 mol C (mol P)-1: DIC taken up per P precipitated as
#'   Ca-bound P, and released per P dissolved. Source: judgement: carbonate in
#'   carbonate fluorapatite.
#' - `padsrate` = 0.1 d-1: rate constant of PO4 adsorption. Source: judgement.
#' - `pdesorbrate` = 0.01 d-1: rate constant of desorption, active once
#'   adsorbed P has reached padsmax. Source: judgement.
#' - `padsmax` = 100 nmol cm-3 of solids: maximum adsorbed P. Source:
#'   judgement.
#' - `bwexchrate` = 1 d-1: rate at which the bottom-water solutes relax towards
#'   the forced bottom-water values (dynamic bottom water only). Source:
#'   judgement: bottom water renewed daily.
#' - `detsettle` = 100 cm d-1: settling velocity of both detritus fractions
#'   from the bottom-water box (dynamic bottom water only). Source: judgement.
#' - `fepsettle` = 100 cm d-1: settling velocity of Fe-bound P from the
#'   bottom-water box. Source: judgement.
#' - `capsettle` = 100 cm d-1: settling velocity of Ca-bound P from the
#'   bottom-water box. Source: judgement.
#' - `sedlightext` = 122 cm-1: background light-extinction coefficient of the
#'   sediment. Source: Haardt and Nielsen 1980 (mud, 550 nm).
#' - `ksmpbno3` = 1 nmol cm-3: NO3 half-saturation of microalgal NO3 uptake.
#'   Source: judgement.
#' - `ksmpbdin` = 1 nmol cm-3: NH3 half-saturation of microalgal NH3 uptake; in
#'   prescribed production the half-saturation of dissolved inorganic nitrogen
#'   (NO3 + NH3). Source: judgement.
#' - `ksmpbpo4` = 0.1 nmol cm-3: PO4 half-saturation of microalgal production.
#'   Source: judgement.
#' - `ksmpbdic` = 10 nmol cm-3: DIC half-saturation of microalgal production.
#'   Source: judgement.
#' - `mpbcflux` = 1 nmol C cm-2 d-1: microalgal carbon input: deposited on the
#'   sediment surface (prescribed bottom water) or into the bottom-water box
#'   (dynamic bottom water). Source: judgement: small seed input of microalgae.
#' - `chllightext` = 2e-04 cm-1 (ng Chl cm-3)-1: chlorophyll-specific
#'   light-extinction coefficient. Source: judgement: common pelagic value 0.02
#'   m2 (mg Chl)-1.
#' - `chlnmax` = 4.2 ng Chl (nmol N)-1: maximum Chl:N ratio of the microalgae.
#'   Source: Geider et al. 1998: 0.3 g Chl (g N)-1.
#' - `mpbncmax` = 0.2 mol N (mol C)-1: maximum N:C ratio of the microalgae.
#'   Source: Geider et al. 1998.
#' - `mpbncmin` = 0.05 mol N (mol C)-1: minimum N:C ratio of the microalgae.
#'   Source: Geider et al. 1998.
#' - `psiicross` = 3 m2 (umol photons)-1: light-absorption cross-section of
#'   photosystem II. Source: Han 2002 (1-10 nm2 per PSII).
#' - `psiidamage` = 1e-07: damage rate constant of closed photosystem II.
#'   Source: Campbell and Tyystjaervi 2012.
#' - `psiiturnover` = 5.787e-08 d: turnover time of photosystem II. Source: Han
#'   2002: 5 ms.
#' - `psiirepair` = 20 d-1: repair rate constant of inhibited photosystem II.
#'   Source: judgement within 8.6-86 d-1.
#' - `psiidensity` = 2.2e-06 nmol PSII (ng Chl)-1: photosystem II density.
#'   Source: judgement: one PSII per 500 Chl molecules.
#' - `psiiyield` = 0.75 nmol C m2 (nmol PSII)-1 (umol photons)-1: conversion
#'   factor from photosystem II electron flow to carbon fixation. Source:
#'   judgement: psiicross / 4, four electrons per carbon fixed.
#' - `mpbno3uptmax` = 0.2 mol N (mol C)-1 d-1: maximum specific NO3 uptake rate
#'   of the microalgae. Source: judgement.
#' - `mpbnh3uptmax` = 0.2 mol N (mol C)-1 d-1: maximum specific NH3 uptake rate
#'   of the microalgae. Source: judgement.
#' - `mpbbasalresp` = 0.05 d-1: basal respiration rate of the microalgae.
#'   Source: judgement within 0.01-0.1 d-1.
#' - `mpbgrowthresp` = 0.2: growth respiration per unit of carbon fixed.
#'   Source: Geider et al. 1998 (0.1-0.3).
#' - `mpbno3resp` = 0.5 mol C (mol N)-1: respiration per unit of NO3 taken up.
#'   Source: judgement: with mpbno3redcost 2 mol C (mol N)-1 (Geider et al.
#'   1998).
#' - `mpbnh3resp` = 0.3 mol C (mol N)-1: respiration per unit of NH3 taken up.
#'   Source: judgement.
#' - `mpbno3redcost` = 1.5 mol C (mol N)-1: further respiration per unit of NO3
#'   taken up (NO3 reduction), added to mpbno3resp. Source: judgement: with
#'   mpbno3resp 2 mol C (mol N)-1 (Geider et al. 1998).
#' - `epsexudfrac` = 0.3: fraction of microalgal carbon fixation released as
#'   extracellular polymeric substances. Source: Wolfstein et al. 2002
#'   (0.1-0.7).
#' - `mpbmortrate` = 0.05 d-1: basal mortality rate of the microalgae. Source:
#'   judgement within 0.01-0.1 d-1.
#' - `mpbanoxmort` = 0.3 d-1: additional mortality rate of the microalgae under
#'   lack of O2. Source: judgement within 0.1-1 d-1.
#' - `epsdegrate` = 0.3 d-1: degradation rate of extracellular polymeric
#'   substances. Source: judgement within 0.1-1 d-1.
#' - `mpbsettle` = 50 cm d-1: settling velocity of the microalgae from the
#'   bottom-water box. Source: judgement.
#' - `waterlightext` = 0.004 cm-1: light-extinction coefficient of the
#'   overlying water. Source: judgement: 0.4 m-1, coastal water.
#' - `diffo2` = 1.343 cm2 d-1: molecular diffusion coefficient of O2. Source:
#'   marelac::diffcoeff O2 at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#' - `diffno3` = 1.092 cm2 d-1: molecular diffusion coefficient of NO3. Source:
#'   marelac::diffcoeff NO3 at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#' - `diffno2` = 1.111 cm2 d-1: molecular diffusion coefficient of NO2. Source:
#'   marelac::diffcoeff NO2 at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#' - `diffnh3` = 1.112 cm2 d-1: molecular diffusion coefficient of NH3, before
#'   division by 1 + nh3adsorp. Source: marelac::diffcoeff NH4 at the
#'   temperature, salinity and pressure given to duvrin_parameters() (Boudreau
#'   1997); the default is the value at 10 degC, S = 30, 1 atm.
#' - `diffodu` = 1.071 cm2 d-1: molecular diffusion coefficient of ODU. Source:
#'   marelac::diffcoeff HS at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#' - `diffpo4` = 0.4104 cm2 d-1: molecular diffusion coefficient of PO4. Source:
#'   marelac::diffcoeff HPO4 at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#' - `diffdic` = 0.6373 cm2 d-1: molecular diffusion coefficient of DIC. Source:
#'   marelac::diffcoeff HCO3 at the temperature, salinity and pressure given to
#'   duvrin_parameters() (Boudreau 1997); the default is the value at 10 degC, S
#'   = 30, 1 atm.
#'
#' @param ... parameters to override, by name, e.g. `nh3adsorp = 1.3`.
#' @param grid a [duvrin_grid()] that provides the ten profiles.
#' @param temperature,salinity,pressure bottom-water temperature (degC),
#'   salinity and pressure (bar) at which the diffusion coefficients are
#'   computed. Defaults 10 degC and 30, those of the default site
#'   (judgement), and 1.013253 bar (one atmosphere; add about 1 bar per 10 m
#'   of water).
#' @return An object of class `duvrin_parameters`: a named list of the 78
#'   scalars and 10 profiles in the order of the compiled parameter vector.
#' @seealso [duvrin_forcings()] for the 20 forcings, [duvrin_steady()] and
#'   [duvrin_run()].
#' @examples
#' p <- duvrin_parameters(nh3adsorp = 1.3, ksoxico2 = 2)
#' p$nh3adsorp
#' duvrin_parameters(temperature = 2, salinity = 35, pressure = 400)$diffo2
#' try(duvrin_parameters(rfdet = 0.03))
#' @export
duvrin_parameters <- function(..., grid = duvrin_grid(), temperature = 10,
                              salinity = 30, pressure = 1.013253) {
  caller <- "duvrin_parameters"
  # The default set, built once per session.
  if (nargs() == 0) return(session_default("parameters", function() {
    duvrin_parameters(grid = duvrin_grid())
  }))
  if (!inherits(grid, "duvrin_grid")) {
    stop_duvrin(caller, "'grid' must be made by duvrin_grid(); got ",
                describe_value(grid))
  }
  table <- layout_table("parameters")
  defaults <- parameter_defaults()
  values <- stats::setNames(vector("list", nrow(table)), table$name)
  values[defaults$name] <- as.list(defaults$value)
  diffusion <- diffusion_coefficients(temperature, salinity, pressure, caller)
  values[names(diffusion)] <- as.list(diffusion)
  values[profile_parameter_names()] <- grid[profile_parameter_names()]
  overrides <- list(...)
  check_override_names(overrides, caller)
  forcing_names <- layout_table("forcings")$name
  for (name in names(overrides)) {
    if (name %in% forcing_names) {
      stop_duvrin(caller, "'", name, "' is a forcing, not a parameter; ",
                  "give it to duvrin_forcings(", name, " = ...)")
    }
    if (!name %in% table$name) {
      stop_duvrin(caller, "unknown parameter '", name, "'")
    }
    values[[name]] <- overrides[[name]]
  }
  check_parameters(structure(values, class = "duvrin_parameters"), caller)
}

# Marelac's species for the seven solutes of the model.
diffusing_species <- c(diffo2 = "O2", diffno3 = "NO3", diffno2 = "NO2",
                       diffnh3 = "NH4", diffodu = "HS", diffpo4 = "HPO4",
                       diffdic = "HCO3")

# Molecular diffusion coefficients of the seven solutes, cm2 d-1, from
# marelac (m2 s-1).
diffusion_coefficients <- function(temperature, salinity, pressure, caller) {
  check_number(temperature, "temperature", caller)
  check_number(salinity, "salinity", caller)
  check_number(pressure, "pressure", caller)
  if (temperature < -2 || temperature > 40) {
    stop_duvrin(caller, "'temperature' must lie in [-2, 40] degC; got ",
                format(temperature))
  }
  if (salinity < 0 || salinity > 45) {
    stop_duvrin(caller, "'salinity' must lie in [0, 45]; got ",
                format(salinity))
  }
  if (!(pressure > 0)) {
    stop_duvrin(caller, "'pressure' must be positive (bar); got ",
                format(pressure))
  }
  coefficients <- marelac::diffcoeff(S = salinity, t = temperature,
                                     P = pressure,
                                     species = unname(diffusing_species))
  kSecondsPerDay <- 86400
  kSquareCentimetresPerSquareMetre <- 1e4
  stats::setNames(unlist(coefficients[diffusing_species], use.names = FALSE) *
                    kSecondsPerDay * kSquareCentimetresPerSquareMetre,
                  names(diffusing_species))
}

check_override_names <- function(overrides, caller) {
  if (length(overrides) == 0) return(invisible())
  given <- names(overrides)
  if (is.null(given) || any(given == "")) {
    stop_duvrin(caller, "every value must be named")
  }
  doubled <- given[duplicated(given)]
  if (length(doubled) > 0) {
    stop_duvrin(caller, "'", doubled[1], "' is given more than once")
  }
  invisible()
}

# Checks a complete parameter set: every name present with its length, every
# value finite, porosities inside (0, 1), thicknesses and distances positive.
check_parameters <- function(parameters, caller) {
  if (passed_before("parameters", parameters)) return(parameters)
  if (!inherits(parameters, "duvrin_parameters")) {
    stop_duvrin(caller, "'parameters' must be made by duvrin_parameters(); ",
                "got ", describe_value(parameters))
  }
  table <- layout_table("parameters")
  missing <- setdiff(table$name, names(parameters))
  if (length(missing) > 0) {
    stop_duvrin(caller, "parameter '", missing[1], "' is missing")
  }
  extra <- setdiff(names(parameters), table$name)
  if (length(extra) > 0) {
    stop_duvrin(caller, "unknown parameter '", extra[1], "'")
  }
  for (k in seq_len(nrow(table))) {
    check_vector(parameters[[table$name[k]]], table$name[k], table$length[k],
                 caller)
  }
  for (name in c("porosity", "porint")) {
    value <- parameters[[name]]
    bad <- which(!(value > 0 & value < 1))
    if (length(bad) > 0) {
      where <- if (name == "porosity") "layer" else "interface"
      stop_duvrin(caller, name, " must lie in (0, 1); got ",
                  format(value[bad[1]]), " at ", where, " ", bad[1])
    }
  }
  for (name in c("dx", "dxint", "interfacearea")) {
    value <- parameters[[name]]
    bad <- which(!(value > 0))
    if (length(bad) > 0) {
      stop_duvrin(caller, name, " must be positive; got ",
                  format(value[bad[1]]), " at position ", bad[1])
    }
  }
  for (name in c("bcupliquid", "bcdownliquid")) {
    value <- parameters[[name]]
    if (!value %in% 0:4) {
      stop_duvrin(caller, "'", name, "' must be a boundary code 0 to 4 ",
                  "(0 closed, 1 flux, 2 concentration, 3 advection only, ",
                  "4 exchange); got ", format(value))
    }
  }
  if (parameters$nh3adsorp <= -1) {
    stop_duvrin(caller, "'nh3adsorp' must be greater than -1; got ",
                format(parameters$nh3adsorp))
  }
  remember_passed("parameters", parameters)
  parameters
}

# The 1083 values in the order of the compiled parameter vector.
parameter_vector <- function(parameters) {
  table <- layout_table("parameters")
  values <- unlist(parameters[table$name], use.names = FALSE)
  names(values) <- expand_names(table)
  values
}

#' @export
print.duvrin_parameters <- function(x, ...) {
  table <- layout_table("parameters")
  scalars <- table[table$length == 1, ]
  cat("DUVRIN parameters: ", nrow(scalars), " scalars and ",
      sum(table$length > 1), " profiles of ", kLayers, " layers\n", sep = "")
  shown <- data.frame(name = scalars$name,
                      value = vapply(x[scalars$name], format, "",
                                     digits = 4),
                      unit = scalars$unit, stringsAsFactors = FALSE)
  print(shown, row.names = FALSE, right = FALSE)
  invisible(x)
}
