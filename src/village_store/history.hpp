// The village history: earlier versions of each save file, kept under
// "{saves}/history/{USERID}/" with their time in the name, so that a player can go back to one.
// A copy is kept before a save file is replaced when the newest copy is older than the interval,
// and always before a migration rewrites a save, a restore or an import replaces one. Each
// village keeps its newest copies plus one a day for a month; the rest is pruned.
// Every function that reads or writes the history needs the store lock: the history, its policy
// and what is known of its folders are the store's.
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

// Set by start-up (tests set their own); HistoryPolicy is in store_object.hpp.
void set_history_policy(const StoreLock& lock, const HistoryPolicy& policy) TARNHOLM_REQUIRES_STORE;
const HistoryPolicy& history_policy(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// "{saves}/history/{USERID}".
std::filesystem::path history_dir(std::string_view userid);

// "2026-12-15T16-38-12Z.save.json" (UTC), with "-2", "-3"... before ".save.json" when that
// second already has a copy. history_file_time takes exactly these names and nothing else, so a
// name it accepts cannot leave the history folder.
std::string history_file_name(std::int64_t time, int sequence = 1);
std::optional<std::int64_t> history_file_time(std::string_view name);

// One kept copy, for the login page; level and xp are read from the file ("?" when they
// cannot be taken).
struct HistoryEntry {
  std::string file;
  std::int64_t time = 0;
  std::string level;
  std::string xp;
};
// Newest first. An id without history gives an empty list.
std::vector<HistoryEntry> history_entries(const StoreLock& lock,
                                          std::string_view userid) TARNHOLM_REQUIRES_STORE;

// Copies `source` into the history of `userid` with the crash-safe write of saves, then prunes
// that history; a source whose bytes equal the newest copy is not kept again. Throws
// RequestFailure when the copy cannot be made.
void keep_in_history(const StoreLock& lock, std::string_view userid,
                     const std::filesystem::path& source, std::int64_t now) TARNHOLM_REQUIRES_STORE;

// The copy before save_session replaces "{USERID}.save.json": made only when that file exists
// and either this is the village's first write in this run of the server or the newest copy is
// older than the interval. Never throws: a failed copy must not fail the batch, so it is
// reported on stderr.
void keep_in_history_if_due(const StoreLock& lock, std::string_view userid,
                            std::int64_t now) TARNHOLM_REQUIRES_STORE;

// The copies to prune among `times` (any order): all but the newest `newest_kept` and the
// newest of each UTC day of the last `daily_days` days before `now`. Gives positions in `times`.
std::vector<std::size_t> history_to_prune(const std::vector<std::int64_t>& times, std::int64_t now,
                                          const HistoryPolicy& policy);

// Called by each load: forgets what was known of the history folders (they are read anew, like
// the saves) and removes the temporaries that an interrupted copy left in any of them.
void reload_history(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// What a player sees of a time: "2026-12-15 16:38:12" in the computer's local time.
std::string local_time_text(std::int64_t time);

// Puts the kept copy `file` of `userid` back as its save: the copy is checked as the loader
// checks a save and must belong to that village; the current file goes to history first; then
// the copy is written as the save (crash-safe) and replaces the record in the store.
struct StoreNotice {
  bool ok = false;
  std::string text;  // for the player
};
StoreNotice restore_from_history(const StoreLock& lock, std::string_view userid,
                                 std::string_view file) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
