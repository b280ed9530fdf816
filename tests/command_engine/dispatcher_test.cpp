/*
 * Sends each handled command name through the dispatcher with an empty argument list and looks
 * only at whether the output reports it as unhandled. Many rules cannot run without arguments, so
 * failing is allowed here; what matters is that the name was recognised. One more call with an
 * unknown name shows that the marker text does appear when no rule matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine_fixture.hpp"

namespace tarnholm::command_engine {
namespace {

using testing_support::EngineTest;

// The wire names the client sends for the commands the server handles: each must reach its
// rule, whether or not that rule can run on an empty argument list.
TEST_F(EngineTest, EveryHandledWireNameReachesARule) {
  for (std::string_view wire : {"game_status",
                                "buy",
                                "complete_tutorial",
                                "move",
                                "collect_new",
                                "sell",
                                "kill",
                                "complete_mission",
                                "reward_mission",
                                "push_unit",
                                "pop_unit",
                                "rt_level_up",
                                "rt_publish_score",
                                "expand",
                                "name_map",
                                "exchange_cash_new",
                                "store_item",
                                "place_gift",
                                "sell_gift",
                                "activate_dragon",
                                "desactivate_dragon",
                                "next_step",
                                "next_dragon",
                                "buy_step_cash",
                                "rider_buy_step_cash",
                                "rider_next_step",
                                "rider_select",
                                "orient",
                                "buy_monster_step_cash",
                                "activate_monster",
                                "desactivate_monster",
                                "next_monster_step",
                                "next_monster",
                                "win_bonus",
                                "admin_add_animal",
                                "graveyard_buy_potions",
                                "resurrect_hero",
                                "buy_super_offer_pack",
                                "set_strategy",
                                "start_quest",
                                "end_quest",
                                "add_collectable"}) {
    // Passing the flag makes the helper catch what a rule throws, so the loop goes on to the next
    // name. Its value is left unchecked on purpose.
    bool failed = false;
    // The save is not reset between names, so changes made by one rule stay for the next.
    const std::string printed = run(wire, "[]", &failed);
    EXPECT_EQ(printed.find("Unhandled command"), std::string::npos) << wire << ": " << printed;
  }
  bool failed = false;
  // "exchange_cash" is the beginning of a handled name, so matching by prefix would wrongly accept
  // it. With start position 0, rfind can only match at the front of the text.
  EXPECT_EQ(run("exchange_cash", "[]", &failed).rfind("Unhandled command", 0), 0u);
}

}  // namespace
}  // namespace tarnholm::command_engine
