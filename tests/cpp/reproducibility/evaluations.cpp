// A fixed set of derivative evaluations written bit for bit, so that builds of
// the model with other optimisation levels or instruction sets, and the model
// called from R through deSolve, can be compared with this one byte for byte.
//
//   duvrin_reproducibility FILE
//
// Every case is the test site with light at the surface and remote ODU
// oxidation on, in two settings (the second also with air exchange, a rate
// factor, exchange at the upper boundary and a box of 50 cm), evaluated by
// each of the four routines after its own initialiser at several random
// states. For each case FILE holds the routine's name, the initialiser's,
// the parameters, the forcings, the state, the derivatives and the outputs,
// one line each, every double as the 16 hex digits of its bits.
// This program is compiled with fixed flags; only the model library it links
// differs from build to build.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/initialisers.h"
#include "state/parameters.h"
#include "support/variants.h"

namespace {

void write_line(std::FILE* file, const char* label, const double* values,
                int n) {
  std::fprintf(file, "%s", label);
  for (int i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    std::fprintf(file, " %016llx", static_cast<unsigned long long>(bits));
  }
  std::fprintf(file, "\n");
}

struct Setting {
  bool exchange;  // air exchange, rate factor, upper code 4, shallow box
};

void configure(const Setting& s, bool microalgae) {
  load_site(microalgae);
  staged_parameters = myparmsp;
  staged_forcings = myforcsp;
  staged_parameters.oduremoterate = 0.5;
  staged_forcings.lightsurf = 400;
  if (s.exchange) {
    staged_parameters.bcupliquid = 4;
    staged_forcings.airexch = 3;
    staged_forcings.ratefactor = 1.7;
    staged_forcings.bwheight = 50;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "w");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const Variant variants[] = {Variant::kBrundexmodp, Variant::kBrundexmodbw,
                              Variant::kZortanmodp, Variant::kZortanmodbw};
  const char* routines[] = {"brundexmodp", "brundexmodbw", "zortanmodp",
                            "zortanmodbw"};
  const std::uint64_t seeds[] = {1, 29, 4711};
  for (const Setting& setting : {Setting{false}, Setting{true}}) {
    for (int v = 0; v < 4; ++v) {
      const VariantInfo info = variant_info(variants[v]);
      for (std::uint64_t seed : seeds) {
        configure(setting, info.microalgae);
        if (info.microalgae) {
          initzortanp(&fill_parameters);
        } else {
          initbrundexp(&fill_parameters);
        }
        initforcp(&fill_forcings);
        const std::vector<double> y = random_state(variants[v], seed);
        const Evaluation e = evaluate(variants[v], y);
        std::fprintf(file, "case %s %s\n", routines[v],
                     info.microalgae ? "initzortanp" : "initbrundexp");
        write_line(file, "parms", reinterpret_cast<double*>(&myparmsp),
                   kParameterCount);
        write_line(file, "forcs", reinterpret_cast<double*>(&myforcsp),
                   kForcingCount);
        write_line(file, "y", y.data(), info.layout.size());
        write_line(file, "ydot", e.ydot.data(), info.layout.size());
        write_line(file, "yout", e.yout.data(), info.nout);
      }
    }
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
