#!/usr/bin/env bash
# Installs what DUVRIN needs when it is missing, then the package from this
# clone. Safe to run again: it installs only what is not there yet, and what
# failed last time is tried again.
#
#   tools/bootstrap.sh [demo|tests|bench]   what is needed for (default: tests)
#
#   DUVRIN_R_LIBS  the R library for the CRAN packages and DUVRIN itself
#                  (default: ${XDG_CACHE_HOME:-~/.cache}/DUVRIN/R-library)
#   DUVRIN_REPOS   CRAN repositories to install from (space-separated URLs);
#                  by default those the machine's R is configured with
#
# R packages come from Debian's r-cran-* packages where Debian has them in a
# version new enough for what needs them (they install in seconds and need no
# compiler) and from CRAN otherwise. CRAN packages always go into
# DUVRIN_R_LIBS, so that a run depends only on that library and on what the
# system's package manager installed. CRAN packages are built side by side,
# as many as there are cores, and each package's sources on every core.
#
# Source it (`. tools/bootstrap.sh tests`) to get R_LIBS_USER and
# DUVRIN_R_LIBS set.
set -euo pipefail

bootstrap_for="${1:-tests}"
DUVRIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DUVRIN_R_LIBS="${DUVRIN_R_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/DUVRIN/R-library}"
mkdir -p "$DUVRIN_R_LIBS"
export R_LIBS_USER="$DUVRIN_R_LIBS"

bootstrap_fail() {
  echo "bootstrap: $*" >&2
  exit 1
}

# What each use needs. R packages by their CRAN names; those Debian serves as
# r-cran-<lower-case name> are listed in debian_r as well.
# The vignettes are built with the package, so every use needs what they run.
system_tools=(r-base-dev g++ make pandoc)
r_packages=(deSolve rootSolve ReacTran marelac FME knitr rmarkdown ncdf4)
case "$bootstrap_for" in
  demo) ;;
  tests)
    # CRAN's curl, openssl and websocket (for chromote and shinytest2) compile
    # against the headers of libcurl and OpenSSL.
    system_tools+=(cmake libgtest-dev googletest clang-format git chromium
                   fonts-dejavu-core netcdf-bin libcurl4-openssl-dev libssl-dev)
    r_packages+=(testthat shiny batchtools future future.apply
                 future.batchtools chromote shinytest2 terra roxygen2) ;;
  bench)
    system_tools+=(cmake libbenchmark-dev) ;;
  *) bootstrap_fail "unknown use '$bootstrap_for' (demo, tests or bench)" ;;
esac
# Debian 12 has no rootSolve, ReacTran, marelac (nor its oce, gsw, seacarb,
# SolveSAPHE), FME, chromote, shinytest2 or websocket. Too old there for what
# needs them, so CRAN builds its own: testthat 3.1.6, the machine's own
# (shinytest2 needs >= 3.3.1, which needs newer brio, callr, cli, desc,
# evaluate, jsonlite, lifecycle, pkgload, processx, ps, R6, rlang, waldo and
# withr), curl 5.0.0, rlang 1.0.6 and vctrs 0.5.2 (httr2 needs >= 6.4.0,
# >= 1.3.0 and >= 0.6.3). Debian's shiny, knitr, rmarkdown, batchtools and
# future packages are older than CRAN's but fit one another and their users.
# roxygen2 from Debian is the version DESCRIPTION's RoxygenNote records, so
# that regenerating the help pages of an unchanged tree changes nothing.
debian_r=(deSolve shape minpack.lm coda testthat shiny knitr rmarkdown
          batchtools future future.apply future.batchtools terra ncdf4 roxygen2)
# Debian's builds of what the CRAN packages need, so that CRAN need not
# compile them (marelac: shape; FME: minpack.lm, coda, minqa; oce and minqa:
# Rcpp; chromote: zip; shinytest2: pingr; openssl: askpass, sys).
debian_r_dependencies=(shape minpack.lm coda minqa Rcpp)
if [ "$bootstrap_for" = tests ]; then debian_r_dependencies+=(zip pingr askpass sys); fi
# Recommended packages, which R usually comes with but a Debian R without
# r-recommended lacks, and CRAN's current versions need a newer R: FME needs
# MASS. (coda's lattice and future's codetools come with Debian's packages.)
recommended_r=(MASS)

debian_packages=("${system_tools[@]}")
cran_packages=()
if command -v dpkg >/dev/null; then
  for p in "${r_packages[@]}"; do
    if [[ " ${debian_r[*]} " == *" $p "* ]]; then
      debian_packages+=("r-cran-${p,,}")
    else
      cran_packages+=("$p")
    fi
  done
  for p in "${debian_r_dependencies[@]}"; do debian_packages+=("r-cran-${p,,}"); done
  missing_recommended="$(Rscript --vanilla -e \
    'cat(setdiff(commandArgs(TRUE), rownames(installed.packages())))' \
    "${recommended_r[@]}" 2>/dev/null || echo "${recommended_r[*]}")"
  for p in $missing_recommended; do debian_packages+=("r-cran-${p,,}"); done
  missing=()
  for p in "${debian_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
      bootstrap_fail "these Debian packages are missing: ${missing[*]}
