// The default site of the R package (parameters, forcings and one plausible
// state per variant) as written by bench/export_site.R, and the four
// derivative routines as the host calls them.
#ifndef DUVRIN_BENCH_FIXTURE_H_
#define DUVRIN_BENCH_FIXTURE_H_

#include <string>
#include <vector>

#include "state/layout.h"

namespace bench {

using Routine = void (*)(int*, double*, double*, double*, double*, int*);

struct Variant {
  const char* name;
  StateLayout layout;
  int nout;
  bool microalgae;
  Routine routine;
};

// brundexmodp, brundexmodbw, zortanmodp, zortanmodbw.
extern const Variant kVariants[4];

struct Site {
  std::vector<double> parameters;  // kParameterCount values
  std::vector<double> forcings;    // kForcingCount values
  std::vector<std::vector<double>>
      states;  // one per variant, in kVariants order
};

// Reads the fixture; stops the program with a message when it is unreadable.
Site read_site(const std::string& file);

// Hands the parameters and forcings to the library through the variant's
// initialisers, as the host does before a simulation.
void load(const Variant& v, const std::vector<double>& parameters,
          const std::vector<double>& forcings);

}  // namespace bench

#endif  // DUVRIN_BENCH_FIXTURE_H_
