/*
 * Reaches into a village record step by step: the top object first, then playerInfo, privateState
 * or one entry of maps, then the member a schema field names. The accessors build on each other,
 * so a wrong shape is caught at the step where it shows and surfaces as an exception; version_of,
 * describe_village and is_valid_village answer with nullptr, a fallback text or false instead. No
 * state is kept here: the references handed out lead into the caller's record. Adding a member to
 * an object can move its other members, so a reference to one of them should be fetched again
 * afterwards.
 */
#include "village_store/village_record.hpp"

#include <array>
#include <utility>

#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"

namespace tarnholm::village_store {
namespace {

std::string_view name(Field field) { return field_name(field); }

const boost::json::object& record_object(const boost::json::value& record) {
  const auto* top = record.if_object();
  if (!top) throw RequestFailure("the record is not a JSON object");
  return *top;
}

// std::as_const picks the const overload, without which this would call itself forever. Casting
// the const away again is sound because the caller's record was not const to begin with.
boost::json::object& record_object(boost::json::value& record) {
  return const_cast<boost::json::object&>(record_object(std::as_const(record)));
}

}  // namespace

boost::json::value& field(boost::json::object& owner, Field which) {
  return json::member(owner, name(which));
}
const boost::json::value& field(const boost::json::object& owner, Field which) {
  return json::member(owner, name(which));
}
boost::json::array& array_field(boost::json::object& owner, Field which) {
  return json::array_member(owner, name(which));
}
boost::json::object& object_field(boost::json::object& owner, Field which) {
  return json::object_member(owner, name(which));
}
// The subscript adds a null member when the name is missing, and the assignment then fills it, so
// this does not throw for an absent field as the getters do.
void set_field(boost::json::object& owner, Field which, boost::json::value v) {
  owner[name(which)] = std::move(v);
}

const boost::json::object& player_info(const boost::json::value& record) {
  return json::object_member(record_object(record), name(Field::playerInfo));
}

boost::json::object& player_info(boost::json::value& record) {
  return json::object_member(record_object(record), name(Field::playerInfo));
}

const boost::json::object& private_state(const boost::json::value& record) {
  return json::object_member(record_object(record), name(Field::privateState));
}

boost::json::object& private_state(boost::json::value& record) {
  return json::object_member(record_object(record), name(Field::privateState));
}

// A position outside the array and an entry that is not an object end in the same failure, which
// quotes the position as it was asked for. With two maps, -1 resolves to index 1.
const boost::json::object& map_at(const boost::json::value& record, std::int64_t position) {
  const auto& maps = json::array_member(record_object(record), name(Field::maps));
  const auto resolved = json::resolve_position(maps.size(), position);
  const auto* map = resolved ? maps[*resolved].if_object() : nullptr;
  if (!map) throw RequestFailure("the record has no map " + std::to_string(position));
  return *map;
}

boost::json::object& map_at(boost::json::value& record, std::int64_t position) {
  return const_cast<boost::json::object&>(map_at(std::as_const(record), position));
}

boost::json::object& map_at(boost::json::value& record, const boost::json::value& position) {
  return map_at(record, json::whole_number(position, "a map index"));
}

const boost::json::array& map_names(const boost::json::value& record) {
  return json::array_member(player_info(record), name(Field::map_names));
}

boost::json::array& map_names(boost::json::value& record) {
  return json::array_member(player_info(record), name(Field::map_names));
}

boost::json::array& gifts(boost::json::value& record) {
  return json::array_member(private_state(record), name(Field::gifts));
}

// A version stored as null gives a pointer to that null value, not nullptr, so callers can tell it
// from a missing member.
const boost::json::value* version_of(const boost::json::value& record) {
  const auto* top = record.if_object();
  return top ? top->if_contains(name(Field::version)) : nullptr;
}

void set_version(boost::json::value& record, std::string_view version) {
  record_object(record)[name(Field::version)] = version;
}

const boost::json::value& pid_of(const boost::json::value& record) {
  return json::member(player_info(record), name(Field::pid));
}

void set_pid(boost::json::value& record, std::string_view id) {
  player_info(record)[name(Field::pid)] = id;
}

std::int64_t default_map_of(const boost::json::value& record) {
  return json::whole_number(json::member(player_info(record), name(Field::default_map)),
                            "default_map");
}

// default_map indexes map_names here and maps in default_map: two separate arrays, so a record can
// have the map and still lack its name. The array subscript does no bounds check, so
// array_position has to settle the index first.
std::string default_map_name(const boost::json::value& record) {
  const auto& names = map_names(record);
  return json::plain_text(names[json::array_position(names.size(), default_map_of(record))]);
}

const boost::json::object& default_map(const boost::json::value& record) {
  return map_at(record, default_map_of(record));
}

std::string_view balance_name(Balance which) {
  // Indexed by the enum's value, so the order must match Balance: wood is 2 and finds Field::wood.
  // A new balance needs its entry here at the same place, or the lookup reads the wrong field or
  // past the end.
  static constexpr std::array<Field, 5> fields{Field::cash, Field::coins, Field::wood, Field::stone,
                                               Field::food};
  return name(fields[static_cast<std::size_t>(which)]);
}

boost::json::value& balance(boost::json::object& player_info, boost::json::object& map,
                            Balance which) {
  return json::member(which == Balance::cash ? player_info : map, balance_name(which));
}

boost::json::value& cash(boost::json::value& record) {
  return json::member(player_info(record), balance_name(Balance::cash));
}

boost::json::value& map_balance(boost::json::object& map, Balance which) {
  // Refused before the lookup, so that a map that happens to hold a member of that name is not
  // charged in place of playerInfo.
  if (which == Balance::cash) throw RequestFailure("cash is not kept in a map");
  return json::member(map, balance_name(which));
}

boost::json::value& xp(boost::json::object& map) { return json::member(map, name(Field::xp)); }
const boost::json::value& xp(const boost::json::object& map) {
  return json::member(map, name(Field::xp));
}
const boost::json::value& level(const boost::json::object& map) {
  return json::member(map, name(Field::level));
}
void set_xp(boost::json::object& map, boost::json::value xp) {
  map[name(Field::xp)] = std::move(xp);
}
void set_level(boost::json::object& map, boost::json::value level) {
  map[name(Field::level)] = std::move(level);
}

// A price above what is held is not refused: 5 charged 8 leaves 0. A rule that must turn down a
// purchase has to compare first.
void charge(boost::json::value& held, const boost::json::value& price) {
  held = json::reduced_not_below_zero(held, price);
}

// 10 charged 2.5 leaves 7 here, where charge leaves 7.5.
void charge_truncated(boost::json::value& held, const boost::json::value& price) {
  held = json::reduced_truncated_not_below_zero(held, price);
}

void raise(boost::json::value& held, const boost::json::value& amount) {
  held = json::add_numbers(held, amount);
}

void copy_first_map_counts_to_player_info(boost::json::value& record) {
  static constexpr std::array<Field, 6> counts{Field::coins, Field::xp,   Field::level,
                                               Field::stone, Field::wood, Field::food};
  auto& info = player_info(record);
  const auto& first_map = map_at(record, 0);
  // The right side is evaluated first, so a count missing from the map throws before the subscript
  // could add a null member to playerInfo. Writing to playerInfo does not disturb first_map, which
  // lies under maps.
  for (auto count : counts) info[name(count)] = json::member(first_map, name(count));
}

boost::json::object village_summary(const std::string& id, const boost::json::value& record) {
  // The lookups run inside reading_village, so a RequestFailure from whichever of them fails gains
  // the village's id. The xp and level values are copied as stored, without conversion.
  return reading_village(id, [&] {
    const std::string name = default_map_name(record);
    const auto& map = default_map(record);
    return boost::json::object{{summary_key::userid, id},
                               {summary_key::name, name},
                               {summary_key::xp, xp(map)},
                               {summary_key::level, level(map)}};
  });
}

// Catches every standard exception, so a record that cannot be read still gets a usable phrase and
// the message being built is not lost.
std::string describe_village(const std::string& id, const boost::json::value& record) {
  try {
    const auto info = village_summary(id, record);
    return json::plain_text(info.at(summary_key::name)) + " (level " +
           json::plain_text(info.at(summary_key::level)) + ", " +
           json::plain_text(info.at(summary_key::xp)) + " XP)";
  } catch (const std::exception&) {
    return "The village '" + id + "'";
  }
}

// playerInfo and privateState are checked for presence only, not for being objects; the accessors
// find that out later. An empty maps array passes too, as the loop has nothing to reject, which is
// why code that needs map 0 asks for it separately.
bool is_valid_village(const boost::json::value& record) {
  const auto* top = record.if_object();
  if (!top || !top->contains(name(Field::playerInfo)) || !top->contains(name(Field::privateState)))
    return false;
  const auto* maps = top->if_contains(name(Field::maps));
  if (!maps || !maps->is_array()) return false;
  for (const auto& map_value : maps->as_array()) {
    const auto* map = map_value.if_object();
    // Presence alone decides: a map with oil at 0 or null is rejected as well.
    if (!map || map->contains(name(Field::oil)) || map->contains(name(Field::steel))) return false;
    if (!map->contains(name(Field::stone)) || !map->contains(name(Field::food))) return false;
    const auto* items = map->if_contains(name(Field::items));
    if (!items || !items->is_array()) return false;
  }
  return true;
}

}  // namespace tarnholm::village_store
