// The village history: earlier versions of each save file, kept under
// "{saves}/history/{USERID}/" with their time in the name, so that a player can go back to one.
// A copy is kept before a save file is replaced when the newest copy is older than the interval,
// and always before a migration rewrites a save, a restore or an import replaces one. Each
// village keeps its newest copies plus one a day for a month; the rest is pruned.
// The store's methods read and write the history (history.cpp), under its lock: the history, its
// policy and what is known of its folders are the store's. Here: the names of kept files and
// which to prune, pure functions any thread may call.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

inline constexpr std::string_view history_folder_name = "history";

// "2026-12-15T16-38-12Z.save.json" (UTC), with "-2", "-3"... before ".save.json" when that
// second already has a copy. history_file_time takes exactly these names and nothing else, so a
// name it accepts cannot leave the history folder.
std::string history_file_name(std::int64_t time, int sequence = 1);
std::optional<std::int64_t> history_file_time(std::string_view name);

// One kept copy (VillageStore::history_entries), for the login page; level and xp are read from the
// file ("?" when they cannot be taken).
struct HistoryEntry {
  std::string file;
  std::int64_t time = 0;
  std::string level;
  std::string xp;
};
// The copies to prune among `times` (any order): all but the newest `newest_kept` and the
// newest of each UTC day of the last `daily_days` days before `now`. Gives positions in `times`.
std::vector<std::size_t> history_to_prune(const std::vector<std::int64_t>& times, std::int64_t now,
                                          const HistoryPolicy& policy);

// What a player sees of a time: "2026-12-15 16:38:12" in the computer's local time.
std::string local_time_text(std::int64_t time);

// The outcome of a restore (VillageStore::restore_from_history).
struct StoreNotice {
  bool ok = false;
  std::string text;  // for the player
};

}  // namespace tarnholm::village_store
