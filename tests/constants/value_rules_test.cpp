/*
 * Pins how numbers and short texts are given out within single groups: runs with known gaps,
 * category digits, key codes and letter codes. The tests compare a group's values with the
 * expected run or rule, then pin single members by name, since a run of numbers alone does not
 * tell which name holds which one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::find_entry;
using testing::group_entries;

// Keeps table order and repeats, so comparing the result with a run also fails on a moved or
// doubled entry. It reads the whole-number field, so it suits only groups of that kind.
std::vector<int> values_in_order(std::string_view prefix) {
  std::vector<int> values;
  for (const auto& entry : group_entries(prefix)) values.push_back(entry.whole);
  return values;
}

TEST(ValueRules, MissionsCountUpInListOrderSkipping9_10And20) {
  EXPECT_EQ(values_in_order("MISSION_"), testing::numbers_except(0, 70, {9, 10, 20}));
  // The next four pins stand on both sides of the gaps: 8 and 11 around 9 and 10, 19 and 21 around
  // 20.
  EXPECT_EQ(Constant::MISSION_COLLECTED_ID, 8);
  EXPECT_EQ(Constant::MISSION_CAPTURED_SUBCATFUNC, 11);
  EXPECT_EQ(Constant::MISSION_MARKET_USED, 19);
  EXPECT_EQ(Constant::MISSION_RENAME_EMPIRE, 21);
  EXPECT_EQ(Constant::MISSION_FEED_TAKE_CARE_NEST, 70);
}

// A subcategory is its category's number and one digit, except terrain and units (bare numbers).
TEST(ValueRules, SubcategoriesExtendTheirCategoryNumber) {
  const std::map<std::string_view, int> category = {
      {"HOUSE", 1},   {"RESOURCE", 1}, {"TOWN", 1},    {"TOWER", 2},  {"WALL", 2},
      {"SPECIAL", 2}, {"BARRACKS", 3}, {"ARCHERY", 3}, {"STABLE", 3}, {"WORKSHOP", 3},
      {"DECO", 4},    {"WONDER", 5},   {"TREASURE", 8}};
  for (const auto& entry : group_entries("SUBCAT_")) {
    // Seven is the length of "SUBCAT_", so the rest is the key looked up in the map above.
    auto kind = entry.name.substr(7);
    if (kind == "TERRAIN" || kind == "UNIT") continue;
    // A new subcategory must be added to the map; stopping here also keeps at() below from
    // throwing.
    ASSERT_TRUE(category.count(kind)) << entry.name;
    // Integer division drops the last digit: 81 / 10 is 8, the number of TREASURE. A value with
    // two digits after its category would fail.
    EXPECT_EQ(entry.whole / 10, category.at(kind)) << entry.name;
  }
  EXPECT_EQ(Constant::SUBCAT_TERRAIN, Constant::CAT_TERRAIN);
  EXPECT_EQ(Constant::SUBCAT_UNIT, Constant::CAT_UNIT);
}

TEST(ValueRules, FunctionalSubcategoriesAreDistinctWithUnitsFrom71To96Skipping83) {
  std::set<int> all;
  std::vector<int> units;
  for (const auto& entry : group_entries("SUBCATFUNC_")) {
    // Units take part in this check too, so no unit number may equal that of a building or another
    // kind.
    EXPECT_TRUE(all.insert(entry.whole).second) << entry.name;
    if (entry.name.starts_with("SUBCATFUNC_UNIT_")) units.push_back(entry.whole);
  }
  // Compared in table order without sorting, so the unit entries must also be listed by rising
  // number.
  EXPECT_EQ(units, testing::numbers_except(71, 96, {83}));
  EXPECT_EQ(Constant::SUBCATFUNC_BUILDING_HOUSE, 111);
  EXPECT_EQ(Constant::SUBCATFUNC_BUILDING_WITH_STEPS, 140);
  EXPECT_EQ(Constant::SUBCATFUNC_TERRAIN, 6);
  EXPECT_EQ(Constant::SUBCATFUNC_LOST, 911);
  EXPECT_EQ(Constant::SUBCATFUNC_BUILDING_DRAGONKILLER, 1711);
}

TEST(ValueRules, OrientationsAreOneToEightWithTheLeftPairSwapped) {
  auto values = values_in_order("ORIENTATION_");
  // Sorted because only the set of numbers matters here, not the order in the table. That hides
  // which name holds which number, hence the three pins below.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, testing::numbers_except(1, 8, {}));
  EXPECT_EQ(Constant::ORIENTATION_DOWN, 5);
  EXPECT_EQ(Constant::ORIENTATION_UP_LEFT, 6);
  EXPECT_EQ(Constant::ORIENTATION_DOWN_LEFT, 8);
}

TEST(ValueRules, SharedAndRunningNumbersInSmallGroups) {
  EXPECT_EQ(Constant::ANIMATION_STRIKE, Constant::ANIMATION_REPAIRING);
  EXPECT_EQ(Constant::ANIMATION_ATTACKING_SPECIAL1, 6);
  EXPECT_EQ(Constant::ANIMATION_ATTACKING_SPECIAL9, 14);
  for (int digit = 0; digit <= 9; ++digit) {
    // The name is built at run time, so the entry is looked up in the table instead of named as a
    // member. KEY_5 must equal '0' + 5, which is 53 in ASCII.
    const auto* key = find_entry("KEY_" + std::to_string(digit));
    ASSERT_NE(key, nullptr) << digit;
    EXPECT_EQ(key->whole, '0' + digit);
  }
  // Spells and spell colours are two numberings in one group.
  std::set<int> spells, colours;
  // Both branches are sets of the same type, so the expression yields the chosen set itself and
  // the insert goes into it, not into a copy.
  for (const auto& entry : group_entries("SPELL_"))
    (entry.name.starts_with("SPELL_COLOR_") ? colours : spells).insert(entry.whole);
  // Sets drop repeats, so size and largest value are checked together: 16 distinct positive
  // numbers with 16 as the largest can only be 1 to 16. The colours follow the same way with 8.
  EXPECT_EQ(spells.size(), 16u);
  EXPECT_EQ(*spells.rbegin(), 16);
  EXPECT_EQ(colours.size(), 8u);
  EXPECT_EQ(*colours.rbegin(), 8);
  EXPECT_EQ(Constant::GAME_MODE_EDITOR, 10);
  EXPECT_EQ(Constant::FLAME_NONE, 0);
  EXPECT_EQ(Constant::FLAME_MAX, 4);
}

TEST(ValueRules, ShortTextCodes) {
  const std::vector<std::pair<std::string_view, std::string_view>> codes = {
      {Constant::TYPE_BUILDING, "b"},
      {Constant::TYPE_UNIT, "u"},
      {Constant::FACTION_ALL, "a"},
      {Constant::COST_POTION, "spell"},
      {Constant::COST_ABSORBED, "abs"},
      {Constant::TEXT_BLACK, "tb"},
      {Constant::SELL_REASON_SUMMON, "SUMMON"},
      {Constant::SELL_REASON_CLEAN_BORDER, "CLEAN"},
      {Constant::DOOR_OPENED, "door_opened"},
      {Constant::SHOWED_MOBILE_STORAGE_ARROW, "mobileStorageArrow"},
  };
  // These are string views, so the comparison is of characters, and case counts: "SUMMON" is not
  // "summon".
  for (const auto& [constant, value] : codes) EXPECT_EQ(constant, value);
  for (const auto& entry : group_entries("SELL_")) {
    // Six is the length of "SUMMON", one of the codes pinned above, so a longer reason fails.
    EXPECT_LE(entry.text.size(), 6u) << entry.name;
    for (char c : entry.text) EXPECT_TRUE(c >= 'A' && c <= 'Z') << entry.name;
  }
  for (const char* prefix : {"TYPE_", "FACTION_", "GENDER_"})
    for (const auto& entry : group_entries(prefix)) EXPECT_EQ(entry.text.size(), 1u) << entry.name;
}

}  // namespace
}  // namespace tarnholm
