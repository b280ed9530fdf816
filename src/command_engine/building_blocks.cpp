/*
 * Reaches into a save with checks at each step, and edits the item entries and gift counts inside
 * it. The accessors build on one lookup that throws on a missing member and one check that throws
 * on the wrong kind, so callers get references and never test for null. Entry functions go through
 * the entry index, which has to see each change to stay in step with the array. Gift counts are a
 * plain array whose position is the item id.
 */
#include "command_engine/building_blocks.hpp"

#include "command_engine/balances.hpp"
#include "command_engine/entry_index.hpp"
#include "common/errors.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arithmetic.hpp"
#include "json/values.hpp"

namespace tarnholm::command_engine {
namespace {

const boost::json::value& checked_member(const boost::json::object& o, std::string_view key) {
  const auto* found = o.if_contains(key);
  if (!found) throw RequestFailure("the member '" + std::string(key) + "' is missing");
  return *found;
}

// Takes the result of if_object() or if_array(), which is null for a value of another kind. T is
// deduced with its constness, so one template serves the mutable and the const accessors.
template <typename T>
T& checked_kind(T* found, std::string_view key, const char* kind) {
  if (!found) throw RequestFailure("the member '" + std::string(key) + "' is not " + kind);
  return *found;
}

boost::json::object& record_object(boost::json::value& save) {
  auto* record = save.if_object();
  if (!record) throw RequestFailure("the save is not a JSON object");
  return *record;
}

const boost::json::value zero = 0;
const boost::json::value one = 1;

}  // namespace

boost::json::value& member(boost::json::object& o, std::string_view key) {
  // The cast only takes back the const that the shared lookup added; the object came in mutable.
  return const_cast<boost::json::value&>(checked_member(o, key));
}

const boost::json::value& member(const boost::json::object& o, std::string_view key) {
  return checked_member(o, key);
}

boost::json::object& object_member(boost::json::object& o, std::string_view key) {
  return checked_kind(member(o, key).if_object(), key, "an object");
}

const boost::json::object& object_member(const boost::json::object& o, std::string_view key) {
  return checked_kind(member(o, key).if_object(), key, "an object");
}

boost::json::array& array_member(boost::json::object& o, std::string_view key) {
  return checked_kind(member(o, key).if_array(), key, "an array");
}

boost::json::object& player_info(boost::json::value& save) {
  return object_member(record_object(save), "playerInfo");
}

boost::json::object& private_state(boost::json::value& save) {
  return object_member(record_object(save), "privateState");
}

boost::json::object& map_at(boost::json::value& save, std::int64_t town_id) {
  auto& maps = array_member(record_object(save), "maps");
  // With two maps, town_id -1 resolves to position 1, while 2 throws.
  auto& map = maps[array_position(maps.size(), town_id)];
  return checked_kind(map.if_object(), "maps[" + std::to_string(town_id) + "]", "an object");
}

boost::json::object& map_at(boost::json::value& save, const boost::json::value& town_id) {
  return map_at(save, json::whole_number(town_id, "a map index"));
}

std::size_t array_position(std::size_t size, std::int64_t position) {
  const auto resolved = json::resolve_position(size, position);
  if (!resolved) {
    throw RequestFailure("position " + std::to_string(position) + " is outside an array of " +
                         std::to_string(size) + " elements");
  }
  return *resolved;
}

void append_new_item_entry(boost::json::array& items, const boost::json::value& id,
                           const boost::json::value& x, const boost::json::value& y) {
  // Appended through push_entry, not items.push_back, so that an index kept for this array gains
  // the entry too.
  push_entry(items, boost::json::array{id, x, y, 0, timestamp_now(), 0});
}

std::size_t first_matching_entry(const boost::json::array& items, const boost::json::value* id,
                                  const boost::json::value& x, const boost::json::value& y) {
  return indexed_first_match(items, id, x, y);
}

bool remove_first_matching_entry(boost::json::array& items, const boost::json::value& id,
                                 const boost::json::value& x, const boost::json::value& y) {
  const std::size_t found = first_matching_entry(items, &id, x, y);
  // The search answers with the array's size when nothing matches, which must not reach
  // erase_entry as a position.
  if (found == items.size()) return false;
  erase_entry(items, found);
  return true;
}

void gift_increment(boost::json::array& gifts, const boost::json::value& item_id) {
  const std::int64_t id = json::whole_number(item_id, "a gift's item id");
  // Checked before the resize, since the id alone decides how large the array becomes.
  if (id > max_gift_item_id) {
    throw RequestFailure("the item id " + std::to_string(id) + " is beyond the gift counts' range");
  }
  // With three counts and id 5 the array grows to six, positions 3 to 5 start at zero, and the
  // last becomes 1. A negative id grows nothing: it counts from the end, and throws if the array
  // is too short.
  if (id >= 0 && static_cast<std::size_t>(id) >= gifts.size()) {
    gifts.resize(static_cast<std::size_t>(id) + 1, zero);
  }
  // Taken after the resize, which may move the elements and would leave an earlier reference
  // dangling.
  auto& count = gifts[array_position(gifts.size(), id)];
  count = json::add_numbers(count, one);
}

void gift_decrement(boost::json::array& gifts, const boost::json::value& item_id) {
  const std::int64_t id = json::whole_number(item_id, "a gift's item id");
  // Unlike the increment, this never grows the array: an id past the end throws.
  auto& count = gifts[array_position(gifts.size(), id)];
  count = json::subtract_numbers(count, one);
  // Only a count that has just reached 0 starts the trim: taking one from the last of [2, 0, 1]
  // leaves [2]. A count below zero stays in place. The trim may destroy the element behind count,
  // so count must not be used after it.
  if (json::compare_numbers(count, zero) != 0) return;
  while (!gifts.empty() && json::json_equal(gifts.back(), zero)) gifts.pop_back();
}

std::string item_name(const boost::json::value& id) {
  return json::plain_text(game_config::get_name_from_item_id(id));
}

std::string mission_title(const boost::json::value& mission_id) {
  return json::plain_text(game_config::get_attribute_from_mission_id(mission_id, "title"));
}

}  // namespace tarnholm::command_engine
