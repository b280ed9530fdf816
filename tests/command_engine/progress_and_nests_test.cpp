/*
 * Runs one engine command per table row and holds it to an exact result. A row gives its name, the
 * command, the arguments as JSON text, the text that must be printed, and the save values that
 * must change, keyed by JSON pointer. A last list, where present, sets values in the save before
 * the command runs. Both tables feed the same parameterized test, which leaves the comparison to
 * check_row(). The strategy names are also tested directly, without a save.
 */
#include <gtest/gtest.h>

#include "command_engine/rules.hpp"
#include "engine_fixture.hpp"

namespace tarnholm::command_engine {
namespace {

using testing_support::EngineTest;
using testing_support::RuleCase;

// Adds nothing to RuleTable, but gives these rows a suite of their own, so the TEST_P and both
// instantiations below bind to this file's tables and not to those of another user of the base.
class ProgressOrNestRule : public testing_support::RuleTable {};

// Runs once per row of either table. An empty change list is a check too: the command must then
// leave the save as it was, as for tutorial step 30.
TEST_P(ProgressOrNestRule, PrintsAndChangesExactlyWhatTheRuleSays) { check_row(); }

// Expected values are JSON texts, so number and text stay distinct: completing mission "1" after 1
// leaves [1,"1"], with no merging of duplicates. NOW is no JSON but marks a field stamped with the
// time of the run. In the first end_quest row, the text "40" raises 5 coins to 45, 7.9 xp counts
// as 7, and quest 4 unlocks index 5; an index already at 7 stays there. A win bonus of -150 takes
// cash from 100 to -50, with no floor at zero, while a skipped mission lifts -3.5 to 0.
const RuleCase progress_cases[] = {
    {"tutorial_step_30_changes_nothing",
     "complete_tutorial", "[30]", "Tutorial step 30 reached.\n", {}},
    {"tutorial_step_31_0_completes",
     "complete_tutorial", "[31.0]", "Tutorial step 31.0 reached.\nTutorial COMPLETED!\n",
     {{"/playerInfo/completed_tutorial", "1"}, {"/privateState/dragonNestActive", "1"}}},
    {"tutorial_completion_adds_missing_flags",
     "complete_tutorial", "[40]", "Tutorial step 40 reached.\nTutorial COMPLETED!\n",
     {{"/playerInfo/completed_tutorial", "1"}, {"/privateState/dragonNestActive", "1"}},
     {{"/playerInfo", R"({"pid":"p1","map_names":["Home","Isle"],"cash":100})"}}},
    {"complete_mission_records_it_even_twice",
     "complete_mission", R"(["1", 0])", "Complete mission 1 : First Steps\n",
     {{"/privateState/completedMissions", R"([1,"1"])"}},
     {{"/privateState/completedMissions", "[1]"}}},
    {"complete_mission_skipped_charges_nothing",
     "complete_mission", "[7, true]", "Complete mission 7 : None\n",
     {{"/privateState/completedMissions", "[7]"}}},
    {"complete_mission_skipped_lifts_negative_cash",
     "complete_mission", R"([2, "x"])", "Complete mission 2 : Unpaid\n",
     {{"/privateState/completedMissions", "[2]"}, {"/playerInfo/cash", "0"}},
     {{"/playerInfo/cash", "-3.5"}}},
    {"reward_mission_pays_coins",
     "reward_mission", "[1, 1]", "Reward mission 1 : First Steps\n",
     {{"/maps/1/coins", "105"}, {"/privateState/rewardedMissions", "[1]"}}},
    {"level_up_raises_xp_to_the_minimum",
     "rt_level_up", "[3]", "Level Up!: 3\n",
     {{"/maps/0/level", "3"}, {"/maps/0/xp", "250"}}},
    {"level_up_never_lowers_xp",
     "rt_level_up", "[1.0]", "Level Up!: 1.0\n",
     {{"/maps/0/level", "1.0"}}},
    {"level_up_0_uses_the_first_level",
     "rt_level_up", "[0]", "Level Up!: 0\n",
     {{"/maps/0/level", "0"}, {"/maps/0/xp", "0"}},
     {{"/maps/0/xp", "-5"}}},
    {"publish_score_sets_level_from_the_table",
     "rt_publish_score", "[120]", "xp set to 120\n",
     {{"/maps/0/xp", "120"}, {"/maps/0/level", "2"}}},
    {"publish_score_at_the_top_gives_the_top_level",
     "rt_publish_score", "[250]", "xp set to 250\n",
     {{"/maps/0/xp", "250"}, {"/maps/0/level", "3"}}},
    {"win_bonus_pays_everything",
     "win_bonus", "[50, 1, 3, 9, -150]",
     "Claiming Win Bonus\nAdded -150 Cash to players balance\nAdded 50 Gold to players balance\n"
     "Added Hero ID=3\n",
     {{"/playerInfo/cash", "-50"}, {"/maps/1/coins", "55"}, {"/privateState/gifts/3", "2"},
      {"/privateState/bonusNextId", "10"}, {"/privateState/timestampLastBonus", "NOW"}}},
    {"win_bonus_of_nothing_still_stamps",
     "win_bonus", "[0, 0, 0.0, 2.5, 0]", "Claiming Win Bonus\n",
     {{"/privateState/bonusNextId", "3.5"}, {"/privateState/timestampLastBonus", "NOW"}}},
    {"start_quest_changes_nothing",
     "start_quest", R"(["100000006", 0])", "Start quest 100000006\n", {}},
    {"end_quest_pays_and_unlocks",
     "end_quest",
     R"(["{\"map\":1,\"resources\":{\"g\":\"40\",\"x\":7.9},\"units\":[],\"win\":1,\"duration\":3,\"voluntary_end\":0,\"quest_id\":4,\"difficulty\":1}"])",
     "Ended quest 4.\n",
     {{"/maps/1/coins", "45"}, {"/maps/1/xp", "7"}, {"/privateState/unlockedQuestIndex", "5"}}},
    {"end_quest_never_lowers_the_index",
     "end_quest",
     R"(["{\"map\":0,\"resources\":{\"g\":0,\"x\":0},\"units\":0,\"win\":0,\"duration\":0,\"voluntary_end\":0,\"quest_id\":\"4\",\"item_rewards\":[],\"activators_left\":0,\"difficulty\":0}"])",
     "Ended quest 4.\n",
     {{"/privateState/unlockedQuestIndex", "7"}},
     {{"/privateState/unlockedQuestIndex", "7"}}},
    {"set_strategy_stores_as_sent",
     "set_strategy", "[9]", "Set defense strategy type to Mid Defensive\n",
     {{"/privateState/strategy", "9"}}},
    {"set_strategy_text_is_unknown",
     "set_strategy", R"(["9"])", "Set defense strategy type to Unknown Strategy\n",
     {{"/privateState/strategy", "\"9\""}}},
    {"add_animal_uses_the_last_item_of_the_subcategory",
     "admin_add_animal", R"([74, "3"])", "Added 3 Sheep\n",
     {{"/privateState/arrayAnimals/74", "3"}}},
    {"add_animal_adds_to_an_existing_count",
     "admin_add_animal", R"(["74", -1])", "Added -1 Sheep\n",
     {{"/privateState/arrayAnimals/74", "2"}},
     {{"/privateState/arrayAnimals", R"({"74":3})"}}},
    {"graveyard_potions_charge_truncated_cash",
     "graveyard_buy_potions", "[]", "Graveyard buy potion\n",
     {{"/playerInfo/cash", "3"}, {"/privateState/potion", "4"}},
     {{"/playerInfo/cash", "10.9"}}},
    {"add_collectable_prints_nothing", "add_collectable", "[1, 2]", "", {}},
};

