// Fingerprints of a fixed set of derivative evaluations: every variant, the
// default site's state and random plausible states, with light, remote ODU
// oxidation and a rate factor with air exchange switched on and off. One line
// per evaluation: the case and a 64-bit FNV-1a hash of the bytes of ydot and
// of yout. Two builds of the model agree bit for bit exactly when their
// outputs are identical.
//
//   golden <site fixture> [--hex]   (--hex also prints every value)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "state/parameters.h"
#include "support/ranges.h"

namespace {

std::uint64_t fnv1a(const std::vector<double>& values) {
  std::uint64_t hash = 14695981039346656037ull;
  for (double v : values) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &v, sizeof(double));
    for (unsigned char b : bytes) {
      hash ^= b;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

std::vector<double> random_state(StateLayout layout, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<double> y(layout.size());
  for (int k = 0; k < layout.species; ++k) {
    for (int j = 0; j < layout.stride(); ++j) {
      // Scaled by hand: the distributions of the standard library are not
      // specified to the bit.
      const double u = static_cast<double>(engine() >> 11) * 0x1p-53;
      y[k * layout.stride() + j] =
          kPlausibleRanges[k].low +
          u * (kPlausibleRanges[k].high - kPlausibleRanges[k].low);
    }
  }
  return y;
}

struct Switches {
  const char* name;
  double lightsurf;      // umol photons m-2 s-1
  double oduremoterate;  // d-1
  double ratefactor;     // -
  double airexch;        // cm d-1
};

constexpr Switches kSwitches[] = {
    {"dark", 0.0, 0.0, 1.0, 0.0},
    {"light", 300.0, 0.0, 1.0, 0.0},
    {"remote", 0.0, 0.5, 1.0, 0.0},
    {"light+remote", 300.0, 0.5, 1.0, 0.0},
    {"ratefactor+air", 300.0, 0.5, 1.7, 3.0},
};

void print_hex(const char* what, const std::vector<double>& values) {
  for (double v : values) std::printf("%s %a\n", what, v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: golden <site fixture> [--hex]\n");
    return 2;
  }
  const bool hex = argc > 2 && std::strcmp(argv[2], "--hex") == 0;
  const bench::Site site = bench::read_site(argv[1]);

  for (int v = 0; v < 4; ++v) {
    const bench::Variant& variant = bench::kVariants[v];
    std::vector<std::vector<double>> states = {site.states[v]};
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      states.push_back(random_state(variant.layout, seed));
    }
    for (const Switches& s : kSwitches) {
      std::vector<double> parameters = site.parameters;
      std::vector<double> forcings = site.forcings;
      auto* par = reinterpret_cast<ParameterVector*>(parameters.data());
      auto* forc = reinterpret_cast<ForcingVector*>(forcings.data());
      par->oduremoterate = s.oduremoterate;
      forc->lightsurf = s.lightsurf;
      forc->ratefactor = s.ratefactor;
      forc->airexch = s.airexch;
      bench::load(variant, parameters, forcings);
      for (std::size_t k = 0; k < states.size(); ++k) {
        std::vector<double> y = states[k];
        std::vector<double> ydot(y.size());
        std::vector<double> yout(variant.nout);
        int neq = static_cast<int>(y.size());
        double t = 0.0;
        int ip[3] = {variant.nout, 0, 0};
        variant.routine(&neq, &t, y.data(), ydot.data(), yout.data(), ip);
        std::printf("%s %s state%zu ydot %016" PRIx64 " yout %016" PRIx64 "\n",
                    variant.name, s.name, k, fnv1a(ydot), fnv1a(yout));
        if (hex) {
          print_hex("ydot", ydot);
          print_hex("yout", yout);
        }
      }
    }
  }
  return 0;
}
