// The pieces every command rule is built from: reaching into a save, positions in arrays, item
// entries, gift counts and the names shown in messages. Functions that change a save expect
// the store lock to be held by the caller. Failures throw RequestFailure.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnholm::command_engine {

// A member that must exist (and, for the typed forms, be of that kind).
boost::json::value& member(boost::json::object& o, std::string_view key);
boost::json::object& object_member(boost::json::object& o, std::string_view key);
boost::json::array& array_member(boost::json::object& o, std::string_view key);
const boost::json::value& member(const boost::json::object& o, std::string_view key);
const boost::json::object& object_member(const boost::json::object& o, std::string_view key);

boost::json::object& player_info(boost::json::value& save);
boost::json::object& private_state(boost::json::value& save);
// `maps[town_id]`: the index must be a whole number; negative counts from the end.
boost::json::object& map_at(boost::json::value& save, const boost::json::value& town_id);
boost::json::object& map_at(boost::json::value& save, std::int64_t town_id);

// The array position of `position` in an array of `size` elements: negative counts from the
// end. Throws when it lies outside.
std::size_t array_position(std::size_t size, std::int64_t position);

// The item entry id, x, y, 0, now, 0, appended at the end of `items`.
void append_new_item_entry(boost::json::array& items, const boost::json::value& id,
                           const boost::json::value& x, const boost::json::value& y);

// Position of the first entry of `items` whose x and y (and id, when given) equal the values;
// items.size() when none does. Entries too short to compare never match. Within a batch it is
// answered from the entry index, so rules change `items` only through these functions and
// those of entry_index.hpp.
std::size_t first_matching_entry(const boost::json::array& items, const boost::json::value* id,
                                 const boost::json::value& x, const boost::json::value& y);
// Removes the first entry matching id, x and y, if any; true when one was removed.
bool remove_first_matching_entry(boost::json::array& items, const boost::json::value& id,
                                 const boost::json::value& x, const boost::json::value& y);

// Gift counts by item id. The increment grows the array with zeros up to the id; the decrement
// has no lower bound and, on reaching exactly 0, trims zeros from the end.
void gift_increment(boost::json::array& gifts, const boost::json::value& item_id);
void gift_decrement(boost::json::array& gifts, const boost::json::value& item_id);
// Largest item id that the increment grows the counts to; item ids of the game stay far below.
inline constexpr std::int64_t max_gift_item_id = 1'000'000;

// Names in messages: the configuration's name or title, "None" when it has none.
std::string item_name(const boost::json::value& id);
std::string mission_title(const boost::json::value& mission_id);

}  // namespace tarnholm::command_engine