// Unlike the win bonus, these charges stop at zero: 30 cash pays for a dragon nest and ends at 0,
// and a step priced 7 takes 5 to 0. The fraction is cut after the subtraction: 100 less 2.5 is
// 97.5, stored as 97, where cutting the price first would leave 98. A time of -1 means no step is
// being timed. Buying a step resets the time but leaves the step number alone, whereas next_dragon
// also sets the step to 0 and counts the dragon up.
const RuleCase nest_cases[] = {
    {"activate_dragon_with_cash_floors_at_zero",
     "activate_dragon", R"(["c"])", "Dragon nest activated.\n",
     {{"/playerInfo/cash", "0"}, {"/privateState/dragonNestActive", "1"}},
     {{"/playerInfo/cash", "30"}}},
    {"activate_dragon_with_gold_charges_the_first_map",
     "activate_dragon", R"(["g"])", "Dragon nest activated.\n",
     {{"/maps/0/coins", "150000"}, {"/privateState/dragonNestActive", "1"}},
     {{"/maps/0/coins", "250000"}}},
    {"activate_monster_other_currency_charges_nothing_keeps_step",
     "activate_monster", R"(["x"])", "Monster nest activated.\n",
     {{"/privateState/monsterNestActive", "1"}}},
    {"desactivate_monster_resets_everything",
     "desactivate_monster", "[]", "Monster nest deactivated.\n",
     {{"/privateState/stepMonsterNumber", "0"}, {"/privateState/monsterNestActive", "0"},
      {"/privateState/timeStampTakeCareMonster", "-1"}},
     {{"/privateState/monsterNestActive", "1"}, {"/privateState/timeStampTakeCareMonster", "77"}}},
    {"desactivate_dragon_creates_missing_members",
     "desactivate_dragon", "[]", "Dragon nest deactivated.\n",
     {{"/privateState/dragonNestActive", "0"}, {"/privateState/stepNumber", "0"},
      {"/privateState/dragonNumber", "0"}, {"/privateState/timeStampTakeCare", "-1"}},
     {{"/privateState", "{}"}}},
    {"next_step_on_an_inactive_nest_still_counts",
     "next_step", "[null]", "Dragon step increased.\n",
     {{"/privateState/stepNumber", "1"}, {"/privateState/timeStampTakeCare", "NOW"}}},
    {"next_monster_step_takes_no_argument",
     "next_monster_step", "[]", "Monster Step increased.\n",
     {{"/privateState/stepMonsterNumber", "4"}, {"/privateState/timeStampTakeCareMonster", "NOW"}}},
    {"next_dragon_resets_the_step",
     "next_dragon", "[]", "Dragon step reset and dragonNumber increased.\n",
     {{"/privateState/stepNumber", "0"}, {"/privateState/dragonNumber", "2"},
      {"/privateState/timeStampTakeCare", "-1"}},
     {{"/privateState/stepNumber", "3"}, {"/privateState/dragonNumber", "1"},
      {"/privateState/timeStampTakeCare", "12345"}}},
    {"next_monster_counts_up",
     "next_monster", "[]", "Monster Step reset and Monster Number increased.\n",
     {{"/privateState/stepMonsterNumber", "0"}, {"/privateState/monsterNumber", "1"}}},
    {"buy_step_cash_keeps_the_step",
     "buy_step_cash", "[7]", "Buy dragon step with cash.\n",
     {{"/playerInfo/cash", "0"}, {"/privateState/timeStampTakeCare", "-1"}},
     {{"/playerInfo/cash", "5"}, {"/privateState/timeStampTakeCare", "99"}}},
    {"buy_monster_step_cash_truncates",
     "buy_monster_step_cash", "[2.5]", "Buy monster step with cash.\n",
     {{"/playerInfo/cash", "97"}}},
    {"rider_select_text_2",
     "rider_select", R"(["2"])", "Rider 2 Selected.\n",
     {{"/privateState/riderNumber", "2"}},
     {{"/privateState/riderStepNumber", "4"}}},
    {"rider_select_4_resets",
     "rider_select", "[4]", "Rider reset.\n",
     {{"/privateState/riderStepNumber", "0"}, {"/privateState/riderTimeStamp", "-1"},
      {"/privateState/riderNumber", "0"}},
     {{"/privateState/riderNumber", "3"}, {"/privateState/riderStepNumber", "4"},
      {"/privateState/riderTimeStamp", "5"}}},
    {"rider_next_step_stamps_the_time",
     "rider_next_step", "[]", "Rider step increased.\n",
     {{"/privateState/riderStepNumber", "1"}, {"/privateState/riderTimeStamp", "NOW"}}},
    {"rider_buy_step_cash_clears_the_time",
     "rider_buy_step_cash", "[100]", "Buy rider step with cash.\n",
     {{"/playerInfo/cash", "0"}, {"/privateState/riderTimeStamp", "-1"}},
     {{"/privateState/riderTimeStamp", "5"}}},
};

