#!/usr/bin/env bash
# Installs what building and testing DUVRIN needs, when it is missing, and
# installs the package from this clone. Safe to run again: it only installs
# what is not there yet.
#
#   DUVRIN_R_LIBS  per-user R library for the CRAN packages and DUVRIN itself
#                  (default: ${XDG_CACHE_HOME:-~/.cache}/DUVRIN/R-library)
#
# Source it (`. tools/bootstrap.sh`) to get R_LIBS_USER and DUVRIN_R_LIBS set.
set -euo pipefail

DUVRIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DUVRIN_R_LIBS="${DUVRIN_R_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/DUVRIN/R-library}"
mkdir -p "$DUVRIN_R_LIBS"
export R_LIBS_USER="$DUVRIN_R_LIBS"

# Debian packages: compilers and R headers, CMake and GoogleTest for the C++
# tests, clang-format for their formatting check, Google Benchmark for bench/,
# and deSolve and testthat built for this R.
debian_packages=(r-base-dev g++ cmake make libgtest-dev googletest
                 libbenchmark-dev clang-format git r-cran-desolve r-cran-testthat)
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  missing=()
  for p in "${debian_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "bootstrap: installing Debian packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi

# CRAN packages into the per-user library, from the repository this R is
# configured with.
Rscript --vanilla - "$DUVRIN_R_LIBS" <<'RSCRIPT'
lib <- commandArgs(trailingOnly = TRUE)[1]
.libPaths(c(lib, .libPaths()))
wanted <- c("deSolve", "rootSolve", "ReacTran", "marelac", "testthat", "FME")
missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing) > 0) {
  message("bootstrap: installing from CRAN: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, Ncpus = max(1L, parallel::detectCores() - 1L),
                   quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still) > 0) stop("could not install: ", paste(still, collapse = ", "))
}
RSCRIPT

echo "bootstrap: installing DUVRIN from ${DUVRIN_ROOT}"
R CMD INSTALL --preclean --clean --no-multiarch -l "$DUVRIN_R_LIBS" "$DUVRIN_ROOT" \
  > "${TMPDIR:-/tmp}/duvrin-install.log" 2>&1 || {
  cat "${TMPDIR:-/tmp}/duvrin-install.log"
  echo "bootstrap: R CMD INSTALL failed" >&2
  exit 1
}
