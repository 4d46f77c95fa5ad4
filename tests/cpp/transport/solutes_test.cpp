// Solute transport: each solute wired to its own coefficient, boundary value
// and derivative profile; the stored boundary codes; surface exchange while
// airexch > 0; and the NH3 adsorption factor.
#include "transport/solutes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/site.h"
#include "transport/kernel.h"

namespace {

// Bottom-water values in the routine's argument order: O2, NO3, NH3, ODU,
// PO4, DIC, NO2; all distinct so that a swapped argument shows.
constexpr double kO2up = 231, kNo3up = 17, kNh3up = 3.5, kOduup = 0.25,
                 kPo4up = 1.5, kDicup = 2050, kNo2up = 0.75;

struct Expected {
  std::vector<double> dconc = std::vector<double>(kLayers);
  double surface = 0, deep = 0;
};

// The kernel called directly with what one solute should receive.
Expected kernel_reference(const double* conc, double cup, double cdown,
                          double aup, int bcup, double k, bool nh3) {
  const ParameterVector& p = myparmsp;
  const int bcdown =
      static_cast<int>(p.bcdownliquid + static_cast<double>(0.1f));
  std::vector<double> dcoef(kInterfaces), irr(kLayers), fluxint(kInterfaces);
  for (int j = 0; j < kInterfaces; ++j) dcoef[j] = p.difffactor[j] * k;
  for (int i = 0; i < kLayers; ++i) {
    irr[i] = p.irrigprof[i] * myforcsp.irrigrate;
    // Adsorption reduces NH3 irrigation by the same factor as its diffusion, which the caller has
    // already divided: 1 / 2.3 at the site's nh3adsorp of 1.3.
    if (nh3) irr[i] = irr[i] / (p.nh3adsorp + 1.0);
  }
  Expected e;
  double irrflux = 0;
  diff1d(kLayers, conc, cup, cdown, aup, 0.0, bcup, bcdown, myforcsp.wsed,
         dcoef.data(), irr.data(), p.interfacearea, p.porint, p.porosity, p.dx,
         p.dxint, fluxint.data(), e.dconc.data(), irrflux);
  // Irrigation exchanges solute with the bottom water too, so its column total is part of the
  // surface flux.
  e.surface = fluxint[0] + irrflux;
  e.deep = fluxint[kLayers];
  return e;
}

struct SoluteCase {
  const char* name;
  const double* conc;
  const double* dconc;
  double cup;
  double deepvalue;
  double k;
  bool gas;  // O2 and DIC: exchange with airexch at the surface
  bool nh3;
  // Pointers to members let one loop compare a different output field for each solute.
  double BaseOutputs::*surface;
  double BaseOutputs::*deep;
};

// Coefficients and deep values are copied when this runs, so call it after the test has set its
// parameters; conc and dconc point into the live profiles.
std::vector<SoluteCase> solute_cases() {
  const ParameterVector& p = myparmsp;
  const CommonDuvrin& c = commonduvrin;
  return {
      {"O2", c.o2, c.do2, kO2up, p.o2deep, p.diffo2, true, false,
       &BaseOutputs::o2flux, &BaseOutputs::o2deepflux},
      {"DIC", c.dic, c.ddic, kDicup, p.dicdeep, p.diffdic, true, false,
       &BaseOutputs::dicflux, &BaseOutputs::dicdeepflux},
      {"NO3", c.no3, c.dno3, kNo3up, p.no3deep, p.diffno3, false, false,
       &BaseOutputs::no3flux, &BaseOutputs::no3deepflux},
      {"NO2", c.no2, c.dno2, kNo2up, p.no2deep, p.diffno2, false, false,
       &BaseOutputs::no2flux, &BaseOutputs::no2deepflux},
      {"NH3", c.nh3, c.dnh3, kNh3up, p.nh3deep, p.diffnh3, false, true,
       &BaseOutputs::nh3flux, &BaseOutputs::nh3deepflux},
      {"PO4", c.po4, c.dpo4, kPo4up, p.po4deep, p.diffpo4, false, false,
       &BaseOutputs::po4flux, &BaseOutputs::po4deepflux},
      {"ODU", c.odu, c.dodu, kOduup, p.odudeep, p.diffodu, false, false,
       &BaseOutputs::oduflux, &BaseOutputs::odudeepflux},
  };
}

void check_against_kernel(int gascode, int othercode) {
  // The routine runs first; the reference then reads the same state profiles, which relies on
  // transport leaving them unchanged.
  duvrintranliquid(kO2up, kNo3up, kNh3up, kOduup, kPo4up, kDicup, kNo2up);
  const double a = myparmsp.nh3adsorp;
  for (const SoluteCase& s : solute_cases()) {
    const double k = s.nh3 ? s.k / (a + 1.0) : s.k;
    const Expected e = kernel_reference(s.conc, s.cup, s.deepvalue,
                                        s.gas ? myforcsp.airexch : 0.0,
                                        s.gas ? gascode : othercode, k, s.nh3);
    // ASSERT leaves the function at the first wrong layer, which saves a hundred messages for one
    // miswired solute.
    for (int i = 0; i < kLayers; ++i) {
      ASSERT_EQ(s.dconc[i], e.dconc[i]) << s.name << " layer " << i + 1;
    }
    // Multiplying by 1 + a restores the diffusive and irrigation parts that were divided by it;
    // the advective part, never divided, comes out 1 + a times larger.
    EXPECT_EQ(myoutp.*s.surface, s.nh3 ? e.surface * (1.0 + a) : e.surface)
        << s.name;
    EXPECT_EQ(myoutp.*s.deep, s.nh3 ? (1.0 + a) * e.deep : e.deep) << s.name;
  }
}

class SoluteTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    load_site(false);
    load_random_profiles(7);
    // The site leaves the deep values at zero; distinct ones make a swapped lower boundary show.
    myparmsp.o2deep = 3;
    myparmsp.no3deep = 4;
    myparmsp.no2deep = 5;
    myparmsp.nh3deep = 600;
    myparmsp.odudeep = 900;
    myparmsp.po4deep = 60;
    myparmsp.dicdeep = 3100;
  }
};

