#include "command_engine/balances.hpp"

#include <string_view>

#include "common/errors.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"

namespace tarnholm::command_engine {
namespace {

// The balance a resource letter names: the member and whether it is the player's (cash) or
// the map's. Letters are case-sensitive; anything else names no balance.
struct Balance {
  std::string_view member;
  bool on_player;
};

const Balance* balance_named(const boost::json::value* letter) {
  static constexpr struct {
    std::string_view letter;
    Balance balance;
  } balances[] = {
      {"w", {"wood", false}},  {"g", {"coins", false}}, {"c", {"cash", true}},
      {"s", {"stone", false}}, {"f", {"food", false}},
  };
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

boost::json::value& balance_member(const Balance& balance, boost::json::object& playerInfo,
                                   boost::json::object& map) {
  return json::member(balance.on_player ? playerInfo : map, balance.member);
}

}  // namespace

void apply_cost(boost::json::object& playerInfo, boost::json::object& map,
                const boost::json::value& id, const boost::json::value& price_multiplier) {
  const std::int64_t cost = json::scaled_amount(price_multiplier, integer_attribute(id, "cost"));
  const Balance* balance = balance_named(game_config::get_attribute_from_item_id(id, "cost_type"));
  if (!balance) return;
  auto& held = balance_member(*balance, playerInfo, map);
  held = json::reduced_not_below_zero(held, boost::json::value(cost));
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
  if (!balance) return;
  auto& held = balance_member(*balance, playerInfo, map);
  held = json::add_numbers(held, boost::json::value(yield));
}

void apply_collect_xp(boost::json::object& map, const boost::json::value& id) {
  const std::int64_t xp = integer_attribute(id, "collect_xp");
  auto& held = json::member(map, "xp");
  held = json::add_numbers(held, boost::json::value(xp));
}

}  // namespace tarnholm::command_engine
