/*
 * Checks that item ids of different groups do not clash and that the committed id lists equal the
 * generator's output. The clash tests index a group by value and look up the other groups' ids in
 * that index. The last test runs a script from the source folder, so it needs python3 on the
 * machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "support/temp_folder.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;

// Several names may share a value, so each value keeps a list in table order; a list that is
// present has at least one name, which makes front() valid on it.
std::map<int, std::vector<std::string_view>> names_by_value(std::string_view prefix) {
  std::map<int, std::vector<std::string_view>> by_value;
  for (const auto& entry : group_entries(prefix)) by_value[entry.whole].push_back(entry.name);
  return by_value;
}

TEST(ItemIds, NoBuildingIdEqualsAUnitId) {
  auto units = names_by_value("ID_UNIT_");
  // units[value] would insert an empty list for an absent id, but the message is evaluated only
  // when the check fails, and then the id is present.
  for (const auto& [value, names] : names_by_value("ID_BUILDING_"))
    EXPECT_FALSE(units.count(value)) << names.front() << " and " << units[value].front();
}

// An item id of another group would make one id mean two things to the client.
TEST(ItemIds, DecorationLandAndOrcIdsAreNoBuildingOrUnitId) {
  // Ranges alone cannot rule out a clash: 887, the orc id, lies inside both the building and the
  // unit range, so each id is looked up.
  auto buildings = names_by_value("ID_BUILDING_");
  auto units = names_by_value("ID_UNIT_");
  for (const char* prefix : {"ID_DECO_", "ID_LAND_", "ID_ORC_"})
    for (const auto& entry : group_entries(prefix)) {
      EXPECT_FALSE(buildings.count(entry.whole)) << entry.name;
      EXPECT_FALSE(units.count(entry.whole)) << entry.name;
    }
}

using testing_support::read_file;

// The committed lists must be what the generator writes, so nobody edits them by hand alone.
TEST(ItemIds, CommittedListsMatchTheGenerator) {
  const std::filesystem::path source = TARNHOLM_SOURCE_DIR;
  const testing_support::TempFolder folder("constants-gen-");
  const std::filesystem::path& out = folder.path();
  // The single quotes keep a path with blanks together as one argument.
  std::string command = "python3 '" + (source / "scripts/generate_item_ids.py").string() +
                        "' --out '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"building_ids.inc", "unit_ids.inc", "projectile_ids.inc"}) {
    SCOPED_TRACE(name);
    auto written = read_file(out / name);
    // Two empty texts would compare equal, so the generated list must first be shown to hold
    // something.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, read_file(source / "src/constants" / name));
  }
}

}  // namespace
}  // namespace tarnholm
