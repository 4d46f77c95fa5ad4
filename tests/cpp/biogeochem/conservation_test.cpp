// Conservation of carbon, nitrogen and phosphorus by the reaction terms of the
// base model with prescribed production, on random plausible states. The
// derivative profiles start at zero, so they hold only reaction terms; their
// column sums must equal the sinks of the table of processes
// (inst/layout/processes.csv), with every process switched on. The adsorbed
// NH3 is not a state, so the NH3 derivative counts 1 + nh3adsorp times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "biogeochem/budgets.h"
#include "biogeochem/column.h"
#include "biogeochem/prescribed_production.h"
#include "biogeochem/reactions.h"
#include "state/names.h"
#include "state/outputs.h"
#include "support/csv.h"
#include "support/site.h"

namespace {

// A scalar of a vector by its name.
template <int N>
double& named(const NamedBlock (&names)[N], double* vector,
              const std::string& name) {
  for (const NamedBlock& block : names) {
    if (name == block.name) return vector[block.offset];
  }
  ADD_FAILURE() << "no value named " << name;
  static double none = 0.0;
  return none;
}
double& parameter(const std::string& name) {
  return named(kParameterNames, reinterpret_cast<double*>(&myparmsp), name);
}

// The rows of the table of processes in the variants without dynamic
// microalgae, by column name.
std::vector<std::map<std::string, std::string>> base_processes() {
  std::ifstream in(std::string(DUVRIN_LAYOUT_DIR) + "/processes.csv");
  EXPECT_TRUE(in.good()) << "cannot open processes.csv";
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split_csv_line(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split_csv_line(line);
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) {
      row[header[k]] = fields[k];
    }
    if (row["model"] != "microalgae") rows.push_back(row);
  }
  return rows;
}

// What the table says the reactions take of an element out of the column,
// from the output totals: removed (a number or a parameter, with its sign)
// times total.
double removal(const char* element) {
  double removed = 0.0;
  for (std::map<std::string, std::string>& row : base_processes()) {
    if (row["element"] != element) continue;
    std::string factor = row["removed"];
    const double sign = factor[0] == '-' ? -1.0 : 1.0;
    if (factor[0] == '-') factor.erase(0, 1);
    char* end = nullptr;
    double value = std::strtod(factor.c_str(), &end);
    if (*end != '\0') value = parameter(factor);
    removed += sign * value *
               named(kBaseOutputNames, reinterpret_cast<double*>(&myoutp),
                     row["total"]);
  }
  return removed;
}

// A column sum and the sum of the magnitudes of its terms, which sets the
// scale of the rounding.
struct Balance {
  double sum = 0.0;
  double scale = 0.0;
  void add(double term) {
    sum += term;
    scale += std::fabs(term);
  }
};

void react(unsigned seed, double ratefactor) {
  load_site(false);
  myforcsp.lightsurf = 400.0;
  myforcsp.ratefactor = ratefactor;
  myparmsp.sedlightext = 5.0;
  for (std::map<std::string, std::string>& row : base_processes()) {
    if (!row["switch"].empty()) parameter(row["switch"]) = 0.3;
  }
  load_random_profiles(seed);
  zero_derivatives();
  duvrinbiochem();
  zortansimple();
  zortansimpleout();
  duvrinout();
  ASSERT_GT(myoutp.mpbprodtot, 0.0);
  ASSERT_GT(myoutp.oduremotetot, 0.0);
}

constexpr double kTolerance = 1e-12;

TEST(Conservation, CarbonLeavesByTheListedSinks) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      Balance carbon;
      for (int i = 0; i < kLayers; ++i) {
        carbon.add(c.dfdet[i] * solid_weight(i));
        carbon.add(c.dsdet[i] * solid_weight(i));
        carbon.add(c.ddic[i] * liquid_weight(i));
      }
      EXPECT_NEAR(carbon.sum, -removal("C"), kTolerance * carbon.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

TEST(Conservation, PhosphorusLeavesByTheListedSinks) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      const ParameterVector& p = myparmsp;
      Balance phosphorus;
      for (int i = 0; i < kLayers; ++i) {
        phosphorus.add((c.dfdet[i] * p.fdetpc) * solid_weight(i));
        phosphorus.add((c.dsdet[i] * p.sdetpc) * solid_weight(i));
        phosphorus.add(c.dfep[i] * solid_weight(i));
        phosphorus.add(c.dcap[i] * solid_weight(i));
        phosphorus.add(c.dpads[i] * solid_weight(i));
        phosphorus.add(c.dpo4[i] * liquid_weight(i));
      }
      EXPECT_NEAR(phosphorus.sum, -removal("P"), kTolerance * phosphorus.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

TEST(Conservation, NitrogenLeavesByTheListedSinks) {
  for (double ratefactor : {1.0, 1.7}) {
    for (unsigned seed = 81; seed <= 86; ++seed) {
      react(seed, ratefactor);
      const CommonDuvrin& c = commonduvrin;
      const ParameterVector& p = myparmsp;
      Balance nitrogen;
      for (int i = 0; i < kLayers; ++i) {
        nitrogen.add((c.dfdet[i] * p.fdetnc) * solid_weight(i));
        nitrogen.add((c.dsdet[i] * p.sdetnc) * solid_weight(i));
        nitrogen.add(c.dno3[i] * liquid_weight(i));
        nitrogen.add(c.dno2[i] * liquid_weight(i));
        nitrogen.add((c.dnh3[i] * (1.0 + p.nh3adsorp)) * liquid_weight(i));
      }
      EXPECT_NEAR(nitrogen.sum, -removal("N"), kTolerance * nitrogen.scale)
          << "seed " << seed << " ratefactor " << ratefactor;
    }
  }
}

}  // namespace
