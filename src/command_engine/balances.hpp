// Resource rules: item prices, yields and experience applied to a player's balances.
// Callers hold the store lock (they change a save in place).
#pragma once
#include <boost/json.hpp>

namespace tarnholm::command_engine {

void apply_cost(boost::json::object& playerInfo, boost::json::object& map,
                const boost::json::value& id, const boost::json::value& price_multiplier);
void apply_collect(boost::json::object& playerInfo, boost::json::object& map,
                   const boost::json::value& id, const boost::json::value& resource_multiplier);
void apply_collect_xp(boost::json::object& map, const boost::json::value& id);

}  // namespace tarnholm::command_engine
