/*
 * Turns an item's configured price, yield and experience into changes of a player's balances. Each
 * amount is read as an integer attribute, scaled by the caller's multiplier for costs and yields,
 * then charged to or raised on a balance. Costs and yields find that balance through the item's
 * resource letter; experience goes to the map directly. Amounts are read before anything changes,
 * so an item lacking one throws with the save untouched.
 */
#include "command_engine/balances.hpp"

#include <string_view>

#include "common/errors.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::command_engine {

using village_store::Balance;

namespace {

// The balance a resource letter of the configuration names. Letters are case-sensitive;
// anything else names no balance.
const Balance* balance_named(const boost::json::value* letter) {
  // Static because the function returns a pointer into this table, which would dangle otherwise.
  // Note that "g" is coins while "c" is cash.
  static constexpr struct {
    std::string_view letter;
    Balance balance;
  } balances[] = {
      {"w", Balance::wood},  {"g", Balance::coins}, {"c", Balance::cash},
      {"s", Balance::stone}, {"f", Balance::food},
  };
  // An item without the type attribute arrives here as a null pointer and is treated like an
  // unknown letter.
  if (!letter || !letter->is_string()) return nullptr;
  for (const auto& row : balances) {
    if (letter->get_string() == row.letter) return &row.balance;
  }
  return nullptr;
}

std::int64_t integer_attribute(const boost::json::value& id, std::string_view attribute) {
  const auto* value = game_config::get_attribute_from_item_id(id, attribute);
  if (!value) {
    throw RequestFailure("the item " + json::plain_text(id) + " has no '" + std::string(attribute) +
                         "' in the game configuration");
  }
  return json::read_as_integer(*value);
}

void raise_xp_by_attribute(boost::json::object& map, const boost::json::value& id,
                           std::string_view attribute) {
  const std::int64_t gained = integer_attribute(id, attribute);
  village_store::raise(village_store::xp(map), boost::json::value(gained));
}

}  // namespace

void apply_cost(boost::json::object& playerInfo, boost::json::object& map,
                const boost::json::value& id, const boost::json::value& price_multiplier) {
  const std::int64_t cost = json::scaled_amount(price_multiplier, integer_attribute(id, "cost"));
  const Balance* balance = balance_named(game_config::get_attribute_from_item_id(id, "cost_type"));
  // The cost is already read at this point, so an item without a 'cost' throws even if no balance
  // would be charged; one with a cost but no known letter is free.
  if (!balance) return;
  village_store::charge(village_store::balance(playerInfo, map, *balance),
                        boost::json::value(cost));
}

void apply_collect(boost::json::object& playerInfo, boost::json::object& map,
                   const boost::json::value& id, const boost::json::value& resource_multiplier) {
  const std::int64_t yield =
      json::scaled_amount(resource_multiplier, integer_attribute(id, "collect"));
  const Balance* balance =
      balance_named(game_config::get_attribute_from_item_id(id, "collect_type"));
  // Read before the experience is added, so that a missing attribute changes nothing.
  integer_attribute(id, "collect_xp");
  apply_collect_xp(map, id);
  // The experience stays granted when the yield has no balance to go to.
  if (!balance) return;
  village_store::raise(village_store::balance(playerInfo, map, *balance),
                       boost::json::value(yield));
}

void apply_collect_xp(boost::json::object& map, const boost::json::value& id) {
  raise_xp_by_attribute(map, id, "collect_xp");
}

void apply_buy_xp(boost::json::object& map, const boost::json::value& id) {
  // The configuration's attribute, which happens to share the map member's name.
  raise_xp_by_attribute(map, id, "xp");
}

}  // namespace tarnholm::command_engine
