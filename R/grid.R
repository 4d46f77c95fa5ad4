# Geometry and depth profiles of the 100-layer sediment column.

#' Sediment grid and depth profiles
#'
#' Builds the geometry of the 100 sediment layers and the ten depth profiles
#' of the parameter vector from a few physical quantities. Layer thickness
#' grows geometrically from `dx1` at the sediment surface so that the whole
#' column is `depth` deep (ReacTran's `setup.grid.1D`). Porosity falls
#' exponentially from `porosity_surface` to `porosity_deep` with the
#' attenuation length `porosity_scale` (ReacTran's `setup.prop.1D` with
#' `p.exp`), as in muddy coastal sediments.
#'
#' Profiles, with z the depth of a layer centre or interface in cm:
#' \describe{
#'   \item{`dx`}{layer thickness (100 values), cm.}
#'   \item{`dxint`}{distance between adjacent layer centres at each interface,
#'     half a layer at the surface and at the lower boundary (101), cm.}
#'   \item{`depthmid`}{depth of each layer centre (100), cm.}
#'   \item{`interfacearea`}{area of each interface, 1 everywhere (101), -.
#'     The budgets of [duvrin_budget()] assume a constant area.}
#'   \item{`porosity`}{porosity at the layer centres (100), -.}
#'   \item{`porint`}{porosity at the interfaces (101), -.}
#'   \item{`difffactor`}{tortuosity correction of molecular diffusion,
#'     1 / (1 - ln(porint^2)) (Boudreau 1996, 1997), or 1 everywhere when
#'     `tortuosity = FALSE` (101), -.}
#'   \item{`bioturbprof`}{bioturbation profile at the interfaces, 1 in the
#'     mixed layer and falling smoothly to 0 below `mixed_layer` over the
#'     length `mixed_scale` (ReacTran's `p.sig`) (101), -. It multiplies the
#'     forcing `biotcoef`.}
#'   \item{`irrigprof`}{irrigation profile of the layers (100), -. It is
#'     exp(-z / `irrigation_scale`) down to the burrow depth
#'     `irrigation_depth`, below which it fades to 0 over the length
#'     `irrigation_fade` (a logistic step, 1 / (1 + exp((z -
#'     `irrigation_depth`) / `irrigation_fade`))). It multiplies the forcing
#'     `irrigrate`.}
#'   \item{`remoteprof`}{depth distribution exp(-z / `remote_scale`) of the
#'     ODU oxidation coupled to the O2 of layer 1 (100), -. It acts only when
#'     the parameter `oduremoterate` is positive.}
#' }
#'
#' @param depth total depth of the column, cm. Default 30 cm (judgement: well
#'   below the mixed layer and the reach of the fast detritus).
#' @param dx1 thickness of the first layer, cm. Default 0.01 cm (judgement:
#'   resolves an O2 penetration of a few mm and the light field of muds,
#'   whose 1% light depth is 0.38 mm; Haardt and Nielsen 1980).
#' @param porosity_surface,porosity_deep,porosity_scale porosity at the
#'   surface and at depth (both in (0, 1)) and its attenuation length in cm.
#'   Defaults 0.9, 0.7 and 1 cm (muddy coastal sediment: ReacTran vignette
#'   example; Boudreau 1997).
#' @param tortuosity logical: apply the tortuosity correction to diffusion.
#' @param mixed_layer,mixed_scale depth of the bioturbated mixed layer and the
#'   length over which mixing fades below it, cm. Defaults 3 cm and 1 cm
#'   (Baltic muds mixed over 2-4 cm, Larsen and Jensen 1996; the global mean
#'   is 9.8 cm, Boudreau 1998; scale judgement).
#' @param irrigation_scale,irrigation_depth,irrigation_fade depth scale of
#'   irrigation within the burrows, the depth of the burrows and the length
#'   over which irrigation fades below them, cm. Defaults 10, 5 and 0.5 cm
#'   (judgement: irrigation nearly uniform through the burrows, within the
#'   5-15 cm scales of Boudreau 1997 and Meile and Van Cappellen 2003,
#'   second-hand; the burrows no deeper than the organic matter that
#'   consumes the O2 they bring, so that the pore water below them stays
#'   anoxic, as in coastal muds; a depth below the column gives the plain
#'   exponential).
#' @param remote_scale depth scale of the remote ODU oxidation, cm. Default
#'   3 cm (judgement).
#' @param ... nothing: an argument the function does not know is an error
#'   that names the nearest known one.
#' @return An object of class `duvrin_grid`: a list of the ten profiles named
#'   as in the parameter vector, plus `depthint` (depth of the interfaces) and
#'   the arguments in `settings`.
#' @seealso [duvrin_parameters()], which takes a grid.
#' @examples
#' g <- duvrin_grid(depth = 20, dx1 = 0.02)
#' range(g$porosity)
#' @export
duvrin_grid <- function(depth = 30, dx1 = 0.01, porosity_surface = 0.9,
                        porosity_deep = 0.7, porosity_scale = 1,
                        tortuosity = TRUE, mixed_layer = 3,
                        mixed_scale = 1, irrigation_scale = 10,
                        irrigation_depth = 5, irrigation_fade = 0.5,
                        remote_scale = 3, ...) {
  caller <- "duvrin_grid"
  check_dots(list(...), character(0), caller)
  positive <- list(depth = depth, dx1 = dx1, porosity_scale = porosity_scale,
                   mixed_scale = mixed_scale,
                   irrigation_scale = irrigation_scale,
                   irrigation_depth = irrigation_depth,
                   irrigation_fade = irrigation_fade,
                   remote_scale = remote_scale)
  for (name in names(positive)) {
    check_number(positive[[name]], name, caller)
    if (positive[[name]] <= 0) {
      stop_duvrin(caller, "'", name, "' must be positive; got ",
                  format(positive[[name]]))
    }
  }
  check_number(mixed_layer, "mixed_layer", caller)
  if (mixed_layer < 0) {
    stop_duvrin(caller, "'mixed_layer' must not be negative; got ",
                format(mixed_layer))
  }
  for (name in c("porosity_surface", "porosity_deep")) {
    value <- get(name)
    check_number(value, name, caller)
    if (!(value > 0 && value < 1)) {
      stop_duvrin(caller, "'", name, "' must lie in (0, 1); got ",
                  format(value))
    }
  }
  check_flag(tortuosity, "tortuosity", caller)
  if (dx1 * kLayers >= depth) {
    stop_duvrin(caller, "'dx1' (", format(dx1), " cm) times ", kLayers,
                " layers must be smaller than 'depth' (", format(depth),
                " cm)")
  }

  grid <- ReacTran::setup.grid.1D(x.up = 0, L = depth, N = kLayers,
                                  dx.1 = dx1)
  porosity <- ReacTran::setup.prop.1D(func = ReacTran::p.exp,
                                      y.0 = porosity_surface,
                                      y.inf = porosity_deep,
                                      x.att = porosity_scale, grid = grid)
  bioturbation <- ReacTran::setup.prop.1D(func = ReacTran::p.sig, y.0 = 1,
                                          y.inf = 0, x.L = mixed_layer,
                                          x.att = mixed_scale, grid = grid)
  # A mixing length far below the mixed-layer depth overflows the sigmoid of
  # p.sig; the profile would be NaN below the mixed layer.
  if (!all(is.finite(bioturbation$int))) {
    stop_duvrin(caller, "'mixed_scale' (", format(mixed_scale), " cm) is ",
                "too small for 'mixed_layer' (", format(mixed_layer), " cm) ",
                "and 'depth' (", format(depth), " cm): the bioturbation ",
                "profile overflows (NaN at ",
                sum(!is.finite(bioturbation$int)), " of ", kLayers + 1,
                " interfaces); give a larger 'mixed_scale'")
  }
  difffactor <- if (tortuosity) {
    1 / (1 - log(porosity$int^2))
  } else {
    rep(1, kLayers + 1)
  }
  structure(
    list(
      dx = grid$dx,
      dxint = grid$dx.aux,
      depthmid = grid$x.mid,
      interfacearea = rep(1, kLayers + 1),
      porosity = porosity$mid,
      porint = porosity$int,
      difffactor = difffactor,
      bioturbprof = bioturbation$int,
      irrigprof = exp(-grid$x.mid / irrigation_scale) *
        stats::plogis((irrigation_depth - grid$x.mid) / irrigation_fade),
      remoteprof = exp(-grid$x.mid / remote_scale),
      depthint = grid$x.int,
      settings = list(depth = depth, dx1 = dx1,
                      porosity_surface = porosity_surface,
                      porosity_deep = porosity_deep,
                      porosity_scale = porosity_scale,
                      tortuosity = tortuosity, mixed_layer = mixed_layer,
                      mixed_scale = mixed_scale,
                      irrigation_scale = irrigation_scale,
                      irrigation_depth = irrigation_depth,
                      irrigation_fade = irrigation_fade,
                      remote_scale = remote_scale)
    ),
    class = "duvrin_grid"
  )
}

