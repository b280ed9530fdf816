/*
 * Keeps, lists, prunes and restores earlier versions of the save files. A write reaches
 * keep_in_history directly or through keep_in_history_if_due, which first asks whether enough time
 * has passed; it copies the save's text to a file named by time, then prunes. The file names are
 * the only index: each listing parses them again, and the caches spare repeated folder listings
 * and summaries. A restore checks the chosen copy completely, keeps the current save, and only
 * then replaces the village in memory and on disk.
 */
#include "village_store/history.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "platform/calendar.hpp"
#include "platform/paths.hpp"
#include "village_store/lists.hpp"
#include "village_store/replaced_villages.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t seconds_per_day = 24 * 60 * 60;

// What the caches know a history folder by: its path as the file system compares names, so
// that ids that differ only in case share what is known of their one folder on Windows.
std::string folder_key(const fs::path& dir) { return name_key(platform::utf8_text(dir)); }

struct HistoryFile {
  std::string name;
  std::int64_t time = 0;
  // Tells copies of the same second apart: 1 is the name without a number, 2 is "-2", and a higher
  // one counts as newer.
  int sequence = 1;
};

std::string utc_stamp(std::int64_t time) {
  return formatted_time(time, "%Y-%m-%dT%H-%M-%SZ", TimeZone::utc);
}

// The name parsed back into its time and sequence; a name that history_file_name would not
// write gives nothing.
std::optional<HistoryFile> parse_history_name(std::string_view name) {
  constexpr std::size_t stamp_size = 20;  // "2026-12-15T16-38-12Z"
  // This length check comes first so that the stamp and the suffix cannot overlap in the cuts
  // below.
  if (name.size() < stamp_size + save_file_suffix.size() || !name.ends_with(save_file_suffix)) {
    return {};
  }
  const std::string stamp(name.substr(0, stamp_size));
  std::tm utc{};
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d-%2d-%2dZ", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
    return {};
  }
  // std::tm counts years from 1900 and months from 0, so "2026-12" becomes 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::int64_t time = platform::time_from_utc(utc);
  std::string_view rest =
      name.substr(stamp_size, name.size() - stamp_size - save_file_suffix.size());
  int sequence = 1;
  if (!rest.empty()) {
    // At most "-" and five characters, so the number stays within an int.
    if (rest.size() > 6 || rest[0] != '-') return {};
    sequence = std::atoi(std::string(rest.substr(1)).c_str());
  }
  // Writing the name again is the real check, as sscanf is lenient: it reports six fields even
  // when the "Z" is missing, and it takes a day such as February 30. "-1" and "-02" fail here too,
  // since the writer would give no number and "-2".
  if (sequence < 1 || history_file_name(time, sequence) != name) return {};
  return HistoryFile{std::string(name), time, sequence};
}

// The kept files of a folder, newest first; other entries are left alone.
std::vector<HistoryFile> list_history(platform::FileSystem& files, const fs::path& dir) {
  std::vector<HistoryFile> kept;
  std::error_code ec;
  // The error code is not looked at, so a village without a history folder yet simply has no
  // copies.
  for (const auto& entry : files.list_folder(dir, ec)) {
    auto file = parse_history_name(platform::utf8_text(entry.name));
    if (file && entry.kind == platform::EntryKind::file) kept.push_back(std::move(*file));
  }
  std::sort(kept.begin(), kept.end(), [](const HistoryFile& a, const HistoryFile& b) {
    return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
  });
  return kept;
}

// Whether `text` is byte for byte the newest kept copy among `files` (newest first). Such a copy
// would add nothing, and would push a real earlier version out of the history: a save that each
// load rewrites, or the version a restore has just kept, kept again by the write that follows.
bool same_as_newest(platform::FileSystem& files, const fs::path& dir,
                    const std::vector<HistoryFile>& kept, std::string_view text) {
  if (kept.empty()) return false;
  const auto newest = dir / kept.front().name;
  // Comparing sizes first spares reading the copy in the common case of a changed save. A size
  // that cannot be had counts as different.
  if (files.file_size(newest) != text.size()) return false;
  try {
    return json::read_file_text(files, newest).view() == text;
  } catch (const std::exception&) {
    return false;  // unreadable: a fresh copy is the safe side
  }
}

// `kept` must include the copy just written, as the policy counts it among the newest. The
// positions returned index `kept`, so it must not change in between.
void prune(platform::FileSystem& files, HistoryCache& cache, const HistoryPolicy& policy,
           const fs::path& dir, const std::vector<HistoryFile>& kept, std::int64_t now) {
  std::vector<std::int64_t> times;
  for (const auto& file : kept) times.push_back(file.time);
  for (auto position : history_to_prune(times, now, policy)) {
    const auto path = dir / kept[position].name;
    // The summary goes with its file, so the cache does not grow with copies that are gone.
    cache.summaries.erase(platform::utf8_text(path));
    files.remove_file(path);
  }
}

