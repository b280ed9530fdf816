// How the rules' console messages name things: items, missions, positions. Read-only lookups
// into the configuration; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <string>

namespace tarnholm::command_engine {

// The configuration's name of an item or title of a mission; "None" when it has none.
std::string item_name(const boost::json::value& id);
std::string mission_title(const boost::json::value& mission_id);
// The name of an item object of the configuration, which must have one (throws RequestFailure).
std::string name_of_item(const boost::json::object& item);

// "(x,y)" with both values in plain form.
std::string position_text(const boost::json::value& x, const boost::json::value& y);

}  // namespace tarnholm::command_engine
