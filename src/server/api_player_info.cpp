// get_player_info_response takes the store lock for its whole run: the records it answers are
// the store's own objects, and the neighbour list writes into other villages.
#include "village_store/player_info.hpp"

#include <array>
#include <mutex>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "constants/constants.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"
#include "server/handlers.hpp"
#include "server/quests.hpp"
#include "village_store/lists.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::server {

namespace {

boost::json::value& member(boost::json::value& village, std::string_view key, std::string_view userid) {
  if (auto* found = village.as_object().if_contains(key)) return *found;
  throw RequestFailure("village " + std::string(userid) + " has no " + std::string(key));
}

boost::json::value& map_at(boost::json::value& village, std::int64_t position, std::string_view userid) {
  auto& maps = member(village, "maps", userid).as_array();
  const auto index = json::resolve_position(maps.size(), position);
  if (!index) {
    throw RequestFailure("village " + std::string(userid) + " has no map " + std::to_string(position));
  }
  return maps[*index];
}

PlayerInfoRecord build_record(std::int64_t now, boost::json::value& village, boost::json::value& map,
                              std::string_view list_for) {
  PlayerInfoRecord record;
  record.timestamp = now;
  record.playerInfo = &member(village, "playerInfo", list_for);
  record.map = &map;
  record.privateState = &member(village, "privateState", list_for);
  // Built last: it may add members to the records above, and the answer must show them.
  record.neighbors = village_store::neighbors(list_for);
  return record;
}

bool is_tutorial_neighbour(std::string_view user) {
  static const std::array<std::string_view, 3> ids = {Constant::NEIGHBOUR_ARTHUR_GUINEVERE_1,
                                                      Constant::NEIGHBOUR_ARTHUR_GUINEVERE_2,
                                                      Constant::NEIGHBOUR_ARTHUR_GUINEVERE_3};
  for (auto id : ids) {
    if (user == id) return true;
  }
  return false;
}

bool is_quest_id(std::string_view user) { return user.starts_with("100000"); }

std::optional<std::int64_t> read_map_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (auto number = json::parse_whole_number(*text)) return number;
  throw RequestFailure("map is not a whole number: " + *text);
}

}  // namespace

PlayerInfoRecord get_player_info(std::string_view userid) {
  const std::int64_t now = timestamp_now();
  boost::json::value* save = village_store::session(userid);
  if (save == nullptr) throw RequestFailure("no save loaded for " + std::string(userid));
  member(*save, "playerInfo", userid).as_object()["last_logged_in"] = now;
  return build_record(now, *save, map_at(*save, 0, userid), userid);
}

PlayerInfoRecord get_neighbor_info(std::string_view userid, std::optional<std::int64_t> map_number) {
  const std::int64_t now = timestamp_now();
  boost::json::value* village = village_store::neighbor_session(userid);
  if (village == nullptr) throw RequestFailure("no village " + std::string(userid));
  if (!map_number) throw RequestFailure("no map asked for village " + std::string(userid));
  return build_record(now, *village, map_at(*village, *map_number, userid), userid);
}

std::string dump_wire(const PlayerInfoRecord& record) {
  // Members in sorted key order, as every JSON answer writes them.
  std::string out = "{\"map\":";
  json::dump_wire_to(*record.map, out);
  out += ",\"neighbors\":";
  json::dump_wire_to(record.neighbors, out);
  out += ",\"playerInfo\":";
  json::dump_wire_to(*record.playerInfo, out);
  out += ",\"privateState\":";
  json::dump_wire_to(*record.privateState, out);
  out += ",\"processed_errors\":0,\"result\":\"ok\",\"timestamp\":";
  out += std::to_string(record.timestamp);
  out += "}\n";
  return out;
}

boost::json::object to_object(const PlayerInfoRecord& record) {
  boost::json::object out;
  out["result"] = "ok";
  out["processed_errors"] = 0;
  out["timestamp"] = record.timestamp;
  out["playerInfo"] = *record.playerInfo;
  out["map"] = *record.map;
  out["privateState"] = *record.privateState;
  out["neighbors"] = record.neighbors;
  return out;
}

void get_player_info_response(Exchange& ex) {
  hold_store_lock(ex);
  const RequestValues& values = ex.values;
  const std::string USERID = values.required("USERID");
  values.required("user_key");
  values.get("qzdebug");
  values.required("language");
  values.get("neighbors");
  values.required("client_id");
  const std::optional<std::string> user = values.get("user");
  const std::optional<std::int64_t> map = read_map_value(values.get("map"));

  console::print_line("get_player_info: USERID: " + USERID + ". user: " + user.value_or("None") +
                      " -- " + values.dump());

  if (!user) {
    answer_json_bytes(ex.response, dump_wire(get_player_info(USERID)));
  } else if (is_tutorial_neighbour(*user)) {
    // Tutorial villages have quest-like ids but are villages.
    answer_json_bytes(ex.response, dump_wire(get_neighbor_info(*user, map)));
  } else if (is_quest_id(*user)) {
    QuestMap quest = get_quest_map(*user);
    if (quest.status == 200) {
      answer_json(ex.response, quest.body);
    } else {
      answer_empty(ex.response, quest.status);
    }
  } else {
    answer_json_bytes(ex.response, dump_wire(get_neighbor_info(*user, map)));
  }
}

}  // namespace tarnholm::server
