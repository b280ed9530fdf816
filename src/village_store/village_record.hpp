// The village record: the JSON document of one village (a save, a static neighbour or the
// village template) with its members playerInfo, maps and privateState. Checked access to those
// members and to a map by position, the record's shape check, and the few readings that several
// callers share. Every reader of a record goes through here, so its member names are spelled in
// one place. Pure functions over the caller's record; a record of the store is only reached
// under the store lock. Failures throw RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.hpp"

namespace tarnholm::village_store {

boost::json::object& player_info(boost::json::value& record);
const boost::json::object& player_info(const boost::json::value& record);
boost::json::object& private_state(boost::json::value& record);
const boost::json::object& private_state(const boost::json::value& record);

// maps[position], a negative position counting from the end.
boost::json::object& map_at(boost::json::value& record, std::int64_t position);
const boost::json::object& map_at(const boost::json::value& record, std::int64_t position);
// The same with the position as a command sends it, which must be a whole number.
boost::json::object& map_at(boost::json::value& record, const boost::json::value& position);

// playerInfo.map_names, one name per map.
boost::json::array& map_names(boost::json::value& record);
const boost::json::array& map_names(const boost::json::value& record);
// privateState.gifts, the gift counts by item id.
boost::json::array& gifts(boost::json::value& record);

// playerInfo.pid as stored: a text, or a number in older records.
const boost::json::value& pid_of(const boost::json::value& record);
// playerInfo.default_map, which must be a whole number.
std::int64_t default_map_of(const boost::json::value& record);
// playerInfo.map_names[default_map] in plain form.
std::string default_map_name(const boost::json::value& record);

// A village the store may load or build on: an object with playerInfo and privateState, and
// maps whose every map is an object with stone, food and an items array and without oil or steel.
bool is_valid_village(const boost::json::value& record);

// Runs `read()`; a RequestFailure from it comes back with the village named in front, so that
// the message says which village (and file) to look at.
template <typename Read>
decltype(auto) reading_village(std::string_view id, Read&& read) {
  try {
    return read();
  } catch (const RequestFailure& e) {
    throw RequestFailure("The village '" + std::string(id) + "': " + e.what() + ".");
  }
}

}  // namespace tarnholm::village_store
