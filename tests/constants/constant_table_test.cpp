/*
 * Pins the shape of the constant table: its groups, their sizes, kinds and ranges, and the
 * spelling of names. The expected rows are read from two sides, once to look up each row's entries
 * in the table and once to look up each entry's group among the rows, so a group added or dropped
 * on one side only fails. The types of a few members are checked at compile time, where a mismatch
 * stops the build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <type_traits>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;
using testing::group_of;

// Constant is a namespace of values: nothing can make one, and its members are compile-time.
static_assert(!std::is_default_constructible_v<Constant>);
// decltype of a plain member name gives its declared type, const included, so a member that lost
// its const would not match.
static_assert(std::is_same_v<decltype(Constant::CMD_BUY), const std::string_view>);
static_assert(std::is_same_v<decltype(Constant::ID_UNIT_NINJA_2), const int>);
static_assert(std::is_same_v<decltype(Constant::DIST_ALTURA_TIRO), const double>);
static_assert(Constant::DIST_ALTURA_TIRO == 0.75);
// Holds int to the range of std::int32_t, so whole constants have the same limits wherever this
// builds.
static_assert(std::numeric_limits<int>::max() == std::numeric_limits<std::int32_t>::max());

// One expected group. The prefix must be spelled as group_of returns it, with the last underscore
// and with two words for item ids ("ID_UNIT_", not "ID_"), or no entry is found.
struct GroupRow {
  const char* prefix;
  // Counts names, not distinct values: ANIMATION_ has 16 names between 0 and 14, so some of them
  // share a number.
  std::size_t count;
  ConstantKind kind;
  double low;  // inclusive bounds for whole and real groups
  double high;
};

constexpr auto whole = ConstantKind::whole;
constexpr auto text = ConstantKind::text;

// Adding or removing a constant means changing its row here: the count, and the bounds if it was
// an end of the range. Text rows carry 0, 0, which is not compared.
const GroupRow groups[] = {
    {"WEEKDAY_", 7, whole, 0, 6},
    {"STATE_", 8, whole, 0, 7},
    {"KEY_", 20, whole, 13, 192},
    {"CAT_", 8, whole, 1, 8},
    {"SUBCAT_", 15, whole, 6, 81},
    {"SUBCATFUNC_", 68, whole, 6, 1711},
    {"ID_BUILDING_", 508, whole, 1, 1527},
    {"ID_DECO_", 10, whole, 124, 209},
    {"ID_LAND_", 7, whole, 1000, 1006},
    {"ID_UNIT_", 599, whole, 500, 50031},
    {"ID_ORC_", 1, whole, 887, 887},
    {"TYPE_", 2, text, 0, 0},
    {"FACTION_", 5, text, 0, 0},
    {"ANIMATION_", 16, whole, 0, 14},
    {"ORIENTATION_", 8, whole, 1, 8},
    {"COST_", 9, text, 0, 0},
    {"GENDER_", 2, text, 0, 0},
    {"TEXT_", 3, text, 0, 0},
    {"PROJECTILE_", 139, whole, 1, 140},
    {"COLLECTIVEIA_", 29, whole, 0, 12},
    {"GAME_", 8, whole, 0, 10},
    {"CURSOR_", 16, whole, 1, 16},
    {"CMD_", 156, text, 0, 0},
    {"PARAM_", 1, whole, 1, 1},
    {"SELL_", 21, text, 0, 0},
    {"MISSION_", 68, whole, 0, 70},
    {"TROPHY_", 1, whole, 1, 1},
    {"TOKEN_", 6, whole, 1, 6},
    {"PLAYER_", 4, whole, 0, 3},
    {"DOOR_", 2, text, 0, 0},
    {"DIST_", 1, ConstantKind::real, 0.75, 0.75},
    {"FLAME_", 2, whole, 0, 4},
    {"MIN_", 1, whole, 3, 3},
    {"QUEST_", 44, text, 0, 0},
    {"NEIGHBOUR_", 3, text, 0, 0},
    {"TOURNAMENT_", 1, text, 0, 0},
    {"FAKE_", 5, text, 0, 0},
    {"SPELL_", 24, whole, 1, 16},
    {"SHOWED_", 1, text, 0, 0},
};

TEST(ConstantTable, HasEveryGroupWithItsSizeKindAndRange) {
  for (const auto& group : groups) {
    SCOPED_TRACE(group.prefix);
    auto entries = group_entries(group.prefix);
    EXPECT_EQ(entries.size(), group.count);
    // Without entries, low and high would keep their starting extremes and add two misleading
    // failures to the size mismatch already reported.
    if (entries.empty()) continue;
    // Starting from the opposite extremes lets the first entry set both. lowest() is needed
    // because min() of a double is the smallest positive normal value.
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.kind, group.kind) << entry.name;
      // A double holds each 32-bit integer exactly, so the range checks below can compare with
      // plain equality.
      double value = entry.kind == ConstantKind::real ? entry.real : entry.whole;
      low = std::min(low, value);
      high = std::max(high, value);
    }
    // Both ends of each stated range are reached, so a shifted group fails too.
    if (group.kind != text) {
      EXPECT_EQ(low, group.low);
      EXPECT_EQ(high, group.high);
    }
  }
}

TEST(ConstantTable, EveryConstantBelongsToAListedGroup) {
  std::set<std::string> listed;
  for (const auto& group : groups) listed.insert(group.prefix);
  for (const auto& entry : constant_table())
    EXPECT_TRUE(listed.count(group_of(entry.name))) << entry.name;
}

TEST(ConstantTable, NamesAreUniqueUpperCaseWords) {
  // regex_match must fit the whole name: ID_UNIT_NINJA_2 passes, while a single word or a trailing
  // or doubled underscore does not.
  const std::regex word_name("[A-Z0-9]+(_[A-Z0-9]+)+");
  std::set<std::string_view> seen;
  for (const auto& entry : constant_table()) {
    EXPECT_TRUE(seen.insert(entry.name).second) << "twice: " << entry.name;
    // Skipped only after the insert above, so this name is still checked for uniqueness.
    if (entry.name == "TROPHY_") continue;  // the one name that is a prefix alone
    EXPECT_TRUE(std::regex_match(std::string(entry.name), word_name)) << entry.name;
  }
  EXPECT_EQ(Constant::TROPHY_, 1);
}

TEST(ConstantTable, WholeValuesAreNonNegativeAndPeakAtTheNinjaOutlier) {
  int largest = std::numeric_limits<int>::min();
  std::string_view largest_name;
  for (const auto& entry : constant_table()) {
    if (entry.kind != ConstantKind::whole) continue;
    EXPECT_GE(entry.whole, 0) << entry.name;
    // The strict comparison keeps the first name in table order if two share the largest value.
    if (entry.whole > largest) {
      largest = entry.whole;
      largest_name = entry.name;
    }
  }
  EXPECT_EQ(largest, 50031);
  EXPECT_EQ(largest_name, "ID_UNIT_NINJA_2");
}

}  // namespace
}  // namespace tarnholm