HistoryCache::Summary read_summary(platform::FileSystem& files, const fs::path& path,
                                   std::uintmax_t size) {
  // Both values start as "?", so a copy that fails to parse, or fails halfway, still gives a
  // summary that can be shown and cached.
  HistoryCache::Summary summary{size, "?", "?"};
  try {
    auto record = parse_save_text(read_save_file(files, path));
    if (!record) return summary;
    const auto info = village_summary("history", *record);
    summary.level = json::plain_text(info.at(summary_key::level));
    summary.xp = json::plain_text(info.at(summary_key::xp));
  } catch (const std::exception&) {
    // A copy that cannot be summarised is still listed; restoring it reports what is wrong.
  }
  return summary;
}

}  // namespace

void VillageStore::set_history_policy(const StoreLock&, const HistoryPolicy& policy) {
  history_policy_ = policy;
}

HistoryPolicy VillageStore::history_policy(const StoreLock&) const { return history_policy_; }

fs::path VillageStore::history_dir(std::string_view userid) const {
  return entry_path(paths_.saves_dir / std::string(history_folder_name), userid);
}

std::optional<std::int64_t> VillageStore::newest_copy_time(const StoreLock&,
                                                           std::string_view userid) {
  auto& times = history_cache_.newest_copy_times;
  const auto dir = history_dir(userid);
  const std::string key = platform::utf8_text(dir);
  if (auto it = times.find(key); it != times.end()) return it->second;
  const auto kept = list_history(files(), dir);
  // Having no copies is not remembered, so the folder is listed again at the next call.
  if (kept.empty()) return std::nullopt;
  times[key] = kept.front().time;
  return kept.front().time;
}

std::string history_file_name(std::int64_t time, int sequence) {
  std::string name = utc_stamp(time);
  if (sequence > 1) name += "-" + std::to_string(sequence);
  return name + std::string(save_file_suffix);
}

std::optional<std::int64_t> history_file_time(std::string_view name) {
  auto file = parse_history_name(name);
  if (!file) return std::nullopt;
  return file->time;
}

std::vector<HistoryEntry> VillageStore::history_entries(const StoreLock&, std::string_view userid) {
  std::vector<HistoryEntry> entries;
  const auto dir = history_dir(userid);
  for (const auto& file : list_history(files(), dir)) {
    const auto path = dir / file.name;
    const std::uintmax_t size = files().file_size(path).value_or(static_cast<std::uintmax_t>(-1));
    auto& cached = history_cache_.summaries[platform::utf8_text(path)];
    // An empty level marks an entry the cache has just created. A failed summary holds "?"
    // instead, so an unreadable copy is not read again at each listing unless its size changes.
    if (cached.level.empty() || cached.size != size) cached = read_summary(files(), path, size);
    entries.push_back(HistoryEntry{file.name, file.time, cached.level, cached.xp});
  }
  return entries;
}

// Throws when the copy cannot be made, and each caller decides what that means: a restore stops,
// while a routine write goes on with a line on the error stream. The source is read before any
// folder is made, so an unreadable save leaves no empty folder behind.
void VillageStore::keep_in_history(const StoreLock&, std::string_view userid,
                                   const fs::path& source, std::int64_t now) {
  platform::FileText text;
  try {
    text = read_save_file(files(), source);
  } catch (const platform::FileTooLarge& e) {
    throw RequestFailure(too_large_sentence(e.size));
  } catch (const std::exception& e) {
    throw RequestFailure(e.what());
  }
  const auto dir = history_dir(userid);
  std::error_code ec;
  if (!files().create_folders(dir, ec)) {
    throw RequestFailure("Could not make the history folder '" + platform::utf8_text(dir) +
                         "': " + ec.message());
  }
  auto kept = list_history(files(), dir);
  if (same_as_newest(files(), dir, kept, text)) {
    // The content is known to be kept as of now, so the interval starts again although no file was
    // written.
    history_cache_.newest_copy_times[folder_key(dir)] = now;
    return;
  }
  int sequence = 1;
  // Finds the first free number for this second: with copies 1 and 2 already there, the new one
  // becomes "-3".
  while (std::any_of(kept.begin(), kept.end(), [&](const HistoryFile& f) {
    return f.time == now && f.sequence == sequence;
  })) {
    ++sequence;
  }
  const std::string name = history_file_name(now, sequence);
  replace_file(files(), dir, name, text);
  // Noted after the file is written, so that a failed write does not pass for a fresh copy.
  history_cache_.newest_copy_times[folder_key(dir)] = now;
  // The new copy goes in front so that, among copies of the same second, pruning ranks it as the
  // newest.
  kept.insert(kept.begin(), HistoryFile{name, now, sequence});
  prune(files(), history_cache_, history_policy_, dir, kept, now);
}

