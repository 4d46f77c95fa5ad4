// Reader of the site fixture: named blocks "<name> <count>" followed by that
// many hexadecimal doubles, one per line; lines starting with # are comments.
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "host/drivers.h"
#include "host/initialisers.h"
#include "state/mpboutputs.h"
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

Site read_site(const std::string& file) {
  std::ifstream in(file);
  if (!in) fail(file, "cannot open the site fixture");
  std::map<std::string, std::vector<double>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream header(line);
    std::string name;
    int count = 0;
    if (!(header >> name >> count)) fail(file, "bad block header: " + line);
    std::vector<double>& values = blocks[name];
    for (int i = 0; i < count; ++i) {
      if (!std::getline(in, line)) fail(file, "block " + name + " is short");
      values.push_back(std::strtod(line.c_str(), nullptr));
    }
  }
  Site site;
  site.parameters = blocks["parameters"];
  site.forcings = blocks["forcings"];
  if (static_cast<int>(site.parameters.size()) != kParameterCount ||
      static_cast<int>(site.forcings.size()) != kForcingCount) {
    fail(file, "parameter or forcing block has the wrong length");
  }
  for (const Variant& v : kVariants) {
    site.states.push_back(blocks[v.name]);
    if (static_cast<int>(site.states.back().size()) != v.layout.size()) {
      fail(file, std::string("state block of ") + v.name + " is missing");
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