TEST_F(SoluteTransport, EachSoluteGetsItsOwnCoefficientsAndBoundaryValues) {
  // Code 2 reads the deep values, code 3 the last layer's own concentration.
  for (double bcdown : {2.0, 3.0}) {
    myparmsp.bcdownliquid = bcdown;
    check_against_kernel(2, 2);
  }
}

TEST_F(SoluteTransport, AirExchangeMovesOnlyO2AndDicAcrossTheSurface) {
  myforcsp.airexch = 0.8;
  // A positive airexch overrides this stored code: the two gases are expected to exchange and the
  // other solutes to meet a closed surface.
  myparmsp.bcupliquid = 2;
  check_against_kernel(kExchange, kClosed);
  // Without irrigation the surface output is the exchange alone; an O2 of 200 in layer 1 would
  // give (231 - 200) * 0.8 = 24.8.
  myforcsp.irrigrate = 0;
  duvrintranliquid(kO2up, kNo3up, kNh3up, kOduup, kPo4up, kDicup, kNo2up);
  EXPECT_EQ(myoutp.o2flux, (kO2up - commonduvrin.o2[0]) * 0.8);
  EXPECT_EQ(myoutp.dicflux, (kDicup - commonduvrin.dic[0]) * 0.8);
  for (double f : {myoutp.no3flux, myoutp.no2flux, myoutp.nh3flux,
                   myoutp.po4flux, myoutp.oduflux}) {
    EXPECT_EQ(f, 0.0);
  }
}

// With code 4 stored and airexch at 0, every solute exchanges at coefficient 0, so the surface
// fluxes vanish once irrigation is off.
TEST_F(SoluteTransport, StoredUpperCodeFourExchangesAtAirexchOnly) {
  myforcsp.airexch = 0;
  myparmsp.bcupliquid = 4;
  check_against_kernel(kExchange, kExchange);
  myforcsp.irrigrate = 0;
  duvrintranliquid(kO2up, kNo3up, kNh3up, kOduup, kPo4up, kDicup, kNo2up);
  for (double f :
       {myoutp.o2flux, myoutp.dicflux, myoutp.no3flux, myoutp.no2flux,
        myoutp.nh3flux, myoutp.po4flux, myoutp.oduflux}) {
    EXPECT_EQ(f, 0.0);
  }
}

TEST_F(SoluteTransport, Nh3WithoutAdsorptionIsAnOrdinarySolute) {
  myparmsp.nh3adsorp = 0;
  check_against_kernel(2, 2);
}

TEST(BoundaryCode, StoredRealsConvertWithSinglePrecisionTenth) {
  struct Case {
    double stored;
    int code;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 2.89 becomes 2.99 and truncates to 2, 2.9 lands just above 3 as 0.1f slightly exceeds 0.1, and
  // -1.2 becomes -1.1, truncated toward zero to -1.
  const Case cases[] = {{0.9, 1},  {1.85, 1},  {1.95, 2},  {2.85, 2},
                        {2.89, 2}, {2.9, 3},   {3.9, 4},   {0.5, 0},
                        {-0.5, 0}, {-0.05, 0}, {-1.2, -1}, {4.0, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(boundary_code(c.stored), c.code) << c.stored;
  }
  // Converting NaN or a value beyond int's range to int is undefined, so the test asks only for a
  // code outside 1 to 4, which the kernel treats as closed.
  for (double outside : {nan, inf, -inf, 3e9, -3e9}) {
    const int code = boundary_code(outside);
    EXPECT_TRUE(code < 1 || code > 4) << outside;
  }
}

}  // namespace
