// Rules of the two nests and the rider. Both nests follow one set of rules on their own members
// and messages, so each nest is a table row and the rules are written once.
#include <string_view>

#include "command_engine/rules.hpp"
#include "common/clock.hpp"
#include "common/console.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::command_engine {

using json::member;
using village_store::Balance;
using village_store::cash;
using village_store::charge_truncated;
using village_store::Field;
using village_store::field;
using village_store::map_at;
using village_store::map_balance;
using village_store::private_state;
using village_store::set_field;

namespace {

using boost::json::value;

// The fields are keys in the private state: the active flag, the step count, the creature count
// and the time of the last step. The texts are console messages. Rows are filled by position, so a
// new member must be added at the same place in both.
struct Nest {
  Field active, step, number, step_time;
  std::string_view activated, deactivated, stepped, next_creature, bought_step;
};

constexpr Nest dragon_nest{
    Field::dragonNestActive,     Field::stepNumber,
    Field::dragonNumber,         Field::timeStampTakeCare,
    "Dragon nest activated.",    "Dragon nest deactivated.",
    "Dragon step increased.",    "Dragon step reset and dragonNumber increased.",
    "Buy dragon step with cash."};

constexpr Nest monster_nest{
    Field::monsterNestActive,     Field::stepMonsterNumber,
    Field::monsterNumber,         Field::timeStampTakeCareMonster,
    "Monster nest activated.",    "Monster nest deactivated.",
    "Monster Step increased.",    "Monster Step reset and Monster Number increased.",
    "Buy monster step with cash."};

// An activation costs this much cash, or this many coins of the first map.
constexpr std::int64_t activation_cash = 50;
constexpr std::int64_t activation_coins = 100000;
// Stored in a step time to say that no step time is recorded; step and rider_next_step replace it
// with the current time.
constexpr std::int64_t no_time = -1;

// `counter` refers into the state, so assigning the sum changes the save: 2 becomes 3.
void increase_by_one(boost::json::object& state, Field key) {
  auto& counter = field(state, key);
  counter = json::add_numbers(counter, value(1));
}

// The charge comes before the flag, so a failed charge leaves the nest's fields untouched. Step
// and creature counts are not reset here; deactivate does that.
void activate(const Nest& nest, value& save, const Arguments& args) {
  const value& currency = args.at(0);
  console::print_line(nest.activated);
  if (json::json_equal(currency, value("c"))) {
    charge_truncated(cash(save), value(activation_cash));
  } else if (json::json_equal(currency, value("g"))) {
    charge_truncated(map_balance(map_at(save, 0), Balance::coins), value(activation_coins));
  }
  auto& state = private_state(save);
  set_field(state, nest.active, 1);
  set_field(state, nest.step_time, no_time);
}

// Clears all four fields, so a later activation starts from step 0 and creature 0.
void deactivate(const Nest& nest, value& save) {
  console::print_line(nest.deactivated);
  auto& state = private_state(save);
  set_field(state, nest.active, 0);
  set_field(state, nest.step, 0);
  set_field(state, nest.number, 0);
  set_field(state, nest.step_time, no_time);
}

// The count and its time change together: the stored time is that of the newest step.
void step(const Nest& nest, value& save) {
  console::print_line(nest.stepped);
  auto& state = private_state(save);
  increase_by_one(state, nest.step);
  set_field(state, nest.step_time, timestamp_now());
}

// At step 4 of creature 1 this gives step 0 of creature 2, with no step time. The nest's active
// flag is left as it is.
void next_creature(const Nest& nest, value& save) {
  console::print_line(nest.next_creature);
  auto& state = private_state(save);
  set_field(state, nest.step, 0);
  increase_by_one(state, nest.number);
  set_field(state, nest.step_time, no_time);
}

// Takes a message and a field instead of a Nest because the rider, which has no row, shares it.
// Paying only clears the step time; the step count stays, and it is next_step and its counterparts
// that raise it.
void buy_step(std::string_view message, Field step_time, value& save, const Arguments& args) {
  const value& price = args.at(0);
  console::print_line(message);
  charge_truncated(cash(save), price);
  set_field(private_state(save), step_time, no_time);
}

}  // namespace

namespace rules {

void activate_dragon(value& save, const Arguments& args) { activate(dragon_nest, save, args); }
void desactivate_dragon(value& save, const Arguments&) { deactivate(dragon_nest, save); }
void next_step(value& save, const Arguments& args) {
  args.at(0);  // sent by the client, not used
  step(dragon_nest, save);
}
void next_dragon(value& save, const Arguments&) { next_creature(dragon_nest, save); }
void buy_step_cash(value& save, const Arguments& args) {
  buy_step(dragon_nest.bought_step, dragon_nest.step_time, save, args);
}

void activate_monster(value& save, const Arguments& args) { activate(monster_nest, save, args); }
void desactivate_monster(value& save, const Arguments&) { deactivate(monster_nest, save); }
// Needs no argument, whereas next_step reads one that it does not use.
void next_monster_step(value& save, const Arguments&) { step(monster_nest, save); }
void next_monster(value& save, const Arguments&) { next_creature(monster_nest, save); }
void buy_monster_step_cash(value& save, const Arguments& args) {
  buy_step(monster_nest.bought_step, monster_nest.step_time, save, args);
}

void rider_select(value& save, const Arguments& args) {
  const std::int64_t number = args.integer_at(0);
  auto& state = private_state(save);
  // Choosing 1, 2 or 3 changes only the rider number and keeps the step and its time. Any other
  // number, such as 0 or 7, resets all three fields to 0, 0 and -1.
  if (number >= 1 && number <= 3) {
    set_field(state, Field::riderNumber, number);
    console::print_line("Rider " + std::to_string(number) + " Selected.");
    return;
  }
  set_field(state, Field::riderNumber, 0);
  set_field(state, Field::riderStepNumber, 0);
  set_field(state, Field::riderTimeStamp, no_time);
  console::print_line("Rider reset.");
}

// The same pairing of count and time as in step, written out on the rider's own fields.
void rider_next_step(value& save, const Arguments&) {
  console::print_line("Rider step increased.");
  auto& state = private_state(save);
  increase_by_one(state, Field::riderStepNumber);
  set_field(state, Field::riderTimeStamp, timestamp_now());
}

void rider_buy_step_cash(value& save, const Arguments& args) {
  // Clears the rider's step time after the charge and leaves riderStepNumber alone.
  buy_step("Buy rider step with cash.", Field::riderTimeStamp, save, args);
}

}  // namespace rules
}  // namespace tarnholm::command_engine
