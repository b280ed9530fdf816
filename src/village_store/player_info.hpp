// Player info records: the answer the client gets for the player's own village and for a
// visited neighbour. A record points into the store's own objects (no copies), so it is valid
// only while its caller holds the store lock, and it must be serialised under that same lock.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

// The seven members: result "ok" and processed_errors 0 are fixed; the other five are held here.
struct PlayerInfoRecord {
  std::int64_t timestamp = 0;
  const boost::json::object* playerInfo = nullptr;
  const boost::json::object* map = nullptr;
  const boost::json::object* privateState = nullptr;
  boost::json::array neighbors;  // the array built by the neighbour list
};

// The own village of `userid`: stamps playerInfo.last_logged_in with now, answers map 0.
// Throws RequestFailure when no save of that id is loaded or the save lacks a member.
PlayerInfoRecord get_player_info(const StoreLock& lock,
                                 std::string_view userid) TARNHOLM_REQUIRES_STORE;

// The village `userid` (a save, else a static neighbour) with its map at `map_number`
// (negative counts from the end). Changes nothing of the visited village but what the
// neighbour list sets. Throws RequestFailure for an unknown village or a missing map.
PlayerInfoRecord get_neighbor_info(const StoreLock& lock, std::string_view userid,
                                   std::optional<std::int64_t> map_number) TARNHOLM_REQUIRES_STORE;

// The wire format of a record (members sorted, ASCII only, trailing line feed), written straight
// from the store's objects.
std::string dump_wire(const PlayerInfoRecord& record);

}  // namespace tarnholm::village_store
