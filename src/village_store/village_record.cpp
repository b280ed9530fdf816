#include "village_store/village_record.hpp"

#include <utility>

#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"

namespace tarnholm::village_store {
namespace {

const boost::json::object& record_object(const boost::json::value& record) {
  const auto* top = record.if_object();
  if (!top) throw RequestFailure("the record is not a JSON object");
  return *top;
}

boost::json::object& record_object(boost::json::value& record) {
  return const_cast<boost::json::object&>(record_object(std::as_const(record)));
}

}  // namespace

const boost::json::object& player_info(const boost::json::value& record) {
  return json::object_member(record_object(record), "playerInfo");
}

boost::json::object& player_info(boost::json::value& record) {
  return json::object_member(record_object(record), "playerInfo");
}

const boost::json::object& private_state(const boost::json::value& record) {
  return json::object_member(record_object(record), "privateState");
}

boost::json::object& private_state(boost::json::value& record) {
  return json::object_member(record_object(record), "privateState");
}

const boost::json::object& map_at(const boost::json::value& record, std::int64_t position) {
  const auto& maps = json::array_member(record_object(record), "maps");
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
  return json::array_member(player_info(record), "map_names");
}

boost::json::array& map_names(boost::json::value& record) {
  return json::array_member(player_info(record), "map_names");
}

boost::json::array& gifts(boost::json::value& record) {
  return json::array_member(private_state(record), "gifts");
}

const boost::json::value& pid_of(const boost::json::value& record) {
  return json::member(player_info(record), "pid");
}

std::int64_t default_map_of(const boost::json::value& record) {
  return json::whole_number(json::member(player_info(record), "default_map"), "default_map");
}

std::string default_map_name(const boost::json::value& record) {
  const auto& names = map_names(record);
  return json::plain_text(names[json::array_position(names.size(), default_map_of(record))]);
}

bool is_valid_village(const boost::json::value& record) {
  const auto* top = record.if_object();
  if (!top || !top->contains("playerInfo") || !top->contains("privateState")) return false;
  const auto* maps = top->if_contains("maps");
  if (!maps || !maps->is_array()) return false;
  for (const auto& map_value : maps->as_array()) {
    const auto* map = map_value.if_object();
    if (!map || map->contains("oil") || map->contains("steel")) return false;
    if (!map->contains("stone") || !map->contains("food")) return false;
    const auto* items = map->if_contains("items");
    if (!items || !items->is_array()) return false;
  }
  return true;
}

}  // namespace tarnholm::village_store
