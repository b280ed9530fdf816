/*
 * Turns configuration values into message text through json::plain_text, so ids and names of
 * differing JSON types can be joined into one line.
 */
#include "command_engine/names_in_messages.hpp"

#include "game_config/get_game_config.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"

namespace tarnholm::command_engine {

std::string item_name(const boost::json::value& id) {
  return json::plain_text(game_config::get_name_from_item_id(id));
}

std::string mission_title(const boost::json::value& mission_id) {
  return json::plain_text(game_config::get_attribute_from_mission_id(mission_id, "title"));
}

std::string name_of_item(const boost::json::object& item) {
  // Goes through json::member, unlike the two lookups above, because here the name is required.
  return json::plain_text(json::member(item, "name"));
}

std::string position_text(const boost::json::value& x, const boost::json::value& y) {
  return "(" + json::plain_text(x) + "," + json::plain_text(y) + ")";
}

}  // namespace tarnholm::command_engine
