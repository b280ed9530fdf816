// Hashable keys for item ids, equal exactly when the ids are equal as stored: numbers by numeric
// value (7 and 7.0 share a key), texts by their characters, a number never equal to a text.
// Pure functions; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <string>
#include <unordered_set>

namespace tarnholm::game_config {

std::string id_key(const boost::json::value& id);

using IdKeySet = std::unordered_set<std::string>;

// True when every element is an object with an id and no id comes twice: the duplicate removal
// would change nothing.
bool ids_all_distinct(const boost::json::array& items);

}  // namespace tarnholm::game_config
