// Depth integrals of the microalgal model on a column where every product and
// partial sum is exact, and the microalgal share of the adsorbed NH3.
#include "microalgae/budgets.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"

namespace {

// Every layer 0.25 cm thick with porosity 0.75: solids weigh 0.0625, pore
// water 0.1875.
constexpr double kSolid = 0.0625;
constexpr double kPore = 0.1875;

struct Integral {
  const char* name;
  double* profile;
  double* total;
  double weight;
};

std::vector<Integral> integrals() {
  BaseOutputs& b = myoutp;
  MicroalgalOutputs& m = myoutmpb;
  CommonZortan& z = commonzortan;
  return {
      {"mpbcprodtot", b.mpbprodsolid, &m.mpbcprodtot, kSolid},
      {"mpbresptot", m.mpbresp, &m.mpbresptot, kSolid},
      {"mpbcmorttot", m.mpbcmort, &m.mpbcmorttot, kSolid},
      {"mpbnmorttot", m.mpbnmort, &m.mpbnmorttot, kSolid},
      {"epsexudtot", m.epsexud, &m.epsexudtot, kSolid},
      {"chlsynthtot", m.chlsynth, &m.chlsynthtot, kSolid},
      {"cfixchltot", m.cfixchl, &m.cfixchltot, kSolid},
      {"epsdegtot", m.epsdeg, &m.epsdegtot, kSolid},
      {"mpbmortdettot", m.mpbmortdet, &m.mpbmortdettot, kSolid},
      {"mpbmortdictot", m.mpbmortdic, &m.mpbmortdictot, kPore},
      {"mpbnh3reltot", m.mpbnh3rel, &m.mpbnh3reltot, kPore},
      {"mpbpo4reltot", m.mpbpo4rel, &m.mpbpo4reltot, kPore},
      {"mpbo2upttot", z.o2uptake, &m.mpbo2upttot, kPore},
      {"mpbctot", z.mpbc, &m.mpbctot, kSolid},
      {"mpbntot", z.mpbn, &m.mpbntot, kSolid},
      {"chltot", z.chl, &m.chltot, kSolid},
      {"epstot", z.eps, &m.epstot, kSolid},
      {"mpbno3upttot", b.mpbno3upt, &b.mpbno3upttot, kPore},
      {"mpbnh3upttot", b.mpbnh3upt, &b.mpbnh3upttot, kPore},
      {"mpbpo4upttot", b.mpbpo4upt, &b.mpbpo4upttot, kPore},
      {"mpbprodtot2", b.mpbprod2, &b.mpbprodtot2, kPore},
      {"mpbprodtot", b.mpbprod, &b.mpbprodtot, kPore},
  };
}

class MicroalgalBudgets : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(true);
    for (int i = 0; i < kLayers; ++i) {
      myparmsp.dx[i] = 0.25;
      myparmsp.porosity[i] = 0.75;
    }
    // Profile p holds (p + 1) + i in layer i (0-based), so its integral is
    // weight * (100 (p + 1) + 4950); stale totals must not survive.
    const std::vector<Integral> all = integrals();
    for (int p = 0; p < static_cast<int>(all.size()); ++p) {
      for (int i = 0; i < kLayers; ++i) all[p].profile[i] = (p + 1) + i;
      *all[p].total = 1e300;
    }
  }
};

TEST_F(MicroalgalBudgets, EachIntegralWeightsItsOwnProfile) {
  myoutp.nh3adsorbtot = 0.0;
  zortanout();
  const std::vector<Integral> all = integrals();
  for (int p = 0; p < static_cast<int>(all.size()); ++p) {
    EXPECT_EQ(*all[p].total, all[p].weight * (100.0 * (p + 1) + 4950.0))
        << all[p].name;
  }
}

// nh3adsorbtot grows by (released - taken up) times the adsorbed fraction
// 1 - 1/(1 + nh3adsorp) of a change in total NH3.
TEST_F(MicroalgalBudgets, AdsorbedShareOfMicroalgalNh3IsAddedToTheBase) {
  // mpbnh3rel is profile 10, mpbnh3upt profile 18.
  const double released = kPore * (100.0 * 11 + 4950.0);
  const double taken = kPore * (100.0 * 19 + 4950.0);
  struct Case {
    double nh3adsorp, fraction;
  };
  for (const Case& k : {Case{0.0, 0.0}, Case{1.0, 0.5}, Case{3.0, 0.75}}) {
    myparmsp.nh3adsorp = k.nh3adsorp;
    myoutp.nh3adsorbtot = 7.5;
    zortanout();
    EXPECT_EQ(myoutp.nh3adsorbtot, (released - taken) * k.fraction + 7.5)
        << k.nh3adsorp;
  }
}

}  // namespace
