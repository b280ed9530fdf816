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
#include "village_store/test_hooks.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t seconds_per_day = 24 * 60 * 60;

HistoryCache& cache(const StoreLock& lock) TARNHOLM_REQUIRES_STORE {
  return VillageStore::instance().history_cache(lock);
}

// What the caches know a history folder by: its path as the file system compares names, so
// that ids that differ only in case share what is known of their one folder on Windows.
std::string folder_key(const fs::path& dir) { return name_key(platform::utf8_text(dir)); }

struct HistoryFile {
  std::string name;
  std::int64_t time = 0;
  int sequence = 1;
};

std::string utc_stamp(std::int64_t time) {
  return formatted_time(time, "%Y-%m-%dT%H-%M-%SZ", TimeZone::utc);
}

// The name parsed back into its time and sequence; a name that history_file_name would not
// write gives nothing.
std::optional<HistoryFile> parse_history_name(std::string_view name) {
  constexpr std::size_t stamp_size = 20;  // "2026-12-15T16-38-12Z"
  if (name.size() < stamp_size + save_file_suffix.size() || !name.ends_with(save_file_suffix)) {
    return {};
  }
  const std::string stamp(name.substr(0, stamp_size));
  std::tm utc{};
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d-%2d-%2dZ", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
    return {};
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::int64_t time = platform::time_from_utc(utc);
  std::string_view rest =
      name.substr(stamp_size, name.size() - stamp_size - save_file_suffix.size());
  int sequence = 1;
  if (!rest.empty()) {
    if (rest.size() > 6 || rest[0] != '-') return {};
    sequence = std::atoi(std::string(rest.substr(1)).c_str());
  }
  if (sequence < 1 || history_file_name(time, sequence) != name) return {};
  return HistoryFile{std::string(name), time, sequence};
}

// The kept files of a folder, newest first; other entries are left alone.
std::vector<HistoryFile> list_history(const fs::path& dir) {
  std::vector<HistoryFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto file = parse_history_name(platform::utf8_text(it->path().filename()));
    std::error_code kind_error;
    if (file && it->is_regular_file(kind_error)) files.push_back(std::move(*file));
  }
  std::sort(files.begin(), files.end(), [](const HistoryFile& a, const HistoryFile& b) {
    return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
  });
  return files;
}

std::optional<std::int64_t> newest_copy_time(const StoreLock& lock,
                                             std::string_view userid) TARNHOLM_REQUIRES_STORE {
  auto& times = cache(lock).newest_copy_times;
  const auto dir = history_dir(userid);
  const std::string key = folder_key(dir);
  if (auto it = times.find(key); it != times.end()) return it->second;
  auto files = list_history(dir);
  if (files.empty()) return std::nullopt;
  times[key] = files.front().time;
  return files.front().time;
}

// Whether `text` is byte for byte the newest kept copy among `files` (newest first). Such a copy
// would add nothing, and would push a real earlier version out of the history: a save that each
// load rewrites, or the version a restore has just kept, kept again by the write that follows.
bool same_as_newest(const fs::path& dir, const std::vector<HistoryFile>& files,
                    std::string_view text) {
  if (files.empty()) return false;
  const auto newest = dir / files.front().name;
  std::error_code ec;
  if (fs::file_size(newest, ec) != text.size() || ec) return false;
  try {
    return json::read_file_text(newest).view() == text;
  } catch (const std::exception&) {
    return false;  // unreadable: a fresh copy is the safe side
  }
}

void prune(const StoreLock& lock, const fs::path& dir, const std::vector<HistoryFile>& files,
           std::int64_t now) TARNHOLM_REQUIRES_STORE {
  std::vector<std::int64_t> times;
  for (const auto& file : files) times.push_back(file.time);
  for (auto position : history_to_prune(times, now, history_policy(lock))) {
    const auto path = dir / files[position].name;
    cache(lock).summaries.erase(platform::utf8_text(path));
    std::error_code ec;
    fs::remove(path, ec);
  }
}

