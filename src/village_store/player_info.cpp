#include "village_store/player_info.hpp"

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/writers.hpp"
#include "village_store/lists.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

PlayerInfoRecord build_record(const StoreLock& lock, std::int64_t now, std::string_view userid,
                              const boost::json::value& village,
                              std::int64_t map_number) TARNHOLM_REQUIRES_STORE {
  PlayerInfoRecord record;
  record.timestamp = now;
  reading_village(userid, [&] {
    record.playerInfo = &player_info(village);
    record.map = &map_at(village, map_number);
    record.privateState = &private_state(village);
  });
  // Built last: it may add members to the records above, and the answer must show them.
  record.neighbors = neighbors(lock, userid);
  return record;
}

}  // namespace

PlayerInfoRecord get_player_info(const StoreLock& lock, std::string_view userid) {
  const std::int64_t now = timestamp_now();
  const auto save = session(lock, userid);
  if (save == nullptr) throw RequestFailure("no save loaded for " + std::string(userid));
  boost::json::value& village = *save;
  reading_village(userid, [&] { set_field(player_info(village), Field::last_logged_in, now); });
  return build_record(lock, now, userid, village, 0);
}

PlayerInfoRecord get_neighbor_info(const StoreLock& lock, std::string_view userid,
                                   std::optional<std::int64_t> map_number) {
  const std::int64_t now = timestamp_now();
  const auto village = neighbor_session(lock, userid);
  if (village == nullptr) throw RequestFailure("no village " + std::string(userid));
  if (!map_number) throw RequestFailure("no map asked for village " + std::string(userid));
  return build_record(lock, now, userid, *village, *map_number);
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

}  // namespace tarnholm::village_store
