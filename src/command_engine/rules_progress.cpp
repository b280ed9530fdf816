// Rules that record the player's progress and pay out rewards: tutorial, missions, levels,
// battle bonuses, quests, strategy, animals, potions.
#include <array>
#include <string>
#include <string_view>

#include "command_engine/gift_counts.hpp"
#include "command_engine/names_in_messages.hpp"
#include "command_engine/rules.hpp"
#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::command_engine {

using json::array_member;
using json::member;
using json::object_member;
using village_store::array_field;
using village_store::Balance;
using village_store::cash;
using village_store::charge;
using village_store::Field;
using village_store::field;
using village_store::gifts;
using village_store::map_at;
using village_store::map_balance;
using village_store::object_field;
using village_store::player_info;
using village_store::private_state;
using village_store::raise;
using village_store::set_field;

namespace {

using boost::json::value;
using json::plain_text;

// One shared constant that serves as the comparand, the lower bound for levels and quest numbers,
// and the empty charge in these rules.
const value zero = 0;

bool is_zero(const value& number) { return json::compare_numbers(number, zero) == 0; }

// The first map stands for the player's level and experience, whatever map is shown.
constexpr std::int64_t home_map = 0;

}  // namespace

// Looks the type up by JSON equality in a short table, so 7 gives "Mid Aggressive". A value
// outside the table is no error: it gets the fallback name, which set_strategy only prints.
std::string get_strategy_type(const value& strategy_type) {
  static constexpr std::array<std::pair<std::int64_t, std::string_view>, 4> names{
      {{8, "Defensive"}, {9, "Mid Defensive"}, {7, "Mid Aggressive"}, {10, "Aggressive"}}};
  for (const auto& [type, name] : names) {
    if (json::json_equal(strategy_type, value(type))) return std::string(name);
  }
  return "Unknown Strategy";
}

