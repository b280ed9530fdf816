// The game configuration: the answer the client reads (the whole document in wire form) and the
// parts of the document the rules read, with their lookups. Built once at start-up and read-only
// afterwards: any thread may look up without a lock. Results point into the kept document;
// nullptr means "no value".
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <string_view>

#include "json/shared_bytes.hpp"
#include "json/wire_reading.hpp"

namespace tarnholm::game_config {

// What the server keeps of the document: the item and mission attributes the rules look up, and
// the tables they read whole. A lookup of anything else fails loudly (std::logic_error): it
// would find nothing in the kept document.
const json::KeptParts& kept_config_parts();

// Replaces the configuration with the whole document `doc`: its answer, its kept parts, and the
// three indexes (items by id, items by functional subcategory, missions by id). Throws
// StartupFailure when an index cannot be built. Tests call it to install a fixture.
void install_game_config(const boost::json::value& doc);
// The same from a document's kept parts (kept_config_parts) and its answer, already made.
void install_game_config(boost::json::value kept, json::SharedBytes answer);

// The answer of get_game_config: the whole installed document in wire form. Rethrows the
// failure to write it (json::NonFiniteNumber) for a document that has no wire form.
json::SharedBytes game_config_answer();

// The kept parts of the installed document.
const boost::json::object& get_game_config();

const boost::json::value* get_item_from_id(const boost::json::value& id);
const boost::json::value* get_attribute_from_item_id(const boost::json::value& id,
                                                     std::string_view attribute_name);
const boost::json::value* get_name_from_item_id(const boost::json::value& id);
const boost::json::value* get_item_from_subcat_functional(
    const boost::json::value& subcat_functional);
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
