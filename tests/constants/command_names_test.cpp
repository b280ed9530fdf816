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

std::string by_the_rule(std::string_view name) {
  std::string wire(name.substr(4));
  std::transform(wire.begin(), wire.end(), wire.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return wire;
}

bool some_command_is(std::string_view wire) {
  for (const auto& entry : group_entries("CMD_"))
    if (entry.text == wire) return true;
  return false;
}

TEST(CommandNames, WireNameIsTheLowerCasedNameSaveForTheRenamedOnes) {
  ASSERT_EQ(renamed.size(), 43u);
  std::size_t renamed_seen = 0;
  for (const auto& entry : group_entries("CMD_")) {
    auto found = renamed.find(entry.name);
    if (found == renamed.end()) {
      EXPECT_EQ(entry.text, by_the_rule(entry.name)) << entry.name;
    } else {
      ++renamed_seen;
      EXPECT_EQ(entry.text, found->second) << entry.name;
      EXPECT_NE(entry.text, by_the_rule(entry.name)) << entry.name << " needs no exception";
    }
  }
  EXPECT_EQ(renamed_seen, renamed.size());
}

TEST(CommandNames, OnlyTimeFfAndEndSurvivalAreSharedLeaving154Distinct) {
  EXPECT_EQ(testing::distinct_texts("CMD_"), 154u);
  const std::map<std::string_view, std::set<std::string_view>> expected = {
      {"time_ff", {"CMD_TIME_MACHINE_FF", "CMD_TIME_MACHINE_USE"}},
      {"end_survival", {"CMD_END_SURVIVAL", "CMD_SURVIVAL_END"}},
  };
  EXPECT_EQ(testing::shared_texts("CMD_"), expected);
}

TEST(CommandNames, WireNamesAreLowerCaseWordsJoinedByUnderscores) {
  for (const auto& entry : group_entries("CMD_")) {
    ASSERT_FALSE(entry.text.empty()) << entry.name;
    bool plain = std::all_of(entry.text.begin(), entry.text.end(),
                             [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    EXPECT_TRUE(plain) << entry.name << " = " << entry.text;
  }
}

// What the dispatcher reads: the handled commands by member name, compared as whole texts.
TEST(CommandNames, HandledCommandsCarryTheWireNamesTheClientSends) {
  const std::vector<std::pair<std::string_view, std::string_view>> handled = {
      {Constant::CMD_PLACE_GIFT, "place_gift"},
      {Constant::CMD_MOVE, "move"},
      {Constant::CMD_EXPAND, "expand"},
      {Constant::CMD_STORE_ITEM, "store_item"},
      {Constant::CMD_COMPLETE_TUTORIAL, "complete_tutorial"},
      {Constant::CMD_COMPLETE_MISSION, "complete_mission"},
      {Constant::CMD_COLLECT, "collect_new"},
      {Constant::CMD_ORIENT, "orient"},
      {Constant::CMD_WIN_BONUS, "win_bonus"},
      {Constant::CMD_KILL, "kill"},
      {Constant::CMD_SELL, "sell"},
      {Constant::CMD_SELL_GIFT, "sell_gift"},
      {Constant::CMD_BUY, "buy"},
      {Constant::CMD_NAME_MAP, "name_map"},
      {Constant::CMD_POP_UNIT, "pop_unit"},
      {Constant::CMD_PUSH_UNIT, "push_unit"},
      {Constant::CMD_REWARD_MISSION, "reward_mission"},
      {Constant::CMD_GAME_STATUS, "game_status"},
      {Constant::CMD_START_QUEST, "start_quest"},
      {Constant::CMD_END_QUEST, "end_quest"},
      {Constant::CMD_EXCHANGE_CASH, "exchange_cash_new"},
      {Constant::CMD_NEXT_DRAGON, "next_dragon"},
      {Constant::CMD_NEXT_MONSTER, "next_monster"},
      {Constant::CMD_NEXT_DRAGON_STEP, "next_step"},
      {Constant::CMD_NEXT_MONSTER_STEP, "next_monster_step"},
      {Constant::CMD_DRAGON_BUY_STEP_CASH, "buy_step_cash"},
      {Constant::CMD_MONSTER_BUY_STEP_CASH, "buy_monster_step_cash"},
      {Constant::CMD_ACTIVATE_DRAGON, "activate_dragon"},
      {Constant::CMD_DESACTIVATE_DRAGON, "desactivate_dragon"},
      {Constant::CMD_ACTIVATE_MONSTER, "activate_monster"},
      {Constant::CMD_DESACTIVATE_MONSTER, "desactivate_monster"},
      {Constant::CMD_SELECT_RIDER, "rider_select"},
      {Constant::CMD_NEXT_RIDER_STEP, "rider_next_step"},
      {Constant::CMD_RIDER_BUY_STEP_CASH, "rider_buy_step_cash"},
      {Constant::CMD_ADD_COLLECTABLE, "add_collectable"},
      {Constant::CMD_SET_STRATEGY, "set_strategy"},
      {Constant::CMD_RESURRECT_HERO, "resurrect_hero"},
      {Constant::CMD_BUY_SUPER_OFFER_PACK, "buy_super_offer_pack"},
      {Constant::CMD_RT_LEVEL_UP, "rt_level_up"},
      {Constant::CMD_RT_PUBLISH_SCORE, "rt_publish_score"},
      {Constant::CMD_ADMIN_ADD_ANIMAL, "admin_add_animal"},
      {Constant::CMD_GRAVEYARD_BUY_POTIONS, "graveyard_buy_potions"},
  };
  EXPECT_EQ(handled.size(), 42u);
  std::set<std::string_view> distinct;
  for (const auto& [constant, wire] : handled) {
    EXPECT_EQ(constant, wire);
    distinct.insert(constant);
  }
  // A dispatcher table keyed by these must not lose a rule to a shared key.
  EXPECT_EQ(distinct.size(), handled.size());
}

TEST(CommandNames, NearMissesMatchNoCommand) {
  for (std::string_view near_miss : {"collect", "Buy", "BUY", "buy ", " buy", "exchange_cash",
                                     "select_rider", "next_rider_step", "CMD_BUY", ""})
    EXPECT_FALSE(some_command_is(near_miss)) << '"' << near_miss << '"';
  EXPECT_TRUE(some_command_is("buy"));
}

}  // namespace
}  // namespace tarnholm