namespace rules {

// Steps below 31 only leave a line on the console. From 31 on both flags are set to 1, so a
// repeated or later step writes the same values again.
void complete_tutorial(value& save, const Arguments& args) {
  const value& tutorial_step = args.at(0);
  console::print_line("Tutorial step " + plain_text(tutorial_step) + " reached.");
  if (json::compare_numbers(tutorial_step, value(31)) < 0) return;
  console::print_line("Tutorial COMPLETED!");
  set_field(player_info(save), Field::completed_tutorial, 1);
  set_field(private_state(save), Field::dragonNestActive, 1);
}

// Appends the id without looking for an earlier entry, so a command that comes twice lists the
// mission twice.
void complete_mission(value& save, const Arguments& args) {
  const value& mission_id = args.at(0);
  const bool skipped_with_cash = args.flag_at(1);
  console::print_line("Complete mission " + plain_text(mission_id) + " : " +
                      mission_title(mission_id));
  if (skipped_with_cash) {
    // Skipping charges nothing; it only lifts a negative balance to 0.
    charge(cash(save), zero);
  }
  array_field(private_state(save), Field::completedMissions).push_back(mission_id);
}

// The amount comes from the game configuration, not from the request, which names only the town
// and the mission.
void reward_mission(value& save, const Arguments& args) {
  const value& town_id = args.at(0);
  const value& mission_id = args.at(1);
  console::print_line("Reward mission " + plain_text(mission_id) + " : " +
                      mission_title(mission_id));
  const auto* reward = game_config::get_attribute_from_mission_id(mission_id, "reward");
  // Thrown before the save is touched, so a mission without a reward changes neither the balance
  // nor the list.
  if (!reward) throw RequestFailure("the mission " + plain_text(mission_id) + " has no reward");
  const std::int64_t coins = json::read_as_integer(*reward);
  raise(map_balance(map_at(save, town_id), Balance::coins), value(coins));
  array_field(private_state(save), Field::rewardedMissions).push_back(mission_id);
}

// The level is taken as given and the experience is lifted to fit it, the reverse of
// rt_publish_score.
void rt_level_up(value& save, const Arguments& args) {
  const value& new_level = args.at(0);
  console::print_line("Level Up!: " + plain_text(new_level));
  auto& map = map_at(save, home_map);
  village_store::set_level(map, new_level);
  const value previous = json::subtract_numbers(new_level, value(1));
  // The threshold is looked up one level lower: new level 5 asks for the experience of 4. Level 0
  // would ask for -1, which the larger-of-two with zero turns into 0.
  const value minimum =
      json::read_as_integer(game_config::get_xp_from_level(json::larger_number(zero, previous)));
  // A reference into the save, so the assignment below stores the result. Experience already above
  // the minimum stays: with a minimum of 500, 720 remains 720 and 300 becomes 500.
  auto& xp = village_store::xp(map);
  xp = value(json::larger_number(minimum, xp));
}

// Experience leads here and the level is derived from it. Unlike rt_level_up, this overwrites the
// old experience even with a smaller number.
void rt_publish_score(value& save, const Arguments& args) {
  const value& new_xp = args.at(0);
  console::print_line("xp set to " + plain_text(new_xp));
  auto& map = map_at(save, home_map);
  village_store::set_xp(map, new_xp);
  village_store::set_level(map, game_config::get_level_from_xp(new_xp));
}

// Each of the three rewards is paid only if its argument is not zero, but the claim itself is
// recorded in either case.
void win_bonus(value& save, const Arguments& args) {
  const value& coins = args.at(0);
  const value& town_id = args.at(1);
  const value& hero = args.at(2);
  const value& claim_id = args.at(3);
  const value& cash = args.at(4);
  console::print_line("Claiming Win Bonus");
  auto& map = map_at(save, town_id);
  if (!is_zero(cash)) {
    // The qualified name is needed: the local `cash` is the amount from the request and hides the
    // function that finds the balance.
    raise(village_store::cash(save), cash);
    console::print_line("Added " + plain_text(cash) + " Cash to players balance");
  }
  if (!is_zero(coins)) {
    raise(map_balance(map, Balance::coins), coins);
    console::print_line("Added " + plain_text(coins) + " Gold to players balance");
  }
  if (!is_zero(hero)) {
    // `hero` is the id of the gift to count up, not a quantity; 0 stands for no hero.
    gift_increment(gifts(save), hero);
    console::print_line("Added Hero ID=" + plain_text(hero));
  }
  auto& state = private_state(save);
  // Claim 3 stores 4 as the next id. It follows the id in the request, not the one stored before.
  set_field(state, Field::bonusNextId, json::add_numbers(claim_id, value(1)));
  set_field(state, Field::timestampLastBonus, timestamp_now());
}

// Only prints; the save parameter is unnamed because starting a quest changes nothing in it.
void start_quest(value&, const Arguments& args) {
  const value& quest_id = args.at(0);
  args.at(1);  // town_id
  console::print_line("Start quest " + plain_text(quest_id));
}

// The single argument is a text that itself holds JSON, so it is parsed here before the map, gold,
// experience and quest number can be taken from it.
void end_quest(value& save, const Arguments& args) {
  const value& text = args.at(0);
  // get_string below does not check the kind itself, so this test must come first.
  if (!text.is_string()) throw RequestFailure("the quest result is not a text");
  // Must stay alive to the end of the function: `result`, `resources`, `map_index` and
  // `experience` all point into it.
  const value result_value = json::parse_json(text.get_string(), {}, json::NumberRange::storable);
  const auto* result = result_value.if_object();
  if (!result) throw RequestFailure("the quest result is not a JSON object");
  const value& map_index = member(*result, "map");
  const auto& resources = object_member(*result, "resources");
  const std::int64_t gold = json::read_as_integer(member(resources, "g"));
  const value& experience = member(resources, "x");
  // The values are discarded and never reach the save, so these calls can matter only by failing.
  for (const char* unused : {"units", "win", "duration", "voluntary_end"}) member(*result, unused);
  const std::int64_t quest_id = json::read_as_integer(member(*result, "quest_id"));
  member(*result, "difficulty");
  auto& map = map_at(save, map_index);

  raise(map_balance(map, Balance::coins), value(gold));
  raise(village_store::xp(map), value(json::read_as_integer(experience)));
  auto& unlocked = field(private_state(save), Field::unlockedQuestIndex);
  const value next = json::add_numbers(value(quest_id), value(1));
  // The index never moves back: with 7 stored, ending quest 4 offers 5 and leaves 7, while ending
  // quest 9 stores 10. Zero is the floor for negative numbers.
  unlocked = value(json::larger_number(json::larger_number(next, unlocked), zero));
  console::print_line("Ended quest " + std::to_string(quest_id) + ".");
}

// The value is stored as it came, even when its name is unknown.
void set_strategy(value& save, const Arguments& args) {
  const value& strategy_type = args.at(0);
  const std::string type_name = get_strategy_type(strategy_type);
  set_field(private_state(save), Field::strategy, strategy_type);
  console::print_line("Set defense strategy type to " + type_name);
}

// Counts are kept per functional subcategory, with the subcategory's text as the key. The item
// lookup supplies the printed name and keeps keys without an item out of the save.
void admin_add_animal(value& save, const Arguments& args) {
  const std::string subcat_func = args.text_at(0);
  const std::int64_t to_be_added = args.integer_at(1);
  const auto* item = game_config::get_item_from_subcat_functional(value(subcat_func));
  if (!item || !item->is_object()) {
    throw RequestFailure("no item of the functional subcategory " + subcat_func);
  }
  console::print_line("Added " + std::to_string(to_be_added) + " " +
                      name_of_item(item->get_object()));
  auto& animals = object_field(private_state(save), Field::arrayAnimals);
  // if_contains gives null for a missing key. With 3 stored, adding 2 makes 5; without an entry
  // the count starts at 2.
  if (auto* count = animals.if_contains(subcat_func)) {
    *count = json::add_numbers(value(to_be_added), *count);
  } else {
    animals[subcat_func] = to_be_added;
  }
}

// Takes nothing from the request: amount and price both come from the configuration, and they are
// looked up before the balance is charged.
void graveyard_buy_potions(value& save, const Arguments&) {
  console::print_line("Graveyard buy potion");
  const auto& globals = object_member(game_config::get_game_config(), "globals");
  const auto& potions = object_member(globals, "GRAVEYARD_POTIONS");
  const value& amount = member(potions, "amount");
  const value& price = member(object_member(potions, "price"), "c");
  village_store::charge_truncated(cash(save), price);
  raise(field(private_state(save), Field::potion), amount);
}

// Reads its two arguments and leaves the save as it is.
void add_collectable(value&, const Arguments& args) {
  args.at(0);  // collection_id
  args.at(1);  // collectible_id
}

}  // namespace rules
}  // namespace tarnholm::command_engine
