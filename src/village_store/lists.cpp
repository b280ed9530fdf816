#include "village_store/lists.hpp"

#include <array>
#include <string>

#include "common/errors.hpp"
#include "constants/constants.hpp"
#include "json/values.hpp"
#include "village_store/record_reading.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr std::string_view default_picture = "/img/profile/1025.png";
constexpr std::array<std::string_view, 6> neighbour_members{"coins", "xp",   "level",
                                                            "stone", "wood", "food"};

[[noreturn]] void fail(const std::string& id, std::string_view what) {
  throw RequestFailure("The village '" + id + "' " + std::string(what) + ".");
}

object& player_info(const TableEntry& entry) {
  auto* record = entry.record.if_object();
  auto* info = record ? record->if_contains("playerInfo") : nullptr;
  if (!info || !info->is_object()) fail(entry.id, "has no playerInfo object");
  return info->as_object();
}

const value& pid_of(const TableEntry& entry) {
  const auto* pid = player_info(entry).if_contains("pid");
  if (!pid) fail(entry.id, "has no playerInfo.pid");
  return *pid;
}

// A pid stored as a number never equals an id given as text.
bool pid_is(const value& pid, std::string_view id) {
  return pid.is_string() && pid.as_string() == id;
}

bool is_tutorial_neighbour(const value& pid) {
  return pid_is(pid, Constant::NEIGHBOUR_ARTHUR_GUINEVERE_1) ||
         pid_is(pid, Constant::NEIGHBOUR_ARTHUR_GUINEVERE_2) ||
         pid_is(pid, Constant::NEIGHBOUR_ARTHUR_GUINEVERE_3);
}

// Static neighbours first, then saves, each in table order, with the skips of both lists.
template <typename Visit>
void for_each_listed(std::string_view userid, Visit visit) {
  for (const auto& entry : static_neighbour_entries()) {
    if (!is_tutorial_neighbour(pid_of(entry))) visit(entry);
  }
  for (const auto& entry : save_entries()) {
    if (!pid_is(pid_of(entry), userid)) visit(entry);
  }
}

object friend_entry(const TableEntry& entry) {
  const auto& info = player_info(entry);
  const auto* pic = info.if_contains("pic");
  if (!pic) fail(entry.id, "has no playerInfo.pic");
  return object{{"uid", info.at("pid")},
                {"pic_square", json::is_truthy(*pic) ? *pic : value(default_picture)}};
}

const array& array_member(const object& o, std::string_view name, const std::string& id) {
  const auto* member = o.if_contains(name);
  if (!member || !member->is_array()) fail(id, "has no array " + std::string(name));
  return member->as_array();
}

const value& member(const object& o, std::string_view name, const std::string& id) {
  const auto* m = o.if_contains(name);
  if (!m) fail(id, "has no member " + std::string(name) + " on its default map");
  return *m;
}

}  // namespace

object village_summary(const std::string& id, const value& record) {
  const auto* top = record.if_object();
  const auto* info_value = top ? top->if_contains("playerInfo") : nullptr;
  if (!info_value || !info_value->is_object()) fail(id, "has no playerInfo object");
  const auto& info = info_value->as_object();
  const auto* default_map = info.if_contains("default_map");
  if (!default_map || !default_map->is_int64()) fail(id, "has no whole default_map");
  const auto position = default_map->as_int64();
  const auto* name = at_position(array_member(info, "map_names", id), position);
  const auto* map = at_position(array_member(*top, "maps", id), position);
  if (!name || !map || !map->is_object()) fail(id, "has no map at its default_map");
  return object{{"userid", id},
                {"name", name_text(*name)},
                {"xp", member(map->as_object(), "xp", id)},
                {"level", member(map->as_object(), "level", id)}};
}

std::string describe_village(const std::string& id, const value& record) {
  try {
    const auto info = village_summary(id, record);
    return name_text(info.at("name")) + " (level " + name_text(info.at("level")) + ", " +
           name_text(info.at("xp")) + " XP)";
  } catch (const std::exception&) {
    return "The village '" + id + "'";
  }
}

object save_info(std::string_view userid) {
  const auto* record = session(userid);
  if (!record) throw RequestFailure("There is no save with the id '" + std::string(userid) + "'.");
  return village_summary(std::string(userid), *record);
}

array all_saves_info() {
  array out;
  for (const auto& entry : save_entries()) out.push_back(village_summary(entry.id, entry.record));
  return out;
}

array fb_friends_str(std::string_view userid) {
  array out;
  for_each_listed(userid, [&](const TableEntry& entry) { out.push_back(friend_entry(entry)); });
  return out;
}

array neighbors(std::string_view userid) {
  array out;
  for_each_listed(userid, [&](const TableEntry& entry) {
    auto& info = player_info(entry);
    auto* maps = entry.record.as_object().if_contains("maps");
    const auto* map0 = maps && maps->is_array() && !maps->as_array().empty()
                           ? maps->as_array().front().if_object()
                           : nullptr;
    if (!map0) fail(entry.id, "has no map 0");
    // One member at a time: those set before a missing one stay set.
    for (auto name : neighbour_members) {
      const auto* v = map0->if_contains(name);
      if (!v) fail(entry.id, "has no " + std::string(name) + " on map 0");
      info[name] = *v;
    }
    out.push_back(info);
  });
  return out;
}

}  // namespace tarnholm::village_store
