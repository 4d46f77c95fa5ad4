// The R interface takes every name of the parameter, forcing, output and state
// vectors from the tables in inst/layout, and tools/generate-layout writes the
// storage structs from the same tables (their asserts check every profile's
// offset). These tests read the tables as R does and check that they tile the
// compiled vectors (a row's position follows from the rows before it), that
// every row carries a unit (and the inputs a valid range), and that the
// species table follows the hand-written block order of the state vector.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "state/layout.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/csv.h"

namespace {

struct Row {
  std::string name;
  int position;  // 1-based first position
  int length;
};

// The rows of a table, with the columns every table has; `with_range` asks
// for a non-empty valid range in every row as well.
std::vector<Row> read_layout(const std::string& file, bool with_range) {
  std::ifstream in(std::string(DUVRIN_LAYOUT_DIR) + "/" + file);
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split_csv_line(line);
  std::map<std::string, int> column;
  for (int k = 0; k < static_cast<int>(header.size()); ++k) {
    column[header[k]] = k;
  }
  for (const char* name : {"name", "length", "unit", "description"}) {
    EXPECT_EQ(column.count(name), 1u) << file << ": no column " << name;
  }
  if (with_range) {
    EXPECT_EQ(column.count("range"), 1u) << file << ": no column range";
  }
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> f = split_csv_line(line);
    EXPECT_EQ(f.size(), header.size()) << file << ": " << line;
    if (f.size() != header.size()) continue;
    const std::string& name = f[column["name"]];
    EXPECT_FALSE(f[column["unit"]].empty()) << file << ": no unit for " << name;
    if (with_range) {
      EXPECT_FALSE(f[column["range"]].empty())
          << file << ": no valid range for " << name;
    }
    const int position =
        rows.empty() ? 1 : rows.back().position + rows.back().length;
    rows.push_back({name, position, std::stoi(f[column["length"]])});
  }
  return rows;
}

// The rows, each following its predecessor, fill the compiled vector.
void expect_tiling(const std::string& file, bool with_range, int total) {
  SCOPED_TRACE(file);
  const std::vector<Row> rows = read_layout(file, with_range);
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) EXPECT_GE(row.length, 1) << row.name;
  EXPECT_EQ(rows.back().position + rows.back().length, total + 1);
}

TEST(LayoutAgreement, TablesTileTheCompiledVectors) {
  expect_tiling("parameters.csv", true, kParameterCount);
  expect_tiling("forcings.csv", true, kForcingCount);
  expect_tiling("outputs.csv", false, kBaseOutputCount);
  expect_tiling("mpboutputs.csv", false, kMicroalgalOutputCount);
}

// The hand-written block order of the state vector (enum Species).
const std::vector<std::string>& order_of_species() {
  static const std::vector<std::string> order = {
      "fdet", "sdet", "o2",   "no3",  "no2",  "nh3", "odu", "dic",   "po4",
      "fep",  "cap",  "pads", "mpbc", "mpbn", "chl", "eps", "psiiin"};
  return order;
}

// The species table gives each species' first position in the layout without
// a bottom-water box; the rows follow the block order of the state vector.
TEST(LayoutAgreement, SpeciesTableFollowsTheBlockOrder) {
  const std::vector<Row> rows = read_layout("species.csv", true);
  const std::vector<std::string>& order = order_of_species();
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

// Every variant's state vector puts each species' first layer and box value
// where the host protocol's record of positions (written and guarded by
// tools/generate-layout) says.
TEST(LayoutAgreement, StateLayoutsFollowTheRecordedPositions) {
  const struct {
    const char* name;
    StateLayout layout;
  } variants[] = {{"brundexmodp", kBrundexmodpLayout},
                  {"brundexmodbw", kBrundexmodbwLayout},
                  {"zortanmodp", kZortanmodpLayout},
                  {"zortanmodbw", kZortanmodbwLayout}};
  std::ifstream in(DUVRIN_POSITIONS);
  ASSERT_TRUE(in.good()) << "cannot open " << DUVRIN_POSITIONS;
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> rows_of;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_csv_line(line);
    ASSERT_EQ(f.size(), 4u) << line;
    for (const auto& v : variants) {
      if (f[0] != v.name) continue;
      ++rows_of[v.name];
      const std::string& name = f[1];
      const bool box =
          name.size() > 4 && name.substr(name.size() - 4) == "_box";
      const std::string species = box ? name.substr(0, name.size() - 4) : name;
      int k = 0;
      while (k < v.layout.species && order_of_species()[k] != species) ++k;
      ASSERT_LT(k, v.layout.species) << v.name << ": " << name;
      const int position = std::stoi(f[2]);
      EXPECT_EQ(position - 1, box ? v.layout.boxvalue(k) : v.layout.layer(k, 0))
          << v.name << ": " << name;
    }
  }
  for (const auto& v : variants) {
    EXPECT_EQ(rows_of[v.name], v.layout.species * (v.layout.box ? 2 : 1))
        << v.name;
  }
}

}  // namespace