void VillageStore::keep_in_history_if_due(const StoreLock& lock, std::string_view userid,
                                          std::int64_t now) {
  // The insert succeeds once per folder and run. That first write skips the interval and tries a
  // copy at once; if the save equals the newest copy, keep_in_history adds nothing.
  const bool first_of_run =
      history_cache_.written_this_run.insert(folder_key(history_dir(userid))).second;
  // The known time first: while playing, this is all a batch pays.
  const auto newest = first_of_run ? std::nullopt : newest_copy_time(lock, userid);
  if (newest && now - *newest < history_policy_.interval_seconds) return;
  const auto source = entry_path(paths_.saves_dir, save_file_name(userid));
  // A village not yet written to disk has no earlier version to keep.
  if (files().kind_of(source) != platform::EntryKind::file) return;
  try {
    keep_in_history(lock, userid, source, now);
  } catch (const std::exception& e) {
    // Not passed on: a history that cannot be written must not stop the player's save.
    std::cerr << "Could not keep the previous version of the village '" << userid
              << "' in its history: " << e.what() << std::endl;
  }
}

std::vector<std::size_t> history_to_prune(const std::vector<std::int64_t>& times, std::int64_t now,
                                          const HistoryPolicy& policy) {
  std::vector<std::size_t> order(times.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts positions, not times, since the caller needs positions. Being stable, it leaves equal
  // times in the caller's order, newest sequence first.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  const auto day_of = [](std::int64_t t) {
    // Division rounds toward zero, which would put the seconds on both sides of 1970 into one day.
    // This rounds down instead: -1 gives -86400 / 86400 = -1, and 0 gives 0.
    return t >= 0 ? t / seconds_per_day : (t - seconds_per_day + 1) / seconds_per_day;
  };
  const std::int64_t daily_from = now - policy.daily_days * seconds_per_day;
  std::unordered_set<std::int64_t> days_kept;
  std::vector<std::size_t> pruned;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::size_t i = order[rank];
    const bool newest = rank < policy.newest_kept;
    // Evaluated for the newest copies too, so they use up their day. With newest_kept 2 and copies
    // at 12:00, 11:00 and 10:00 of one day, the first claims the day, the second stays by rank and
    // the third is pruned.
    const bool daily = times[i] > daily_from && days_kept.insert(day_of(times[i])).second;
    if (!newest && !daily) pruned.push_back(i);
  }
  std::sort(pruned.begin(), pruned.end());
  return pruned;
}

void VillageStore::reload_history(const StoreLock&) {
  // Forgotten because the folders may have changed on disk; the next question about a village
  // lists its folder again.
  history_cache_.newest_copy_times.clear();
  std::error_code ec;
  const auto root = paths_.saves_dir / std::string(history_folder_name);
  for (const auto& entry : files().list_folder(root, ec)) {
    if (entry.kind == platform::EntryKind::folder) {
      remove_leftover_temporaries(files(), root / entry.name);
    }
  }
}

std::string local_time_text(std::int64_t time) {
  return formatted_time(time, "%Y-%m-%d %H:%M:%S", TimeZone::local);
}

// Each refusal before the swap leaves the village in memory as it was, and the notice tells the
// player why.
StoreNotice VillageStore::restore_from_history(const StoreLock& lock, std::string_view userid,
                                               std::string_view file) {
  const std::string id(userid);
  if (!read_session(lock, userid)) return {false, "There is no village with the id '" + id + "'."};
  // `file` comes from the request: it must parse as a history name and also resolve to a single
  // entry inside this village's folder.
  const auto time = history_file_time(file);
  const auto path = path_inside(history_dir(userid), file, Reach::one_entry);
  if (!time || !path || files().kind_of(*path) != platform::EntryKind::file) {
    return {false, "That version is no longer in the village's history."};
  }
  platform::FileText text;
  try {
    // Read in full before the current version is kept, because that step prunes and may remove
    // this very copy.
    text = read_save_file(files(), *path);
  } catch (const platform::FileTooLarge& e) {
    return {false, "That version cannot be restored. " + too_large_sentence(e.size)};
  } catch (const std::exception& e) {
    return {false, std::string("That version cannot be read: ") + e.what()};
  }
  auto check = check_save_text(text);
  if (!check.save) return {false, "That version cannot be restored. " + check.problem};
  if (!same_name(check.save->id, id)) {
    return {false, "That version belongs to another village ('" + check.save->id + "')."};
  }

  const auto save_path = entry_path(paths_.saves_dir, save_file_name(id));
  // Without a save file there is nothing to keep. Otherwise a failure to keep it ends the restore,
  // since the current version would be lost.
  if (files().kind_of(save_path) == platform::EntryKind::file) {
    try {
      keep_in_history(lock, userid, save_path, timestamp_now());
    } catch (const std::exception& e) {
      return {false, std::string("Nothing was restored: the current version could not be kept "
                                 "in the history first. ") +
                         e.what()};
    }
  }
  const auto record = session(lock, userid);
  // The old record is held until the write succeeds; if save_session throws, it is moved back and
  // play goes on with it.
  boost::json::value previous = std::move(*record);
  *record = std::move(check.save->record);
  mark_replaced(lock, userid);
  try {
    save_session(lock, userid);
  } catch (const std::exception& e) {
    *record = std::move(previous);
    return {false, std::string("Nothing was restored: ") + e.what()};
  }

  return {true, describe_village(id, *record) + " is back to its version of " +
                    local_time_text(*time) + ". The version it replaced is kept in its history."};
}

}  // namespace tarnholm::village_store