Install them, then run this again:
  sudo apt-get install --no-install-recommends ${missing[*]}"
    fi
    echo "bootstrap: installing Debian packages: ${missing[*]}"
    apt_log="$(mktemp)"
    if ! { apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
             --no-install-recommends "${missing[@]}"; } > "$apt_log" 2>&1; then
      tail -n 20 "$apt_log" >&2
      rm -f "$apt_log"
      bootstrap_fail "apt-get could not install: ${missing[*]}"
    fi
    rm -f "$apt_log"
  fi
else
  cran_packages=("${r_packages[@]}")
fi

# CRAN packages into DUVRIN_R_LIBS, from the repositories R is configured
# with (site and user profiles: no --vanilla here) or DUVRIN_REPOS.
cores="$(nproc 2>/dev/null || echo 2)"
if [ "${#cran_packages[@]}" -gt 0 ]; then
  Rscript - "$DUVRIN_R_LIBS" "$cores" "${cran_packages[@]}" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
cores <- as.integer(args[2])
wanted <- args[-(1:2)]
.libPaths(c(lib, .libPaths()))
say <- function(...) cat("bootstrap: ", ..., "\n", sep = "", file = stderr())
in_lib <- function(p) {
  file.exists(file.path(lib, p, "DESCRIPTION")) &&
    requireNamespace(p, lib.loc = .libPaths(), quietly = TRUE)
}
# An interrupted install leaves its lock behind; R would refuse the package.
unlink(Sys.glob(file.path(lib, "00LOCK*")), recursive = TRUE)
missing <- wanted[!vapply(wanted, in_lib, logical(1))]
if (length(missing) > 0) {
  repos <- strsplit(Sys.getenv("DUVRIN_REPOS"), "[[:space:]]+")[[1]]
  repos <- repos[nzchar(repos)]
  if (length(repos) == 0) repos <- getOption("repos")
  repos <- repos[!is.na(repos) & nzchar(repos) & repos != "@CRAN@"]
  if (length(repos) == 0) {
    say("R has no CRAN repository configured (its 'repos' option is \"@CRAN@\").\n",
        "Set one and run this again, either for R as a whole, in ~/.Rprofile:\n",
        "  options(repos = c(CRAN = \"<URL of a CRAN mirror>\"))\n",
        "or for DUVRIN only:\n",
        "  export DUVRIN_REPOS=<URL of a CRAN mirror>\n",
        "R's chooseCRANmirror() lists the mirrors.")
    quit(status = 2)
  }
  # install.packages() builds packages side by side under a make of its own,
  # whose job slots do not reach each package's make (that falls back to one
  # job, whatever MAKEFLAGS says): a Makevars of this run's own gives each
  # package's make every core.
  makevars <- file.path(tempdir(), "Makevars")
  user_makevars <- Sys.getenv("R_MAKEVARS_USER", path.expand("~/.R/Makevars"))
  writeLines(c(if (file.exists(user_makevars)) paste("include", user_makevars),
               paste0("MAKEFLAGS = -j", cores)), makevars)
  Sys.setenv(R_MAKEVARS_USER = makevars)
  logs <- file.path(tempdir(), "install-logs")
  dir.create(logs, showWarnings = FALSE)
  say("installing from CRAN into ", lib, ": ", paste(missing, collapse = ", "))
  warned <- character()
  withCallingHandlers(
    install.packages(missing, lib = lib, repos = repos, quiet = TRUE,
                     Ncpus = cores,
                     keep_outputs = logs),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  failed <- missing[!vapply(missing, in_lib, logical(1))]
  if (length(failed) > 0) {
    if (length(warned) > 0) writeLines(paste("  ", warned), stderr())
    for (log in Sys.glob(file.path(logs, "*.out"))) {
      out <- readLines(log, warn = FALSE)
      if (!any(grepl("^\\* DONE", out))) {
        say("the install of ", sub("\\.out$", "", basename(log)), " failed; its last lines:")
        writeLines(paste("  ", tail(out, 15)), stderr())
      }
    }
    say("could not install from CRAN: ", paste(failed, collapse = ", "),
        "\nRun this again to retry; what installed is kept.")
    quit(status = 1)
  }
}
RSCRIPT
fi

# Built first (R CMD build runs the vignettes), so that the installed package
# has its vignettes, then installed from the built source package.
echo "bootstrap: building and installing DUVRIN from ${DUVRIN_ROOT}"
build_dir="$(mktemp -d)"
install_log="$build_dir/install.log"
export MAKEFLAGS="${MAKEFLAGS:--j$cores}"
if ! (cd "$build_dir" && R CMD build --no-manual "$DUVRIN_ROOT" &&
      R CMD INSTALL --clean --no-multiarch -l "$DUVRIN_R_LIBS" DUVRIN_*.tar.gz) \
     > "$install_log" 2>&1; then
  tail -n 40 "$install_log" >&2
  rm -rf "$build_dir"
  bootstrap_fail "building or installing DUVRIN failed (last lines above)"
fi
rm -rf "$build_dir"
