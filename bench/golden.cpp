// Fingerprints of a fixed set of derivative evaluations: every variant, the
// fixture's state and random plausible states, with light, remote ODU
// oxidation and a rate factor with air exchange switched on and off. One line
// per case and named value: the variant, the case, the vector ("ydot" for a
// species' derivative, "out", "forc" and "mpb" for the base outputs, the
// forcings and the microalgal outputs of yout), the name, and a 64-bit FNV-1a
// hash of that value's bytes for each of the four states. Two builds of the
// model agree bit for bit exactly when their lines are identical; a value
// added later has lines of its own and leaves every other line as it was.
//
//   golden <site fixture>                        print the fingerprints
//   golden <site fixture> --check <recorded>     compare with recorded ones
//   golden <site fixture> --hex                  also print every value
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "state/names.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "support/ranges.h"

namespace {

std::uint64_t fnv1a(const double* values, int count) {
  std::uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < count; ++i) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &values[i], sizeof(double));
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

constexpr int kStates = 4;  // the fixture's state and three random ones

struct Evaluation {
  std::vector<double> ydot;
  std::vector<double> yout;
};

// A named part of ydot or yout: its vector, name, first index and length.
struct Part {
  std::string vector;
  std::string name;
  int first;
  int length;
};

std::vector<Part> parts_of(const bench::Variant& variant) {
  std::vector<Part> parts;
  for (int k = 0; k < variant.layout.species; ++k) {
    parts.push_back({"ydot", kSpeciesNames[k].name, k * variant.layout.stride(),
                     variant.layout.stride()});
  }
  for (const NamedBlock& b : kBaseOutputNames) {
    parts.push_back({"out", b.name, b.offset, b.length});
  }
  for (const NamedBlock& b : kForcingNames) {
    parts.push_back({"forc", b.name, kBaseOutputCount + b.offset, b.length});
  }
  if (variant.microalgae) {
    for (const NamedBlock& b : kMicroalgalOutputNames) {
      parts.push_back({"mpb", b.name, kBaseNout + b.offset, b.length});
    }
  }
  return parts;
}

// Every fingerprint line, keyed by everything before its hashes.
std::map<std::string, std::string> fingerprints(const bench::Site& site,
                                                bool hex) {
  std::map<std::string, std::string> lines;
  for (int v = 0; v < 4; ++v) {
    const bench::Variant& variant = bench::kVariants[v];
    std::vector<std::vector<double>> states = {site.states[v]};
    for (std::uint64_t seed = 1; seed < kStates; ++seed) {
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
      std::vector<Evaluation> evaluations;
      for (std::vector<double> y : states) {
        Evaluation e{std::vector<double>(y.size()),
                     std::vector<double>(variant.nout)};
        int neq = static_cast<int>(y.size());
        double t = 0.0;
        int ip[3] = {variant.nout, 0, 0};
        variant.routine(&neq, &t, y.data(), e.ydot.data(), e.yout.data(), ip);
        evaluations.push_back(std::move(e));
      }
      for (const Part& part : parts_of(variant)) {
        const std::string key = std::string(variant.name) + " " + s.name + " " +
                                part.vector + " " + part.name;
        std::string hashes;
        for (const Evaluation& e : evaluations) {
          const std::vector<double>& values =
              part.vector == "ydot" ? e.ydot : e.yout;
          char hash[20];
          std::snprintf(hash, sizeof hash, " %016" PRIx64,
                        fnv1a(&values[part.first], part.length));
          hashes += hash;
          if (hex) {
            for (int i = 0; i < part.length; ++i) {
              char value[40];
              std::snprintf(value, sizeof value, " %a", values[part.first + i]);
              hashes += value;
            }
          }
        }
        lines[key] = hashes;
      }
    }
  }
  return lines;
}

// Compares with a recorded file: every recorded line must be computed again
// with the same hashes; lines not recorded yet are counted, not judged.
int check(const std::map<std::string, std::string>& lines,
          const char* recorded) {
  std::ifstream in(recorded);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", recorded);
    return 2;
  }
  std::map<std::string, std::string> old;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find(' ');
    for (int field = 1; field < 4 && at != std::string::npos; ++field) {
      at = line.find(' ', at + 1);
    }
    if (at != std::string::npos) old[line.substr(0, at)] = line.substr(at);
  }
  int changed = 0;
  for (const auto& [key, hashes] : old) {
    const auto now = lines.find(key);
    if (now == lines.end() || now->second != hashes) {
      if (++changed <= 20) {
        std::printf("%s: %s\n", now == lines.end() ? "gone" : "changed",
                    key.c_str());
      }
    }
  }
  int added = 0;
  for (const auto& entry : lines) added += old.count(entry.first) == 0;
  std::printf(
      "%zu recorded fingerprints: %zu unchanged, %d changed or gone; "
      "%d not recorded yet\n",
      old.size(), old.size() - changed, changed, added);
  return old.empty() || changed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hex = argc == 3 && std::strcmp(argv[2], "--hex") == 0;
  const bool compare = argc == 4 && std::strcmp(argv[2], "--check") == 0;
  if (argc < 2 || (argc > 2 && !hex && !compare)) {
    std::fprintf(stderr,
                 "usage: golden <site fixture> [--hex | --check <recorded>]\n");
    return 2;
  }
  const auto lines = fingerprints(bench::read_site(argv[1]), hex);
  if (compare) return check(lines, argv[3]);
  for (const auto& [key, hashes] : lines) {
    std::printf("%s%s\n", key.c_str(), hashes.c_str());
  }
  return 0;
}
