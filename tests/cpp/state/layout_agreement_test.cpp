// The R interface takes every name of the parameter, forcing, output and state
// vectors from the tables in inst/layout. These tests read those tables and
// compare each row's position and length with the compiled storage structs,
// so that R's names cannot drift from the library's layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "state/layout.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"

namespace {

struct Row {
  std::string name;
  int position;  // 1-based first position
  int length;
};

// One field of a CSV line; fields in double quotes may hold commas and
// doubled quotes.
std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (int k = 0; k < static_cast<int>(line.size()); ++k) {
    const char c = line[k];
    if (quoted) {
      if (c == '"' && k + 1 < static_cast<int>(line.size()) &&
          line[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<Row> read_layout(const std::string& file) {
  std::ifstream in(std::string(DUVRIN_LAYOUT_DIR) + "/" + file);
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split_csv_line(line);
  EXPECT_GE(header.size(), 5u);
  EXPECT_EQ(header[0], "name");
  EXPECT_EQ(header[1], "position");
  EXPECT_EQ(header[2], "length");
  EXPECT_EQ(header[3], "unit");
  EXPECT_EQ(header[4], "description");
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> f = split_csv_line(line);
    EXPECT_EQ(f.size(), header.size()) << file << ": " << line;
    EXPECT_FALSE(f[3].empty()) << file << ": no unit for " << f[0];
    rows.push_back({f[0], std::stoi(f[1]), std::stoi(f[2])});
  }
  return rows;
}

struct Member {
  int position;
  int length;
};

// Position and length, in doubles, of every member of a storage struct.
#define DUVRIN_MEMBER(type, m)                                  \
  {                                                             \
#m, {                                                       \
      static_cast<int>(offsetof(type, m) / sizeof(double)) + 1, \
          static_cast<int>(sizeof(type::m) / sizeof(double))    \
    }                                                           \
  }

using MemberTable = std::map<std::string, Member>;

const MemberTable& parameter_members() {
#define P(m) DUVRIN_MEMBER(ParameterVector, m)
  static const MemberTable table = {P(fdetnc),
                                    P(sdetnc),
                                    P(fdetpc),
                                    P(sdetpc),
                                    P(bcupliquid),
                                    P(bcdownliquid),
                                    P(o2deep),
                                    P(no3deep),
                                    P(no2deep),
                                    P(nh3deep),
                                    P(odudeep),
                                    P(po4deep),
                                    P(dicdeep),
                                    P(nh3adsorp),
                                    P(nitri1rate),
                                    P(nitri2rate),
                                    P(ksnitrio2),
                                    P(anammoxrate),
                                    P(ksanammoxno2),
                                    P(oduoxrate),
                                    P(oduremoterate),
                                    P(ksoduoxo2),
                                    P(ksoxico2),
                                    P(ksdenitno3),
                                    P(indenito2),
                                    P(inanoxno3),
                                    P(inanoxo2),
                                    P(oduprecipfrac),
                                    P(oduprecipconst),
                                    P(tocbackground),
                                    P(fepreleaserate),
                                    P(fepformrate),
                                    P(capprecrate),
                                    P(capdissrate),
                                    P(capdicratio),
                                    P(padsrate),
                                    P(pdesorbrate),
                                    P(padsmax),
                                    P(bwexchrate),
                                    P(detsettle),
                                    P(fepsettle),
                                    P(capsettle),
                                    P(sedlightext),
                                    P(ksmpbno3),
                                    P(ksmpbdin),
                                    P(ksmpbpo4),
                                    P(ksmpbdic),
                                    P(mpbcflux),
                                    P(chllightext),
                                    P(chlnmax),
                                    P(mpbncmax),
                                    P(mpbncmin),
                                    P(psiicross),
                                    P(psiidamage),
                                    P(psiiturnover),
                                    P(psiirepair),
                                    P(psiidensity),
                                    P(psiiyield),
                                    P(mpbno3uptmax),
                                    P(mpbnh3uptmax),
                                    P(mpbbasalresp),
                                    P(mpbgrowthresp),
                                    P(mpbno3resp),
                                    P(mpbnh3resp),
                                    P(mpbno3redcost),
                                    P(epsexudfrac),
                                    P(mpbmortrate),
                                    P(mpbanoxmort),
                                    P(epsdegrate),
                                    P(mpbsettle),
                                    P(waterlightext),
                                    P(diffo2),
                                    P(diffno3),
                                    P(diffno2),
                                    P(diffnh3),
                                    P(diffodu),
                                    P(diffpo4),
                                    P(diffdic),
                                    P(dx),
                                    P(dxint),
                                    P(depthmid),
                                    P(interfacearea),
                                    P(porosity),
                                    P(porint),
                                    P(difffactor),
                                    P(bioturbprof),
                                    P(irrigprof),
                                    P(remoteprof)};
#undef P
  return table;
}

const MemberTable& forcing_members() {
#define F(m) DUVRIN_MEMBER(ForcingVector, m)
  static const MemberTable table = {
      F(cflux),   F(wsed),  F(biotcoef),  F(irrigrate), F(rfdet),
      F(rsdet),   F(pfast), F(lightsurf), F(capflux),   F(fepflux),
      F(airexch), F(o2bw),  F(no3bw),     F(no2bw),     F(nh3bw),
      F(odubw),   F(po4bw), F(dicbw),     F(bwheight),  F(ratefactor)};
#undef F
  return table;
}

const MemberTable& output_members() {
#define O(m) DUVRIN_MEMBER(BaseOutputs, m)
  static const MemberTable table = {
      O(o2flux),        O(o2deepflux),    O(no3flux),      O(no3deepflux),
      O(no2flux),       O(no2deepflux),   O(nh3flux),      O(nh3deepflux),
      O(oduflux),       O(odudeepflux),   O(po4flux),      O(po4deepflux),
      O(dicflux),       O(dicdeepflux),   O(fdetflux),     O(fdetdeepflux),
      O(sdetflux),      O(sdetdeepflux),  O(fepdeepflux),  O(capdeepflux),
      O(cfluxout),      O(nfluxout),      O(pfluxout),     O(o2dicratio),
      O(o2odudicratio), O(dindipflux),    O(dindipinv),    O(dindipdeep),
      O(totmin),        O(oxicmintot),    O(denittot),     O(anoxmintot),
      O(fracoxic),      O(fracdenit),     O(fracanoxic),   O(nitri1tot),
      O(nitri2tot),     O(anammoxtot),    O(oduoxtot),     O(fepformtot),
      O(capprectot),    O(fepreleasetot), O(capdisstot),   O(padsorbtot),
      O(oduremotetot),  O(nh3adsorbtot),  O(pburialeff),   O(nremovaleff),
      O(nprodtot),      O(pprodtot),      O(mpbno3upttot), O(mpbnh3upttot),
      O(mpbpo4upttot),  O(mpbprodtot2),   O(mpbprodtot),   O(fdettot),
      O(sdettot),       O(o2tot),         O(no3tot),       O(no2tot),
      O(nh3tot),        O(odutot),        O(dictot),       O(po4tot),
      O(feptot),        O(captot),        O(padstot),      O(tocprof),
      O(cprod),         O(nprod),         O(pprod),        O(mpbprod),
      O(oxicmin),       O(denitrif),      O(anoxicmin),    O(nitri1),
      O(nitri2),        O(anammox),       O(oduox),        O(oduremote),
      O(oduprecip),     O(fepform),       O(feprelease),   O(capprec),
      O(capdiss),       O(padsorb),       O(mpbprodsolid), O(mpbno3upt),
      O(mpbnh3upt),     O(mpbpo4upt),     O(mpbprod2)};
#undef O
  return table;
}

const MemberTable& microalgal_output_members() {
#define M(m) DUVRIN_MEMBER(MicroalgalOutputs, m)
  static const MemberTable table = {
      M(mpbcsurfflux),  M(mpbcdeepflux),  M(mpbnsurfflux), M(mpbndeepflux),
      M(chlsurfflux),   M(chldeepflux),   M(epssurfflux),  M(epsdeepflux),
      M(mpbcprodtot),   M(mpbresptot),    M(mpbcmorttot),  M(mpbnmorttot),
      M(epsexudtot),    M(chlsynthtot),   M(cfixchltot),   M(epsdegtot),
      M(mpbmortdettot), M(mpbmortdictot), M(mpbnh3reltot), M(mpbpo4reltot),
      M(mpbo2upttot),   M(mpbctot),       M(mpbntot),      M(chltot),
      M(epstot),        M(cfixchl),       M(chlsynth),     M(mpbresp),
      M(mpbcmort),      M(mpbnmort),      M(chlmort),      M(epsexud),
      M(epsdeg),        M(chlcratio),     M(ncratio),      M(chlnratio),
      M(cnratio),       M(lightmid),      M(mpbmortdet),   M(mpbmortdic),
      M(mpbnh3rel),     M(mpbpo4rel)};
#undef M
  return table;
}

#undef DUVRIN_MEMBER

// Every row names a member at its position and length, every member has a
// row, and the rows tile the vector in order without gaps.
void expect_agreement(const std::string& file, const MemberTable& members,
                      int total) {
  SCOPED_TRACE(file);
  const std::vector<Row> rows = read_layout(file);
  EXPECT_EQ(rows.size(), members.size());
  int next = 1;
  for (const Row& row : rows) {
    const auto found = members.find(row.name);
    ASSERT_NE(found, members.end()) << "no member named " << row.name;
    EXPECT_EQ(row.position, found->second.position) << row.name;
    EXPECT_EQ(row.length, found->second.length) << row.name;
    EXPECT_EQ(row.position, next)
        << row.name << " does not follow its predecessor";
    next = row.position + row.length;
  }
  EXPECT_EQ(next, total + 1);
}

TEST(LayoutAgreement, TablesMatchTheStorageStructs) {
  expect_agreement("parameters.csv", parameter_members(), kParameterCount);
  expect_agreement("forcings.csv", forcing_members(), kForcingCount);
  expect_agreement("outputs.csv", output_members(), kBaseOutputCount);
  expect_agreement("mpboutputs.csv", microalgal_output_members(),
                   kMicroalgalOutputCount);
}

// The species table gives each species' first position in the layout without
// a bottom-water box; the rows follow the block order of the state vector.
TEST(LayoutAgreement, SpeciesTableFollowsTheBlockOrder) {
  const std::vector<Row> rows = read_layout("species.csv");
  const std::vector<std::string> order = {
      "fdet", "sdet", "o2",   "no3",  "no2",  "nh3", "odu", "dic",   "po4",
      "fep",  "cap",  "pads", "mpbc", "mpbn", "chl", "eps", "psiiin"};
  ASSERT_EQ(static_cast<int>(rows.size()), kAllSpecies);
  ASSERT_EQ(static_cast<int>(order.size()), kAllSpecies);
  EXPECT_EQ(order[kO2], "o2");
  EXPECT_EQ(order[kPads], "pads");
  EXPECT_EQ(order[kMpbc], "mpbc");
  EXPECT_EQ(order[kPsiiin], "psiiin");
  for (int k = 0; k < kAllSpecies; ++k) {
    EXPECT_EQ(rows[k].name, order[k]);
    EXPECT_EQ(rows[k].position, kZortanmodpLayout.layer(k, 0) + 1)
        << rows[k].name;
    EXPECT_EQ(rows[k].length, kLayers) << rows[k].name;
  }
  EXPECT_EQ(static_cast<int>(sizeof(CommonDuvrin::fdet) / sizeof(double)),
            kLayers);
}

}  // namespace