# The geometry profiles of a parameter set agree as duvrin_grid() makes
# them: the layer centres and the distances between them follow from the
# thicknesses. A profile edited alone (p$dx <- p$dx * 2) would leave the
# others as they were, and the model and the penetration depths would mix
# two grids.
check_grid_geometry <- function(parameters, caller) {
  dx <- parameters$dx
  expected <- list(
    depthmid = cumsum(dx) - dx / 2,
    dxint = c(dx[1] / 2, (dx[-1] + dx[-kLayers]) / 2, dx[kLayers] / 2))
  # Rounding of the sums over 100 layers stays far below this.
  tolerance <- 1e-9 * sum(dx)
  for (name in names(expected)) {
    off <- which(abs(parameters[[name]] - expected[[name]]) > tolerance)
    if (length(off) > 0) {
      stop_duvrin(caller, "'", name, "' does not fit 'dx': ", format(
        parameters[[name]][off[1]]), " cm at ", if (name == "dxint") {
          "interface "
        } else {
          "layer "
        }, off[1], " where 'dx' gives ", format(expected[[name]][off[1]]),
        " cm; a grid profile edited alone leaves the others as they were: ",
        "make the grid with duvrin_grid(), or edit 'dx', 'dxint' and ",
        "'depthmid' together")
    }
  }
  invisible(parameters)
}

#' @export
print.duvrin_grid <- function(x, ...) {
  s <- x$settings
  cat("DUVRIN grid: ", kLayers, " layers to ", format(s$depth), " cm, ",
      "first layer ", signif(x$dx[1], 3), " cm\n", sep = "")
  cat("porosity ", signif(x$porosity[1], 3), " at the top to ",
      signif(x$porosity[kLayers], 3), " at the bottom; mixed layer ",
      format(s$mixed_layer), " cm\n", sep = "")
  invisible(x)
}
