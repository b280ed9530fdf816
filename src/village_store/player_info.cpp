#include "village_store/player_info.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/writers.hpp"
#include "village_store/lists.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

// The seven members, in sorted key order as every JSON answer writes them (ASCII only, trailing
// line feed): result "ok" and processed_errors 0 are fixed.
std::string dump_wire(std::int64_t timestamp, const boost::json::object& player,
                      const boost::json::object& map, const boost::json::object& private_part,
                      const boost::json::array& neighbour_list) {
  std::string out = "{\"map\":";
  json::dump_wire_to(map, out);
  out += ",\"neighbors\":";
  json::dump_wire_to(neighbour_list, out);
  out += ",\"playerInfo\":";
  json::dump_wire_to(player, out);
  out += ",\"privateState\":";
  json::dump_wire_to(private_part, out);
  out += ",\"processed_errors\":0,\"result\":\"ok\",\"timestamp\":";
  out += std::to_string(timestamp);
  out += "}\n";
  return out;
}

// The members of `village` the answer shows, found before the neighbour list is built (a
// village without them gets no list built for it).
struct AnswerParts {
  const boost::json::object* player = nullptr;
  const boost::json::object* map = nullptr;
  const boost::json::object* private_part = nullptr;
};

AnswerParts parts_of(std::string_view userid, const boost::json::value& village,
                     std::int64_t map_number) {
  AnswerParts parts;
  reading_village(userid, [&] {
    parts.player = &player_info(village);
    parts.map = &map_at(village, map_number);
    parts.private_part = &private_state(village);
  });
  return parts;
}

}  // namespace

std::string VillageStore::get_player_info(const StoreLock& lock, std::string_view userid) {
  const std::int64_t now = timestamp_now();
  const auto save = session(lock, userid);
  if (save == nullptr) throw RequestFailure("no save loaded for " + std::string(userid));
  boost::json::value& village = *save;
  reading_village(userid, [&] { set_field(player_info(village), Field::last_logged_in, now); });
  const AnswerParts parts = parts_of(userid, village, 0);
  // Built last: it may add members to the records above, and the answer must show them.
  const boost::json::array list = neighbors(lock, userid);
  return dump_wire(now, *parts.player, *parts.map, *parts.private_part, list);
}

std::string VillageStore::get_neighbor_info(const StoreLock& lock, std::string_view userid,
                                            std::optional<std::int64_t> map_number) {
  const std::int64_t now = timestamp_now();
  const auto village = neighbor_session(lock, userid);
  if (village == nullptr) throw RequestFailure("no village " + std::string(userid));
  if (!map_number) throw RequestFailure("no map asked for village " + std::string(userid));
  const AnswerParts parts = parts_of(userid, *village, *map_number);
  const boost::json::array list = neighbors(lock, userid);
  return dump_wire(now, *parts.player, *parts.map, *parts.private_part, list);
}

}  // namespace tarnholm::village_store
