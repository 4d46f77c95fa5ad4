/*
 * Turns named numeric settings from R into the solvers' settings structs. A table per struct pairs
 * each name with a setter; field_positions() checks the names against the table and finds where
 * each value stands, and from_values() then runs the setters on the values at those positions. A
 * single named vector goes through from_named(), while the per-run matrix resolves its row names
 * once and reads each column with the same positions.
 */
#include "solvers/r/settings.h"

#include <array>
#include <cstring>

namespace {

template <class Settings>
struct Field {
  const char* name;
  // A plain function pointer, so the tables can be constexpr; the lambdas in them convert because
  // they capture nothing.
  void (*set)(Settings& settings, double value);
};

// A field added here becomes compulsory for callers, since field_positions() refuses a missing
// name. Values arrive as doubles: counts are cut towards zero (2.9 gives 2) and switches are on
// for anything but 0.
constexpr std::array<Field<SteadySettings>, 11> kSteadyFields = {{
    {"rtol", [](SteadySettings& s, double v) { s.rtol = v; }},
    {"atol", [](SteadySettings& s, double v) { s.atol = v; }},
    {"maxiter",
     [](SteadySettings& s, double v) { s.maxiter = static_cast<int>(v); }},
    {"positive", [](SteadySettings& s, double v) { s.positive = v != 0.0; }},
    {"krylov",
     [](SteadySettings& s, double v) { s.krylov = static_cast<int>(v); }},
    {"forcing", [](SteadySettings& s, double v) { s.forcing = v; }},
    {"pseudo_step", [](SteadySettings& s, double v) { s.pseudo_step = v; }},
    {"scaled_merit",
     [](SteadySettings& s, double v) { s.scaled_merit = v != 0.0; }},
    {"whole_pattern",
     [](SteadySettings& s, double v) { s.whole_pattern = v != 0.0; }},
    {"capped_species",
     [](SteadySettings& s, double v) {
       s.capped_species = static_cast<int>(v);
     }},
    {"capacity", [](SteadySettings& s, double v) { s.capacity = v; }},
}};

constexpr std::array<Field<RunSettings>, 7> kRunFields = {{
    {"rtol", [](RunSettings& s, double v) { s.rtol = v; }},
    {"atol", [](RunSettings& s, double v) { s.atol = v; }},
    {"maxsteps",
     [](RunSettings& s, double v) { s.maxsteps = static_cast<long>(v); }},
    {"hmax", [](RunSettings& s, double v) { s.hmax = v; }},
    {"hmin", [](RunSettings& s, double v) { s.hmin = v; }},
    {"hini", [](RunSettings& s, double v) { s.hini = v; }},
    {"maxord",
     [](RunSettings& s, double v) { s.maxord = static_cast<int>(v); }},
}};

// The position in `names` (a character vector) of each field, checked: every
// field named exactly once, no other name.
template <class Settings, std::size_t N>
std::array<R_xlen_t, N> field_positions(
    const std::array<Field<Settings>, N>& fields, SEXP names,
    const char* caller) {
  if (TYPEOF(names) != STRSXP) {
    Rf_error("%s: the solver settings must be named", caller);
  }
  // Unknown names are refused first; the loop over the fields below looks only for names it knows
  // and would pass over a misspelt one.
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    bool known = false;
    for (const auto& field : fields)
      known = known || !std::strcmp(name, field.name);
    if (!known) Rf_error("%s: unknown solver setting '%s'", caller, name);
  }
  // Order in R is free: for fields rtol, atol and names atol, rtol the positions are 1, 0. Once
  // both passes succeed there are exactly N names, so each position lies in 0..N-1.
  std::array<R_xlen_t, N> positions;
  for (std::size_t f = 0; f < N; ++f) {
    positions[f] = -1;
    for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
      if (std::strcmp(CHAR(STRING_ELT(names, i)), fields[f].name) != 0) {
        continue;
      }
      if (positions[f] >= 0) {
        Rf_error("%s: solver setting '%s' given twice", caller, fields[f].name);
      }
      positions[f] = i;
    }
    if (positions[f] < 0) {
      Rf_error("%s: solver setting '%s' missing", caller, fields[f].name);
    }
  }
  return positions;
}

template <class Settings, std::size_t N>
Settings from_values(const std::array<Field<Settings>, N>& fields,
                     const std::array<R_xlen_t, N>& positions,
                     const double* values) {
  Settings settings;
  for (std::size_t f = 0; f < N; ++f)
    fields[f].set(settings, values[positions[f]]);
  return settings;
}

template <class Settings, std::size_t N>
Settings from_named(const std::array<Field<Settings>, N>& fields, SEXP named,
                    const char* caller) {
  if (TYPEOF(named) != REALSXP) {
    Rf_error("%s: the solver settings must be a named numeric vector", caller);
  }
  const auto positions =
      field_positions(fields, Rf_getAttrib(named, R_NamesSymbol), caller);
  return from_values(fields, positions, REAL(named));
}

}  // namespace

SteadySettings steady_settings(SEXP named, const char* caller) {
  return from_named(kSteadyFields, named, caller);
}

RunSettings run_settings(SEXP named, const char* caller) {
  return from_named(kRunFields, named, caller);
}

std::vector<SteadySettings> steady_settings_by_run(SEXP matrix, int runs,
                                                   const char* caller) {
  SEXP dimnames = Rf_getAttrib(matrix, R_DimNamesSymbol);
  if (TYPEOF(matrix) != REALSXP || !Rf_isMatrix(matrix) ||
      Rf_ncols(matrix) != runs || TYPEOF(dimnames) != VECSXP) {
    Rf_error(
        "%s: the solver settings must be a numeric matrix with one "
        "named row per setting and one column per run",
        caller);
  }
  // A matrix without row names has NULL here, which field_positions() refuses as unnamed.
  const auto positions =
      field_positions(kSteadyFields, VECTOR_ELT(dimnames, 0), caller);
  // Made after the last check, because Rf_error() jumps out without running destructors and would
  // leak the vector.
  std::vector<SteadySettings> settings(runs);
  const R_xlen_t rows = Rf_nrows(matrix);
  for (int k = 0; k < runs; ++k) {
    // R stores matrices by column, so run k starts at k * rows: with the 11 steady settings, run 2
    // reads from element 22. rows is an R_xlen_t, which keeps the product from being computed in
    // int.
    settings[k] =
        from_values(kSteadyFields, positions, REAL(matrix) + k * rows);
  }
  return settings;
}