HistoryCache::Summary read_summary(const fs::path& path, std::uintmax_t size) {
  HistoryCache::Summary summary{size, "?", "?"};
  try {
    auto record = parse_save_text(read_save_file(path));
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

void set_history_policy(const StoreLock& lock, const HistoryPolicy& policy) {
  VillageStore::instance().history_policy(lock) = policy;
}

const HistoryPolicy& history_policy(const StoreLock& lock) {
  return VillageStore::instance().history_policy(lock);
}

fs::path history_dir(std::string_view userid) {
  return entry_path(store_paths().saves_dir / std::string(history_folder_name), userid);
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

std::vector<HistoryEntry> history_entries(const StoreLock& lock, std::string_view userid) {
  std::vector<HistoryEntry> entries;
  const auto dir = history_dir(userid);
  for (const auto& file : list_history(dir)) {
    const auto path = dir / file.name;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    auto& cached = cache(lock).summaries[platform::utf8_text(path)];
    if (cached.level.empty() || cached.size != size) cached = read_summary(path, size);
    entries.push_back(HistoryEntry{file.name, file.time, cached.level, cached.xp});
  }
  return entries;
}

void keep_in_history(const StoreLock& lock, std::string_view userid, const fs::path& source,
                     std::int64_t now) {
  platform::FileText text;
  try {
    text = read_save_file(source);
  } catch (const platform::FileTooLarge& e) {
    throw RequestFailure(too_large_sentence(e.size));
  } catch (const std::exception& e) {
    throw RequestFailure(e.what());
  }
  const auto dir = history_dir(userid);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    throw RequestFailure("Could not make the history folder '" + platform::utf8_text(dir) +
                         "': " + ec.message());
  }
  auto files = list_history(dir);
  if (same_as_newest(dir, files, text)) {
    cache(lock).newest_copy_times[folder_key(dir)] = now;
    return;
  }
  int sequence = 1;
  while (std::any_of(files.begin(), files.end(), [&](const HistoryFile& f) {
    return f.time == now && f.sequence == sequence;
  })) {
    ++sequence;
  }
  const std::string name = history_file_name(now, sequence);
  replace_file(dir, name, text);
  cache(lock).newest_copy_times[folder_key(dir)] = now;
  files.insert(files.begin(), HistoryFile{name, now, sequence});
  prune(lock, dir, files, now);
}

void keep_in_history_if_due(const StoreLock& lock, std::string_view userid, std::int64_t now) {
  const bool first_of_run =
      cache(lock).written_this_run.insert(folder_key(history_dir(userid))).second;
  // The known time first: while playing, this is all a batch pays.
  const auto newest = first_of_run ? std::nullopt : newest_copy_time(lock, userid);
  if (newest && now - *newest < history_policy(lock).interval_seconds) return;
  const auto source = entry_path(store_paths().saves_dir, save_file_name(userid));
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return;
  try {
    keep_in_history(lock, userid, source, now);
  } catch (const std::exception& e) {
    std::cerr << "Could not keep the previous version of the village '" << userid
              << "' in its history: " << e.what() << std::endl;
  }
}

std::vector<std::size_t> history_to_prune(const std::vector<std::int64_t>& times, std::int64_t now,
                                          const HistoryPolicy& policy) {
  std::vector<std::size_t> order(times.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  const auto day_of = [](std::int64_t t) {
    return t >= 0 ? t / seconds_per_day : (t - seconds_per_day + 1) / seconds_per_day;
  };
  const std::int64_t daily_from = now - policy.daily_days * seconds_per_day;
  std::unordered_set<std::int64_t> days_kept;
  std::vector<std::size_t> pruned;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::size_t i = order[rank];
    const bool newest = rank < policy.newest_kept;
    const bool daily = times[i] > daily_from && days_kept.insert(day_of(times[i])).second;
    if (!newest && !daily) pruned.push_back(i);
  }
  std::sort(pruned.begin(), pruned.end());
  return pruned;
}

void reload_history(const StoreLock& lock) {
  cache(lock).newest_copy_times.clear();
  std::error_code ec;
  const auto root = store_paths().saves_dir / std::string(history_folder_name);
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    if (it->is_directory(kind_error)) remove_leftover_temporaries(it->path());
  }
}

std::string local_time_text(std::int64_t time) {
  return formatted_time(time, "%Y-%m-%d %H:%M:%S", TimeZone::local);
}

StoreNotice restore_from_history(const StoreLock& lock, std::string_view userid,
                                 std::string_view file) {
  const std::string id(userid);
  if (!read_session(lock, userid)) return {false, "There is no village with the id '" + id + "'."};
  const auto time = history_file_time(file);
  const auto path = path_inside(history_dir(userid), file, Reach::one_entry);
  std::error_code ec;
  if (!time || !path || !fs::is_regular_file(*path, ec)) {
    return {false, "That version is no longer in the village's history."};
  }
  platform::FileText text;
  try {
    text = read_save_file(*path);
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

  test_hooks::crash_point("restore-before-history-copy");
  const auto save_path = entry_path(store_paths().saves_dir, save_file_name(id));
  if (fs::is_regular_file(save_path, ec)) {
    try {
      keep_in_history(lock, userid, save_path, timestamp_now());
    } catch (const std::exception& e) {
      return {false, std::string("Nothing was restored: the current version could not be kept "
                                 "in the history first. ") +
                         e.what()};
    }
  }
  test_hooks::crash_point("restore-after-history-copy");

  const auto record = session(lock, userid);
  boost::json::value previous = std::move(*record);
  *record = std::move(check.save->record);
  mark_replaced(lock, userid);
  try {
    save_session(lock, userid);
  } catch (const std::exception& e) {
    *record = std::move(previous);
    return {false, std::string("Nothing was restored: ") + e.what()};
  }
  test_hooks::crash_point("restore-done");

  return {true, describe_village(id, *record) + " is back to its version of " +
                    local_time_text(*time) + ". The version it replaced is kept in its history."};
}

}  // namespace tarnholm::village_store
