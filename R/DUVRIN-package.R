#' DUVRIN: early diagenesis of aquatic sediments with benthic microalgae
#'
#' A one-dimensional model of a sediment column of 100 layers (detritus,
#' oxygen, nitrogen, phosphorus, reduced substances and optionally dynamic
#' benthic microalgae) whose derivatives are computed in compiled code and
#' integrated by deSolve and rootSolve.
#'
#' Build a parameter set with [duvrin_parameters()] (and its grid with
#' [duvrin_grid()]), forcings with [duvrin_forcings()], initial states with
#' [duvrin_state()]; solve with [duvrin_steady()] or [duvrin_run()]; read
#' results with [duvrin_profile()], [duvrin_scalars()], [duvrin_budget()] and
#' `summary()`; plot them with the plot methods ([plot.duvrin_steady()]).
#' [duvrin_variables()] lists every name with its unit. [duvrin_demo()] goes
#' through all steps, and `browseVignettes("DUVRIN")` lists the vignettes.
#'
#' Units: cm, d, nmol cm-3 of the carrying phase (pore water for solutes,
#' solids for solid species), fluxes nmol cm-2 d-1 positive downward (into
#' the sediment), light at the water surface umol photons m-2 s-1 (the light
#' at the layer centres, output `lightmid`, umol photons m-2 d-1),
#' chlorophyll ng Chl cm-3.
#'
#' @keywords internal
#' @useDynLib DUVRIN
"_PACKAGE"
