// Hashable keys for item ids, equal exactly when the ids are equal as stored: numbers by numeric
// value (7 and 7.0 share a key), texts by their characters, a number never equal to a text; and
// the duplicate removal's choice of survivors made from them. Pure functions; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace tarnholm::game_config {

std::string id_key(const boost::json::value& id);

// For ids[i], the id of element i: true where element i is the last with its id, the one the
// duplicate removal keeps. Whole-number ids (nearly every configuration's) are compared without
// making a text for each.
std::vector<bool> last_of_each_id(std::span<const boost::json::value* const> ids);

// True when every element is an object with an id and no id comes twice: the duplicate removal
// would change nothing.
bool ids_all_distinct(const boost::json::array& items);

}  // namespace tarnholm::game_config
