// Reader of the site fixture: sections "parameters", "forcings" and
// "state <variant>", each followed by lines "<name> <values>" of hexadecimal
// doubles, one line per name of the layout tables (a species line holds one
// value per layer, the box value first with the box); lines starting with #
// are comments. A parameter the fixture does not name is 0.
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/drivers.h"
#include "host/initialisers.h"
#include "state/mpboutputs.h"
#include "state/names.h"
#include "state/outputs.h"
#include "state/parameters.h"

namespace bench {

const Variant kVariants[4] = {
    {"brundexmodp", kBrundexmodpLayout, kBaseNout, false, &brundexmodp},
    {"brundexmodbw", kBrundexmodbwLayout, kBaseNout, false, &brundexmodbw},
    {"zortanmodp", kZortanmodpLayout, kMicroalgalNout, true, &zortanmodp},
    {"zortanmodbw", kZortanmodbwLayout, kMicroalgalNout, true, &zortanmodbw}};

namespace {

[[noreturn]] void fail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
  std::exit(2);
}

// What the fill routines hand to the library; set just before each
// initialiser call.
const std::vector<double>* staged = nullptr;

void fill(int* n, double* storage) {
  for (int i = 0; i < *n; ++i) storage[i] = (*staged)[i];
}

}  // namespace

namespace {

// The values of one section, placed by name into a vector of `size` values.
struct Section {
  const NamedBlock* names;
  int count;
  int stride;  // values per species line; 0 for a vector of named blocks
  std::vector<double>* values;
};

void read_line(const std::string& file, const Section& section,
               const std::string& line) {
  std::istringstream fields(line);
  std::string name;
  fields >> name;
  for (int k = 0; k < section.count; ++k) {
    if (name != section.names[k].name) continue;
    const int length =
        section.stride > 0 ? section.stride : section.names[k].length;
    const int offset =
        section.stride > 0 ? k * section.stride : section.names[k].offset;
    std::string value;
    for (int i = 0; i < length; ++i) {
      if (!(fields >> value)) fail(file, name + " has too few values");
      (*section.values)[offset + i] = std::strtod(value.c_str(), nullptr);
    }
    if (fields >> value) fail(file, name + " has too many values");
    return;
  }
  fail(file, "unknown name " + name);
}

}  // namespace

Site read_site(const std::string& file) {
  std::ifstream in(file);
  if (!in) fail(file, "cannot open the site fixture");
  Site site;
  site.parameters.assign(kParameterCount, 0.0);
  site.forcings.assign(kForcingCount, 0.0);
  for (const Variant& v : kVariants) {
    site.states.emplace_back(v.layout.size(), 0.0);
  }
  std::vector<bool> seen(site.states.size(), false);
  const Section none{nullptr, 0, 0, nullptr};
  Section section = none;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "parameters") {
      section = {kParameterNames, static_cast<int>(std::size(kParameterNames)),
                 0, &site.parameters};
    } else if (line == "forcings") {
      section = {kForcingNames, static_cast<int>(std::size(kForcingNames)), 0,
                 &site.forcings};
    } else if (line.rfind("state ", 0) == 0) {
      const std::string variant = line.substr(6);
      section = none;
      for (std::size_t v = 0; v < site.states.size(); ++v) {
        if (variant != kVariants[v].name) continue;
        section = {kSpeciesNames, kVariants[v].layout.species,
                   kVariants[v].layout.stride(), &site.states[v]};
        seen[v] = true;
      }
      if (section.values == nullptr) fail(file, "unknown variant " + variant);
    } else if (section.values == nullptr) {
      fail(file, "a value line before any section: " + line);
    } else {
      read_line(file, section, line);
    }
  }
  for (std::size_t v = 0; v < seen.size(); ++v) {
    if (!seen[v]) {
      fail(file, std::string("no state of ") + kVariants[v].name);
    }
  }
  return site;
}

void load(const Variant& v, const std::vector<double>& parameters,
          const std::vector<double>& forcings) {
  staged = &parameters;
  if (v.microalgae) {
    initzortanp(&fill);
  } else {
    initbrundexp(&fill);
  }
  staged = &forcings;
  initforcp(&fill);
  staged = nullptr;
}

}  // namespace bench
