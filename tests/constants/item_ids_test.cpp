#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;

std::map<int, std::vector<std::string_view>> names_by_value(std::string_view prefix) {
  std::map<int, std::vector<std::string_view>> by_value;
  for (const auto& entry : group_entries(prefix)) by_value[entry.whole].push_back(entry.name);
  return by_value;
}

bool in(int value, int low, int high) { return value >= low && value <= high; }

TEST(ItemIds, BuildingIdsLieInTheirBlocksWithTheWhirlpoolAlone) {
  for (const auto& entry : group_entries("ID_BUILDING_")) {
    bool placed = in(entry.whole, 1, 499) || in(entry.whole, 1200, 1527) || entry.whole == 944;
    EXPECT_TRUE(placed) << entry.name << " " << entry.whole;
  }
  EXPECT_EQ(names_by_value("ID_BUILDING_")[944],
            std::vector<std::string_view>{"ID_BUILDING_WHIRLPOOL"});
}

TEST(ItemIds, UnitIdsLieInTheirBlocksWithTheNinjaOutlierAlone) {
  for (const auto& entry : group_entries("ID_UNIT_")) {
    bool placed = in(entry.whole, 500, 899) || in(entry.whole, 2000, 2222) || entry.whole == 50031;
    EXPECT_TRUE(placed) << entry.name << " " << entry.whole;
  }
  EXPECT_EQ(names_by_value("ID_UNIT_")[50031], std::vector<std::string_view>{"ID_UNIT_NINJA_2"});
}

TEST(ItemIds, NoBuildingIdEqualsAUnitId) {
  auto units = names_by_value("ID_UNIT_");
  for (const auto& [value, names] : names_by_value("ID_BUILDING_"))
    EXPECT_FALSE(units.count(value)) << names.front() << " and " << units[value].front();
}

TEST(ItemIds, FourBuildingAndTenUnitValuesCarryExactlyTwoNames) {
  struct Row {
    const char* prefix;
    std::size_t shared_values;
    std::size_t distinct_values;
  };
  for (const Row& row : {Row{"ID_BUILDING_", 4, 504}, Row{"ID_UNIT_", 10, 589}}) {
    SCOPED_TRACE(row.prefix);
    auto by_value = names_by_value(row.prefix);
    std::size_t shared = 0;
    for (const auto& [value, names] : by_value) {
      EXPECT_LE(names.size(), 2u) << value;
      shared += names.size() == 2;
    }
    EXPECT_EQ(shared, row.shared_values);
    EXPECT_EQ(by_value.size(), row.distinct_values);
  }
  EXPECT_EQ(Constant::ID_BUILDING_GRYPHON, 1223);
  EXPECT_EQ(Constant::ID_BUILDING_ANGEL_BARRACK_V, 1223);
  EXPECT_EQ(Constant::ID_UNIT_GOLDEN_DRAGON, 708);
  EXPECT_EQ(Constant::ID_UNIT_DRAGON_GOLD, 708);
}

TEST(ItemIds, KnownRowsAndTheEndsOfTheBuildingRange) {
  EXPECT_EQ(Constant::ID_BUILDING_HOUSE_1, 1);
  EXPECT_EQ(Constant::ID_BUILDING_HOUSE_5, 194);
  EXPECT_EQ(Constant::ID_BUILDING_TOWNHALL_1, 26);
  EXPECT_EQ(Constant::ID_BUILDING_DRAGONCITY, 1527);
  EXPECT_EQ(Constant::ID_UNIT_PEASANT_MALE, 500);
  EXPECT_EQ(Constant::ID_UNIT_TROLL_PEASANT_MALE, 580);
  EXPECT_EQ(Constant::ID_UNIT_DRAGON_RIDER_1, 822);
  // Only the named ends sit at the ends.
  auto buildings = names_by_value("ID_BUILDING_");
  EXPECT_EQ(buildings.begin()->second, std::vector<std::string_view>{"ID_BUILDING_HOUSE_1"});
  EXPECT_EQ(buildings.rbegin()->second, std::vector<std::string_view>{"ID_BUILDING_DRAGONCITY"});
}

// An item id of another group would make one id mean two things to the client.
TEST(ItemIds, DecorationLandAndOrcIdsAreNoBuildingOrUnitId) {
  auto buildings = names_by_value("ID_BUILDING_");
  auto units = names_by_value("ID_UNIT_");
  for (const char* prefix : {"ID_DECO_", "ID_LAND_", "ID_ORC_"})
    for (const auto& entry : group_entries(prefix)) {
      EXPECT_FALSE(buildings.count(entry.whole)) << entry.name;
      EXPECT_FALSE(units.count(entry.whole)) << entry.name;
    }
}

TEST(ItemIds, ProjectilesUseEveryNumberFromOneTo140ExceptOnly92) {
  std::vector<int> values;
  for (const auto& entry : group_entries("PROJECTILE_")) values.push_back(entry.whole);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, testing::numbers_except(1, 140, {92}));
  EXPECT_EQ(Constant::PROJECTILE_ARROW, 1);
  EXPECT_EQ(Constant::PROJECTILE_BICOLORED_BEAM, 140);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed lists must be what the generator writes, so nobody edits them by hand alone.
TEST(ItemIds, CommittedListsMatchTheGenerator) {
  const std::filesystem::path source = TARNHOLM_SOURCE_DIR;
  auto out =
      std::filesystem::temp_directory_path() / ("constants-gen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(out);
  std::string command = "python3 '" + (source / "scripts/generate_item_ids.py").string() +
                        "' --out '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"building_ids.inc", "unit_ids.inc", "projectile_ids.inc"}) {
    SCOPED_TRACE(name);
    auto written = read_file(out / name);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, read_file(source / "src/constants" / name));
  }
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace tarnholm
