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

}  // namespace tarnholm::game_config
