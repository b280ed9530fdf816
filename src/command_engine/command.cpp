/*
 * Runs a batch of commands against one save in memory and then writes that save. command() checks
 * the batch's outer members, opens the entry index scope and keeps a rollback copy; run_commands
 * passes the elements in order to do_command, which finds the rule by wire name and calls it. The
 * commands work on the same save, so a later one sees what earlier ones changed. A failure while
 * running or writing restores the copy and propagates, whereas an unknown wire name is only logged
 * and the batch goes on.
 */
#include "command_engine/command.hpp"
#include "common/text.hpp"

#include <array>
#include <string>
#include <utility>

#include "command_engine/arguments.hpp"
#include "command_engine/entry_index.hpp"
#include "command_engine/rules.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "constants/constants.hpp"
#include "json/values.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::command_engine {
namespace {

struct Command {
  // A view that owns no text, so the constant it is built from must outlive the table.
  std::string_view wire_name;
  Rule rule;
};

// Every handled command, in the order the dispatcher compares wire names. Any other wire name
// is logged and skipped.
constexpr std::array<Command, 42> command_table{{
    {Constant::CMD_GAME_STATUS, rules::game_status},
    {Constant::CMD_BUY, rules::buy},
    {Constant::CMD_COMPLETE_TUTORIAL, rules::complete_tutorial},
    {Constant::CMD_MOVE, rules::move},
    {Constant::CMD_COLLECT, rules::collect_new},
    {Constant::CMD_SELL, rules::sell},
    {Constant::CMD_KILL, rules::kill},
    {Constant::CMD_COMPLETE_MISSION, rules::complete_mission},
    {Constant::CMD_REWARD_MISSION, rules::reward_mission},
    {Constant::CMD_PUSH_UNIT, rules::push_unit},
    {Constant::CMD_POP_UNIT, rules::pop_unit},
    {Constant::CMD_RT_LEVEL_UP, rules::rt_level_up},
    {Constant::CMD_RT_PUBLISH_SCORE, rules::rt_publish_score},
    {Constant::CMD_EXPAND, rules::expand},
    {Constant::CMD_NAME_MAP, rules::name_map},
    {Constant::CMD_EXCHANGE_CASH, rules::exchange_cash_new},
    {Constant::CMD_STORE_ITEM, rules::store_item},
    {Constant::CMD_PLACE_GIFT, rules::place_gift},
    {Constant::CMD_SELL_GIFT, rules::sell_gift},
    {Constant::CMD_ACTIVATE_DRAGON, rules::activate_dragon},
    {Constant::CMD_DESACTIVATE_DRAGON, rules::desactivate_dragon},
    {Constant::CMD_NEXT_DRAGON_STEP, rules::next_step},
    {Constant::CMD_NEXT_DRAGON, rules::next_dragon},
    {Constant::CMD_DRAGON_BUY_STEP_CASH, rules::buy_step_cash},
    {Constant::CMD_RIDER_BUY_STEP_CASH, rules::rider_buy_step_cash},
    {Constant::CMD_NEXT_RIDER_STEP, rules::rider_next_step},
    {Constant::CMD_SELECT_RIDER, rules::rider_select},
    {Constant::CMD_ORIENT, rules::orient},
    {Constant::CMD_MONSTER_BUY_STEP_CASH, rules::buy_monster_step_cash},
    {Constant::CMD_ACTIVATE_MONSTER, rules::activate_monster},
    {Constant::CMD_DESACTIVATE_MONSTER, rules::desactivate_monster},
    {Constant::CMD_NEXT_MONSTER_STEP, rules::next_monster_step},
    {Constant::CMD_NEXT_MONSTER, rules::next_monster},
    {Constant::CMD_WIN_BONUS, rules::win_bonus},
    {Constant::CMD_ADMIN_ADD_ANIMAL, rules::admin_add_animal},
    {Constant::CMD_GRAVEYARD_BUY_POTIONS, rules::graveyard_buy_potions},
    {Constant::CMD_RESURRECT_HERO, rules::resurrect_hero},
    {Constant::CMD_BUY_SUPER_OFFER_PACK, rules::buy_super_offer_pack},
    {Constant::CMD_SET_STRATEGY, rules::set_strategy},
    {Constant::CMD_START_QUEST, rules::start_quest},
    {Constant::CMD_END_QUEST, rules::end_quest},
    {Constant::CMD_ADD_COLLECTABLE, rules::add_collectable},
}};

// The first row with an equal name wins, so a second row for the same name would never be reached.
// Null means that the command is not handled.
Rule rule_for(std::string_view cmd) {
  for (const auto& row : command_table) {
    if (row.wire_name == cmd) return row.rule;
  }
  return nullptr;
}

const boost::json::value& batch_member(const boost::json::object& batch, std::string_view key) {
  const auto* found = batch.if_contains(key);
  if (!found) throw RequestFailure("the command batch has no '" + std::string(key) + "'");
  return *found;
}

const boost::json::value& command_member(const boost::json::object& command, std::string_view key) {
  const auto* found = command.if_contains(key);
  if (!found) throw RequestFailure("a command has no '" + std::string(key) + "'");
  return *found;
}

void run_commands(village_store::VillageStore& store, const village_store::StoreLock& lock,
                  std::string_view userid, const boost::json::array& commands)
    TARNHOLM_REQUIRES(store.mutex()) {
  // Elements are checked only when their turn comes: a malformed third command throws after the
  // first two have changed the save, and command() relies on its rollback copy to undo them.
  for (const auto& element : commands) {
    const auto* command = element.if_object();
    if (!command) throw RequestFailure("a command is not a JSON object");
    const auto& cmd = command_member(*command, "cmd");
    const auto& args = command_member(*command, "args");
    if (!cmd.is_string()) throw RequestFailure("a command's 'cmd' is not a text");
    if (!args.is_array()) throw RequestFailure("a command's 'args' is not an array");
    do_command(store, lock, userid, cmd.get_string(), args.get_array());
  }
}

}  // namespace

