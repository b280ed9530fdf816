// The command rules, one function per handled wire name, grouped by family in rules_*.cpp.
// Each changes the save in place; the dispatcher (command.cpp) maps wire names to them.
// Callers hold the store lock. Failures throw; the batch then puts the save back.
#pragma once
#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "command_engine/arguments.hpp"

namespace tarnholm::command_engine {

using Rule = void (*)(boost::json::value& save, const Arguments& args);

namespace rules {

void game_status(boost::json::value& save, const Arguments& args);

// Map items.
void buy(boost::json::value& save, const Arguments& args);
void move(boost::json::value& save, const Arguments& args);
void collect_new(boost::json::value& save, const Arguments& args);
void sell(boost::json::value& save, const Arguments& args);
void kill(boost::json::value& save, const Arguments& args);
void orient(boost::json::value& save, const Arguments& args);
void push_unit(boost::json::value& save, const Arguments& args);
void pop_unit(boost::json::value& save, const Arguments& args);
void resurrect_hero(boost::json::value& save, const Arguments& args);
void store_item(boost::json::value& save, const Arguments& args);
void place_gift(boost::json::value& save, const Arguments& args);
void sell_gift(boost::json::value& save, const Arguments& args);
void buy_super_offer_pack(boost::json::value& save, const Arguments& args);
void expand(boost::json::value& save, const Arguments& args);
void name_map(boost::json::value& save, const Arguments& args);
void exchange_cash_new(boost::json::value& save, const Arguments& args);

// Progress and rewards.
void complete_tutorial(boost::json::value& save, const Arguments& args);
void complete_mission(boost::json::value& save, const Arguments& args);
void reward_mission(boost::json::value& save, const Arguments& args);
void rt_level_up(boost::json::value& save, const Arguments& args);
void rt_publish_score(boost::json::value& save, const Arguments& args);
void win_bonus(boost::json::value& save, const Arguments& args);
void start_quest(boost::json::value& save, const Arguments& args);
void end_quest(boost::json::value& save, const Arguments& args);
void set_strategy(boost::json::value& save, const Arguments& args);
void admin_add_animal(boost::json::value& save, const Arguments& args);
void graveyard_buy_potions(boost::json::value& save, const Arguments& args);
void add_collectable(boost::json::value& save, const Arguments& args);

// Nests and the rider.
void activate_dragon(boost::json::value& save, const Arguments& args);
void desactivate_dragon(boost::json::value& save, const Arguments& args);
void next_step(boost::json::value& save, const Arguments& args);
void next_dragon(boost::json::value& save, const Arguments& args);
void buy_step_cash(boost::json::value& save, const Arguments& args);
void activate_monster(boost::json::value& save, const Arguments& args);
void desactivate_monster(boost::json::value& save, const Arguments& args);
void next_monster_step(boost::json::value& save, const Arguments& args);
void next_monster(boost::json::value& save, const Arguments& args);
void buy_monster_step_cash(boost::json::value& save, const Arguments& args);
void rider_select(boost::json::value& save, const Arguments& args);
void rider_next_step(boost::json::value& save, const Arguments& args);
void rider_buy_step_cash(boost::json::value& save, const Arguments& args);

}  // namespace rules

// Display name of a defence strategy type; "Unknown Strategy" for anything else.
std::string get_strategy_type(const boost::json::value& strategy_type);

}  // namespace tarnholm::command_engine
