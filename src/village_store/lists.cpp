#include "village_store/lists.hpp"

#include <array>
#include <iostream>
#include <string>

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "constants/constants.hpp"
#include "json/checked_access.hpp"
#include "json/values.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

constexpr std::string_view default_picture = "/img/profile/1025.png";

// A pid stored as a number never equals an id given as text; a text one is compared as ids are
// (on Windows a game may name its village in another case).
bool pid_is(const value& pid, std::string_view id) {
  return pid.is_string() && same_name(pid.as_string(), id);
}

// A village the doors let in always lists; one that cannot (changed in memory since) is left out
// of the list with a line on the error stream, so that it never takes the others' pages down.
template <typename Visit>
void list_or_leave_out(std::string_view list, const std::string& id, Visit visit) {
  try {
    visit();
  } catch (const RequestFailure& e) {
    std::cerr << "Left out of the " << list << ": the village '" << id << "': " << e.what()
              << std::endl;
  }
}

// Static neighbours first, then saves, each in table order, with the skips of both lists. Tables
// given const are only read; given for change, each of their records draws a new stamp.
template <typename Table, typename Visit>
void for_each_listed(Table& static_neighbours, Table& saves, std::string_view userid, Visit visit) {
  for (auto& [id, record] : static_neighbours.entries()) {
    list_or_leave_out("neighbour list", id, [&] {
      const value& pid = pid_of(record);
      if (!(pid.is_string() && is_tutorial_neighbour(pid.as_string()))) visit(record);
    });
  }
  for (auto& [id, record] : saves.entries()) {
    list_or_leave_out("neighbour list", id, [&] {
      if (!pid_is(pid_of(record), userid)) visit(record);
    });
  }
}

object friend_entry(const value& record) {
  const auto& info = player_info(record);
  const auto& pic = field(info, Field::pic);
  return object{{"uid", pid_of(record)},
                {"pic_square", json::is_truthy(pic) ? pic : value(default_picture)}};
}

}  // namespace

bool is_tutorial_neighbour(std::string_view id) {
  return id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_1 ||
         id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_2 ||
         id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_3;
}

object VillageStore::save_info(const StoreLock& lock, std::string_view userid) const {
  const auto record = read_session(lock, userid);
  if (!record) throw RequestFailure("There is no save with the id '" + std::string(userid) + "'.");
  return village_summary(std::string(userid), *record);
}

array VillageStore::all_saves_info(const StoreLock&) const {
  array out;
  for (const auto& [id, record] : saves_.entries()) {
    list_or_leave_out("list of saves", id, [&] { out.push_back(village_summary(id, record)); });
  }
  return out;
}

array VillageStore::fb_friends_str(const StoreLock&, std::string_view userid) const {
  array out;
  for_each_listed(static_neighbours_, saves_, userid,
                  [&](const value& record) { out.push_back(friend_entry(record)); });
  return out;
}

array VillageStore::neighbors(const StoreLock&, std::string_view userid) {
  array out;
  for_each_listed(static_neighbours_, saves_, userid, [&](value& record) {
    copy_first_map_counts_to_player_info(record);
    out.push_back(player_info(record));
  });
  return out;
}

}  // namespace tarnholm::village_store