namespace rules {

// Changes nothing in the save; it joins its arguments with single spaces and prints them, so "a"
// and "b" give "a b". Any argument that is not a text fails the command, and with it the whole
// batch.
void game_status(boost::json::value&, const Arguments& args) {
  for (const auto& arg : args.all()) {
    if (!arg.is_string())
      throw RequestFailure("game_status takes texts only, got " + json::quoted(arg));
  }
  std::string line;
  for (const auto& arg : args.all()) {
    // Compares addresses, not texts, so a later argument equal to the first still gets its space.
    // front() is not evaluated for an empty list, as the loop body does not run.
    if (&arg != &args.all().front()) line += ' ';
    line += arg.get_string();
  }
  console::print_line(line);
}

}  // namespace rules

void do_command(village_store::VillageStore& store, const village_store::StoreLock& lock,
                std::string_view userid, std::string_view cmd, const boost::json::array& args) {
  // Rules receive this save itself and change it in place; undoing a failed rule is left to
  // command(), so a direct caller of do_command gets no rollback.
  const auto save = store.session(lock, userid);
  if (!save) throw RequestFailure("no save is loaded for '" + std::string(userid) + "'");
  const std::string rendered = console_value(json::quoted(args));
  // Opens the console line that game_status, or the notice for an unhandled command below, goes on
  // to finish.
  console::print_open(" [+] COMMAND: " + std::string(cmd) + "(" + rendered + ") -> ");
  if (Rule rule = rule_for(cmd)) {
    // The Arguments object is a temporary view over args and ends with this call, so a rule must
    // not hold on to it.
    rule(*save, Arguments(args));
    return;
  }
  console::print_line("Unhandled command '" + std::string(cmd) + "' -> args " + rendered);
}

platform::ReplacedFile command(village_store::VillageStore& store,
                               const village_store::StoreLock& lock, std::string_view userid,
                               const boost::json::value& data) {
  const auto* batch = data.if_object();
  if (!batch) throw RequestFailure("the command batch is not a JSON object");
  // These members must be present although their values are not used here. A batch without
  // "tries", for instance, is refused before the store is touched.
  for (const char* unused : {"ts", "first_number", "accessToken", "tries", "publishActions"}) {
    batch_member(*batch, unused);
  }
  const auto* commands = batch_member(*batch, "commands").if_array();
  if (!commands) throw RequestFailure("the command batch's 'commands' is not an array");

  // Before the batch first reaches the save, so that the index kept from an earlier batch is
  // judged against the save as everything else left it.
  EntryIndexScope index(store, lock, userid);

  // A batch applies whole or not at all: on any failure, including the write, the save in
  // memory goes back to how it stood before the batch, so no half-applied batch ever reaches
  // disk with a later one.
  store.keep_rollback_copy(lock, userid);
  // Declared outside the try block because it is returned only after the rollback copy has been
  // dropped.
  platform::ReplacedFile replaced;
  try {
    run_commands(store, lock, userid, *commands);
    replaced = store.save_session(lock, userid);
    // Reached only once the commands and the write have succeeded. Without this call the scope's
    // destructor clears the indexes, which after a rollback would describe entries that were
    // undone.
    index.keep();
  } catch (...) {
    // Runs before the index scope ends, since that scope was opened outside the try block and is
    // destroyed only as the rethrown exception leaves the function.
    store.roll_back(lock, userid);
    throw;
  }
  // The copy has to last until save_session has returned, because a failed write is rolled back as
  // well.
  store.drop_rollback_copy(lock);
  return replaced;
}

}  // namespace tarnholm::command_engine
