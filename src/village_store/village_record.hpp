// The village record: the JSON document of one village (a save, a static neighbour or the
// village template) with its members playerInfo, maps and privateState. Checked access to those
// members and to a map by position, every field of the save schema (save_schema.hpp, where the
// member names are spelled, once), the changes the rules make to a balance, the save summary,
// and the record's shape check. Every reader and writer of a record goes through here. Pure
// functions over the caller's record; a record of the store is only reached under the store lock.
// Failures throw RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.hpp"
#include "village_store/save_schema.hpp"

namespace tarnholm::village_store {

// The member `which` of `owner`, the object the schema places it in (playerInfo, a map,
// privateState). The getters throw RequestFailure naming the member when it is missing (or, for
// the typed forms, of another kind); set_field keeps an existing member's place and appends a
// missing one.
boost::json::value& field(boost::json::object& owner, Field which);
const boost::json::value& field(const boost::json::object& owner, Field which);
boost::json::array& array_field(boost::json::object& owner, Field which);
boost::json::object& object_field(boost::json::object& owner, Field which);
void set_field(boost::json::object& owner, Field which, boost::json::value v);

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

// The record's format version as stored, or nullptr when it has none (an object is assumed).
const boost::json::value* version_of(const boost::json::value& record);
// Sets the format version, appending the member when it is missing. Throws when the record is
// not an object.
void set_version(boost::json::value& record, std::string_view version);

// playerInfo.pid as stored: a text, or a number in older records.
const boost::json::value& pid_of(const boost::json::value& record);
void set_pid(boost::json::value& record, std::string_view id);
// playerInfo.default_map, which must be a whole number.
std::int64_t default_map_of(const boost::json::value& record);
// playerInfo.map_names[default_map] in plain form.
std::string default_map_name(const boost::json::value& record);
// maps[default_map].
const boost::json::object& default_map(const boost::json::value& record);

// A balance a rule charges or pays out: cash is the player's, the others belong to one map.
enum class Balance { cash, coins, wood, stone, food };
// The member's name, as saves spell it and as the configuration's price entries name a balance.
std::string_view balance_name(Balance which);
// The member that holds `which`: playerInfo's for cash, the map's for the rest. Missing: throws.
boost::json::value& balance(boost::json::object& player_info, boost::json::object& map,
                            Balance which);
// playerInfo.cash.
boost::json::value& cash(boost::json::value& record);
// The map's member for `which`, one of the map's balances (not cash, which throws).
boost::json::value& map_balance(boost::json::object& map, Balance which);

// A map's experience and level; the getters throw when the member is missing, the setters
// append it.
boost::json::value& xp(boost::json::object& map);
const boost::json::value& xp(const boost::json::object& map);
const boost::json::value& level(const boost::json::object& map);
void set_xp(boost::json::object& map, boost::json::value xp);
void set_level(boost::json::object& map, boost::json::value level);

// The three changes the rules make to a balance (or to a map's experience):
// the floored change, `held` reduced by `price` and not below 0, the difference keeping its kind;
void charge(boost::json::value& held, const boost::json::value& price);
// the same with the difference truncated toward zero first (prices the game takes in whole units);
void charge_truncated(boost::json::value& held, const boost::json::value& price);
// and a payout, `held` raised by `amount`.
void raise(boost::json::value& held, const boost::json::value& amount);

// Copies the first map's coins, xp, level, stone, wood and food into playerInfo, in that order and
// one at a time: those copied before a missing one stay copied. The neighbour list shows a
// village by its playerInfo.
void copy_first_map_counts_to_player_info(boost::json::value& record);

// The members of a save summary, which the browser pages and the client read by these names.
namespace summary_key {
inline constexpr std::string_view userid = "userid";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view xp = "xp";
inline constexpr std::string_view level = "level";
}  // namespace summary_key

// The summary of one record: `userid`, `name`, `xp` and `level` of its default map. Throws
// RequestFailure naming the village and what the record lacks.
boost::json::object village_summary(const std::string& id, const boost::json::value& record);
// "{name} (level {level}, {xp} XP)" for messages to the player; "The village '{id}'" when the
// record cannot be summarised.
std::string describe_village(const std::string& id, const boost::json::value& record);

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
