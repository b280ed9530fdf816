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

// Static neighbours first, then saves, each in table order, with the skips of both lists.
template <typename Visit>
void for_each_listed(const StoreLock& lock, std::string_view userid,
                     Visit visit) TARNHOLM_REQUIRES_STORE {
  for (const auto& entry : static_neighbour_entries(lock)) {
    list_or_leave_out("neighbour list", entry.id, [&] {
      const value& pid = pid_of(entry.record);
      if (!(pid.is_string() && is_tutorial_neighbour(pid.as_string()))) visit(entry);
    });
  }
  for (const auto& entry : save_entries(lock)) {
    list_or_leave_out("neighbour list", entry.id, [&] {
      if (!pid_is(pid_of(entry.record), userid)) visit(entry);
    });
  }
}

object friend_entry(const TableEntry& entry) {
  const auto& info = player_info(entry.record);
  const auto& pic = field(info, Field::pic);
  return object{{"uid", pid_of(entry.record)},
                {"pic_square", json::is_truthy(pic) ? pic : value(default_picture)}};
}

}  // namespace

bool is_tutorial_neighbour(std::string_view id) {
  return id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_1 ||
         id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_2 ||
         id == Constant::NEIGHBOUR_ARTHUR_GUINEVERE_3;
}

object save_info(const StoreLock& lock, std::string_view userid) {
  const auto record = read_session(lock, userid);
  if (!record) throw RequestFailure("There is no save with the id '" + std::string(userid) + "'.");
  return village_summary(std::string(userid), *record);
}

array all_saves_info(const StoreLock& lock) {
  array out;
  for (const auto& entry : read_save_entries(lock)) {
    list_or_leave_out("list of saves", entry.id,
                      [&] { out.push_back(village_summary(entry.id, entry.record)); });
  }
  return out;
}

array fb_friends_str(const StoreLock& lock, std::string_view userid) {
  array out;
  for_each_listed(lock, userid,
                  [&](const TableEntry& entry) { out.push_back(friend_entry(entry)); });
  return out;
}

array neighbors(const StoreLock& lock, std::string_view userid) {
  array out;
  for_each_listed(lock, userid, [&](const TableEntry& entry) {
    copy_first_map_counts_to_player_info(entry.record);
    out.push_back(player_info(entry.record));
  });
  return out;
}

}  // namespace tarnholm::village_store
