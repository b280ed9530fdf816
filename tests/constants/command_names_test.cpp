/*
 * Checks the texts of the CMD_ constants against one naming rule: drop the prefix and lower-case
 * the rest. The first test sends each command either to that rule or to the map of exceptions, and
 * fails on an exception that is stale or not needed. The other tests read the same group to pin
 * which texts two commands share, which characters a text may hold, and that near spellings match
 * nothing. Nothing here changes shared state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;

// Commands whose wire name is not the lower-cased name after "CMD_".
const std::map<std::string_view, std::string_view> renamed = {
    {"CMD_COLLECT", "collect_new"},
    {"CMD_SELL_STORED", "sell_stored_item"},
    {"CMD_DEFAULT_TOWN", "set_default_town"},
    {"CMD_BUY_UNIT_WITH_CASH", "buy_cash"},
    {"CMD_TIME_MACHINE_FF", "time_ff"},
    {"CMD_TRADE_RESOURCE", "trade_resource_b"},
    {"CMD_SPY", "spy_player"},
    {"CMD_EXCHANGE_CASH", "exchange_cash_new"},
    {"CMD_BUY_MANA", "buy_mana_new"},
    {"CMD_CLEAR_DRAGON_HIRES", "finish_dragon_help"},
    {"CMD_NEXT_DRAGON_STEP", "next_step"},
    {"CMD_DRAGON_BUY_STEP_CASH", "buy_step_cash"},
    {"CMD_MONSTER_BUY_STEP_CASH", "buy_monster_step_cash"},
    {"CMD_HACKS_COUNT", "system_set_count_hack"},
    {"CMD_SELECT_RIDER", "rider_select"},
    {"CMD_NEXT_RIDER_STEP", "rider_next_step"},
    {"CMD_RESET_RIDER", "rider_reset"},
    {"CMD_ASSIST_NEIGHBOUR", "assist_neighbor"},
    {"CMD_ASSIST_NEIGHBOUR_NEW", "assist_neighbor_new"},
    {"CMD_RESET_ISLAND_CHANGE", "reset_world_change"},
    {"CMD_MODIFY_POSITION_UNIVERSE", "modify_position_univers"},
    {"CMD_RESET_POSITION_UNIVERSE", "reset_position_univers"},
    {"CMD_UNIT_COLLECTION_COMPLETED", "unit_collections_completed"},
    {"CMD_UNIT_COLLECTION_REMOVE", "remove_unit_collection"},
    {"CMD_SURVIVAL_END", "end_survival"},
    {"CMD_SURVIVAL_BUY_MAP", "buy_survival_map"},
    {"CMD_SURVIVAL_BUY_LIFE", "add_survival_vida_extra"},
    {"CMD_SURVIVAL_START", "start_survival"},
    {"CMD_BUY_WAREHOUSE_CAPACITY_NEW", "buy_warehouse_capacity_single"},
    {"CMD_PVP_BUY_TERRITORY", "buy_pvp_territory"},
    {"CMD_PVP_BUY_ISLAND", "buy_pvp_island"},
    {"CMD_ADD_ITEMS_TO_STORE", "add_items_store"},
    {"CMD_SET_FAKE_NEIGHBOURS", "set_fake_neighbors"},
    {"CMD_TOURNAMENT_WIN_REWARD", "win_reward_tournament"},
    {"CMD_COLLECT_MONDAY_BONUS", "weekly_reward"},
    {"CMD_COLLECT_COMEBACK_BONUS", "comeback_reward"},
    {"CMD_TIME_MACHINE_USE", "time_ff"},
    {"CMD_TIME_MACHINE_BUY", "buy_time_packet"},
    {"CMD_BAHAMUT_SUPREME_INVOCATION_TEMPLE_ADD_UNIT", "add_unit_temple"},
    {"CMD_BAHAMUT_SUPREME_INVOCATION_TEMPLE_NEXT_STEP", "next_temple_step"},
    {"CMD_BAHAMUT_SUPREME_INVOCATION_TEMPLE_RESET", "reset_temple"},
    {"CMD_BAHAMUT_SUPREME_INVOCATION_TEMPLE_BUY_TIME", "buy_temple_step_cash"},
    {"CMD_CLEAR_MSG", "clear_message"},
};

// Cuts four characters, the length of "CMD_", so the name must be at least that long: substr
// throws when the start lies past the end. CMD_CLEAR_MSG becomes "clear_msg", which is why its
// real text, "clear_message", needs an entry in the map.
std::string by_the_rule(std::string_view name) {
  std::string wire(name.substr(4));
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char may be negative.
  std::transform(wire.begin(), wire.end(), wire.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return wire;
}

// Compares whole texts exactly, so case and blanks count. The group is collected again on each
// call.
bool some_command_is(std::string_view wire) {
  for (const auto& entry : group_entries("CMD_"))
    if (entry.text == wire) return true;
  return false;
}

TEST(CommandNames, WireNameIsTheLowerCasedNameSaveForTheRenamedOnes) {
  std::size_t renamed_seen = 0;
  for (const auto& entry : group_entries("CMD_")) {
    auto found = renamed.find(entry.name);
    if (found == renamed.end()) {
      EXPECT_EQ(entry.text, by_the_rule(entry.name)) << entry.name;
    } else {
      ++renamed_seen;
      EXPECT_EQ(entry.text, found->second) << entry.name;
      // An exception that the rule would produce anyway fails here, so the map holds only names
      // that really differ.
      EXPECT_NE(entry.text, by_the_rule(entry.name)) << entry.name << " needs no exception";
    }
  }
  // A name in the map that the table no longer has is never met in the loop, so the count falls
  // short of the map's size.
  EXPECT_EQ(renamed_seen, renamed.size());
}

TEST(CommandNames, OnlyTimeFfAndEndSurvivalAreShared) {
  const std::map<std::string_view, std::set<std::string_view>> expected = {
      {"time_ff", {"CMD_TIME_MACHINE_FF", "CMD_TIME_MACHINE_USE"}},
      {"end_survival", {"CMD_END_SURVIVAL", "CMD_SURVIVAL_END"}},
  };
  // shared_texts keeps only texts with two or more names, so equality fails both when a new pair
  // appears and when a listed pair parts. CMD_END_SURVIVAL gets its text by the rule,
  // CMD_SURVIVAL_END through the map.
  EXPECT_EQ(testing::shared_texts("CMD_"), expected);
}

TEST(CommandNames, WireNamesAreLowerCaseWordsJoinedByUnderscores) {
  for (const auto& entry : group_entries("CMD_")) {
    // all_of is true for an empty range, so an empty text has to be caught before the character
    // check.
    ASSERT_FALSE(entry.text.empty()) << entry.name;
    bool plain = std::all_of(entry.text.begin(), entry.text.end(),
                             [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    EXPECT_TRUE(plain) << entry.name << " = " << entry.text;
  }
}

// Four of these are what the rule would give for a renamed command: CMD_COLLECT would be
// "collect", but its text is "collect_new".
TEST(CommandNames, NearMissesMatchNoCommand) {
  for (std::string_view near_miss : {"collect", "Buy", "BUY", "buy ", " buy", "exchange_cash",
                                     "select_rider", "next_rider_step", "CMD_BUY", ""})
    EXPECT_FALSE(some_command_is(near_miss)) << '"' << near_miss << '"';
  // Shows that the lookup can succeed; with an empty group the checks above would all pass.
  EXPECT_TRUE(some_command_is("buy"));
}

}  // namespace
}  // namespace tarnholm
