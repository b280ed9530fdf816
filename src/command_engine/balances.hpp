// Resource rules: item prices, yields and experience, read from the game configuration, applied
// to a player's balances through the record module. Callers hold the store lock (they change a
// save in place).
#pragma once
#include <boost/json.hpp>

namespace tarnholm::command_engine {

void apply_cost(boost::json::object& playerInfo, boost::json::object& map,
                const boost::json::value& id, const boost::json::value& price_multiplier);
void apply_collect(boost::json::object& playerInfo, boost::json::object& map,
                   const boost::json::value& id, const boost::json::value& resource_multiplier);
void apply_collect_xp(boost::json::object& map, const boost::json::value& id);
// Raises the map's experience by what buying the item gives; throws, changing nothing, when the
// configuration gives the item no such number.
void apply_buy_xp(boost::json::object& map, const boost::json::value& id);

}  // namespace tarnholm::command_engine
