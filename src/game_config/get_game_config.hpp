// The game configuration document and its lookups. The document and the indexes are built once
// at start-up and read-only afterwards: any thread may look up without a lock.
// Results point into the document; nullptr means "no value".
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <string_view>

namespace tarnholm::game_config {

// Replaces the document and builds the three indexes (items by id, items by functional
// subcategory, missions by id). Throws StartupFailure when an index cannot be built.
// Start-up calls it once; tests call it to install a fixture.
void install_game_config(boost::json::value doc);

const boost::json::object& get_game_config();

const boost::json::value* get_item_from_id(const boost::json::value& id);
const boost::json::value* get_attribute_from_item_id(const boost::json::value& id,
                                                     std::string_view attribute_name);
const boost::json::value* get_name_from_item_id(const boost::json::value& id);
const boost::json::value* get_item_from_subcat_functional(const boost::json::value& subcat_functional);
const boost::json::value* get_mission_from_id(const boost::json::value& id);
const boost::json::value* get_attribute_from_mission_id(const boost::json::value& id,
                                                        std::string_view attribute_name);

// `exp_required` of levels[level] (negative counts from the end); throws RequestFailure past
// the end.
const boost::json::value& get_xp_from_level(const boost::json::value& level);

// The level reached with `xp`: the position of the first element whose exp_required is greater
// than xp; the number of levels (the top level) when none is.
std::int64_t get_level_from_xp(const boost::json::value& xp);

}  // namespace tarnholm::game_config