// The row's name becomes the test's name, so GoogleTest needs it unique within its table and made
// of letters, digits and underscores only. A failing row can then be run alone by a filter on its
// name.
INSTANTIATE_TEST_SUITE_P(Progress, ProgressOrNestRule, ::testing::ValuesIn(progress_cases),
                         [](const auto& row) { return row.param.name; });
// The separate prefix keeps the two tables' test names apart, so a nest row may share its name
// with a progress row.
INSTANTIATE_TEST_SUITE_P(Nests, ProgressOrNestRule, ::testing::ValuesIn(nest_cases),
                         [](const auto& row) { return row.param.name; });

// The ids are parsed as JSON first, so the kind of value counts as well as its amount: 9.0 is a
// double yet matches 9, while "10" in quotes is a text and matches nothing. Null and numbers
// outside the known ones must also give a name instead of failing.
TEST(StrategyTypes, NamesCompareByNumericValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"8", "Defensive"},       {"9.0", "Mid Defensive"}, {"7", "Mid Aggressive"},
      {"10", "Aggressive"},     {"\"10\"", "Unknown Strategy"}, {"11", "Unknown Strategy"},
      {"null", "Unknown Strategy"},
  };
  for (const auto& [id, name] : cases) {
    // The id is printed on failure because three cases expect the same "Unknown Strategy", and the
    // name alone would not tell them apart.
    EXPECT_EQ(get_strategy_type(boost::json::parse(id)), name) << id;
  }
}

}  // namespace
}  // namespace tarnholm::command_engine
