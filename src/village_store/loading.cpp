// VillageStore's loading: rebuilds the static neighbour table and the save table from disk.
#include <atomic>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/text.hpp"
#include "json/arena.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "village_store/folder_lock.hpp"
#include "village_store/history.hpp"
#include "village_store/read_ahead.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_object.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

namespace fs = std::filesystem;

// A folder of the load that cannot be read: the tables are left as they were.
struct FolderUnreadable : StartupFailure {
  using StartupFailure::StartupFailure;
};

// Entry names (UTF-8) in the listing's own order. Taken whole before any file is read, so that
// files written during the load (migrated saves) are not listed by this load.
std::vector<std::string> list_folder(platform::FileSystem& files, const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : files.list_folder(folder, ec)) {
    names.push_back(platform::utf8_text(entry.name));
  }
  if (ec) {
    throw FolderUnreadable("Could not list the folder '" + platform::utf8_text(folder) +
                           "': " + ec.message());
  }
  return names;
}

void prepare_saves_folder(platform::FileSystem& files, const StorePaths& paths) {
  const auto kind = files.kind_of(paths.saves_dir);
  if (kind == platform::EntryKind::none) {
    console::print_line("Creating '" + paths.saves_dir_text + "' folder...");
    std::error_code ec;
    if (!files.create_folder(paths.saves_dir, ec)) {
      console::print_line("Could not create '" + paths.saves_dir_text + "' folder.");
      const std::string cause = ec ? " (" + ec.message() + ")" : std::string();
      throw FolderUnreadable("Could not create the saves folder '" + paths.saves_dir_text + "'" +
                             cause + "." + writable_folder_advice());
    }
    return;
  }
  if (kind != platform::EntryKind::folder) {
    console::print_line("'" + paths.saves_dir_text +
                        "' is not a folder... Move the file somewhere else.");
    throw FolderUnreadable("'" + paths.saves_dir_text + "' is not a folder.");
  }
}

// The shipped neighbours' names are compared as written; a save is found under any case of its
// ending where the file system ignores case ("X.SAVE.JSON" on Windows).
bool is_neighbour_file(std::string_view name) {
  return name != template_file_name && name.ends_with(".json");
}
bool is_save_file(std::string_view name) { return name_ends_with(name, save_file_suffix); }

// Any failure to read, decode or parse gives nothing: the caller reports it as the file's outcome.
// A number beyond the floating range counts as a failure: such a record could never be written
// back, nor sent to the client. `scratch` holds the previous file's text: its memory, already
// touched, takes this file's bytes when large enough (fresh pages cost a fault each). The record
// goes into a pool of its own, taken whole for the text's size, for the same reason; it parses as
// parse_save_text does.
std::optional<boost::json::value> read_record(platform::FileSystem& files, const fs::path& path,
                                              platform::FileText& scratch) {
  try {
    scratch = read_save_file(files, path, std::move(scratch));
    json::DocumentPool pool(scratch.size());
    auto record = json::parse_json(json::without_utf8_bom(scratch), pool.storage(),
                                   json::NumberRange::finite);
    pool.give_back_unused();
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<boost::json::value> read_record(platform::FileSystem& files, const fs::path& path) {
  platform::FileText scratch;
  return read_record(files, path, scratch);
}

}  // namespace

void SharedReading::take_part() {
  platform::FileText scratch;
  for (std::size_t i = next++; i < files.size(); i = next++) {
    records[i] = read_record(*file_system, files[i], scratch);
  }
}

namespace {

std::shared_ptr<SharedReading> list_files_to_read(platform::FileSystem& files,
                                                  const StorePaths& paths) {
  auto reading = std::make_shared<SharedReading>();
  reading->file_system = &files;
  const std::pair<const fs::path*, bool (*)(std::string_view)> folders[] = {
      {&paths.villages_dir, is_neighbour_file}, {&paths.saves_dir, is_save_file}};
  for (const auto& [folder, is_loaded] : folders) {
    std::error_code ec;
    for (const auto& entry : files.list_folder(*folder, ec)) {
      const std::string name = platform::utf8_text(entry.name);
      if (!is_loaded(name)) continue;
      reading->files.push_back(*folder / entry.name);
    }
  }
  reading->records.resize(reading->files.size());
  return reading;
}

// The records read ahead, if any were: this load reads the files not begun yet itself and waits
// for the rest.
ReadAhead take_read_ahead(std::unique_ptr<PendingReadAhead>& pending) {
  if (!pending) return {};
  const std::unique_ptr<PendingReadAhead> taken = std::move(pending);
  taken->reading->take_part();
  taken->done.get();
  ReadAhead ahead;
  SharedReading& reading = *taken->reading;
  for (std::size_t i = 0; i < reading.files.size(); ++i) {
    ahead.records.emplace(platform::utf8_text(reading.files[i]), std::move(reading.records[i]));
  }
  return ahead;
}

// A record of the read-ahead if it has one for `path` (each is used once), else read now.
std::optional<boost::json::value> record_at(platform::FileSystem& files, const fs::path& path,
                                            ReadAhead& ahead) {
  auto found = ahead.records.find(platform::utf8_text(path));
  if (found == ahead.records.end()) return read_record(files, path);
  auto record = std::move(found->second);
  ahead.records.erase(found);
  return record;
}

std::string map_name(const boost::json::value& record) {
  try {
    return console_value(default_map_name(record));
  } catch (const RequestFailure&) {
    return "?";
  }
}

// The name the folder lists for `file`: on Windows it may differ in case from the one asked for.
std::string name_on_disk(platform::FileSystem& files, const fs::path& folder,
                         const fs::path& file) {
  for (const auto& name : list_folder(files, folder)) {
    if (files.same_file(folder / platform::path_from_utf8(name), file)) return name;
  }
  return platform::utf8_text(file.filename());
}

// The entries of both folders, taken before either table is cleared: a folder that cannot be
// read (gone, a file, not readable) stops the load with the tables as they were.
struct FolderListings {
  std::vector<std::string> villages;
  std::vector<std::string> saves;
};

}  // namespace

void VillageStore::load_static_neighbours(const StoreLock&, const std::vector<std::string>& names,
                                          ReadAhead& ahead) {
  for (const auto& name : names) {
    if (!is_neighbour_file(name)) continue;
    console::print_open(" * Loading static neighbour " + name + "... ");
    auto record = record_at(files(), paths_.villages_dir / platform::path_from_utf8(name), ahead);
    auto id = record ? loadable_neighbour_id(*record) : std::nullopt;
    if (!id) {
      console::print_line("Invalid neighbour");
      continue;
    }
    if (static_neighbours_.contains(*id)) {
      console::print_line("Ignored: duplicated PID '" + *id + "'.");
      continue;
    }
    static_neighbours_.store(std::move(*id), std::move(*record));
    console::print_line("Ok.");
  }
}

// Writes a migrated save back, after its file as it was went to history; during a load a write
// failure stops the load. Its save line stays open, without "Done.", as for any failed write.
void VillageStore::write_migrated(const StoreLock& lock, const std::string& id,
                                  const fs::path& loaded_from) {
  try {
    keep_in_history(lock, id, loaded_from, timestamp_now());
  } catch (const std::exception& e) {
    std::cerr << "Could not keep the village '" << id
              << "' in its history before migrating it: " << e.what() << std::endl;
  }
  try {
    save_session(lock, id);
  } catch (const RequestFailure& e) {
    throw StartupFailure(e.what());
  }
}

void VillageStore::load_save(const StoreLock& lock, const std::string& name, ReadAhead& ahead) {
  const auto path = paths_.saves_dir / platform::path_from_utf8(name);
  console::print_open(" * Loading save at " + platform::joined_text(paths_.saves_dir_text, name) +
                      "... ");
  auto record = record_at(files(), path, ahead);
  if (!record) {
    console::print_line(unread_save_outcome(files(), path));
    return;
  }
  auto id = loadable_id(*record);
  if (!id) {
    console::print_line("Invalid Save.");
    return;
  }
  // A copy under another name must not shadow the file that the store writes this village to.
  // On Windows a name that differs only in case is this very file, not a copy.
  const std::string canonical = save_file_name(*id);
  const fs::path canonical_path = entry_path(paths_.saves_dir, canonical);
  if (!same_name(name, canonical) && files().kind_of(canonical_path) != platform::EntryKind::none &&
      !files().same_file(canonical_path, path)) {
    console::print_line("Ignored: '" + name_on_disk(files(), paths_.saves_dir, canonical_path) +
                        "' holds this village.");
    return;
  }
  console::print_line("(" + map_name(*record) + ") Ok.");
  // Migrated before it enters the table, so that a save that cannot be migrated leaves the
  // table as it was.
  const auto migration = try_migrate(*record);
  if (!migration) {
    console::print_line("   > Migration failed. Save skipped.");
    return;
  }
  saves_.store(*id, std::move(*record));
  if (written_back(*migration)) write_migrated(lock, *id, path);
}

// A reload that finds the saves folder gone (removed while the server ran) writes the villages
// still in memory into a new one first: the reload then finds them instead of an empty folder.
void VillageStore::restore_missing_folder(const StoreLock& lock) {
  if (loaded_folder_ != paths_.saves_dir ||
      files().kind_of(paths_.saves_dir) != platform::EntryKind::none) {
    return;
  }
  for (const auto& id : all_saves_userid(lock)) save_session(lock, id);
}

void VillageStore::claim_saves_folder(const StoreLock& lock) {
  prepare_saves_folder(files(), paths_);
  lock_saves_folder(lock, paths_.saves_dir, paths_.saves_dir_text);
}

void VillageStore::load_saved_villages(const StoreLock& lock) {
  ReadAhead ahead = take_read_ahead(pending_read_ahead_);
  restore_missing_folder(lock);
  prepare_saves_folder(files(), paths_);
  FolderListings listings;
  listings.villages = list_folder(files(), paths_.villages_dir);
  remove_leftover_temporaries(files(), paths_.saves_dir);
  reload_history(lock);
  listings.saves = list_folder(files(), paths_.saves_dir);
  static_neighbours_.clear();
  saves_.clear();
  load_static_neighbours(lock, listings.villages, ahead);
  loaded_folder_ = paths_.saves_dir;
  for (const auto& name : listings.saves) {
    if (is_save_file(name)) load_save(lock, name, ahead);
  }
}

std::optional<std::string> VillageStore::reload_villages(const StoreLock& lock) {
  try {
    load_saved_villages(lock);
    return std::nullopt;
  } catch (const FolderUnreadable& e) {
    return std::string(e.what());
  }
}

void VillageStore::read_villages_ahead(const StoreLock& lock) {
  if (pending_read_ahead_) return;
  if (files().kind_of(paths_.saves_dir) == platform::EntryKind::folder) {
    lock_saves_folder(lock, paths_.saves_dir, paths_.saves_dir_text);
  }
  auto reading = list_files_to_read(files(), paths_);
  auto done = std::async(std::launch::async, [reading] { reading->take_part(); });
  pending_read_ahead_ =
      std::make_unique<PendingReadAhead>(PendingReadAhead{std::move(reading), std::move(done)});
}

}  // namespace tarnholm::village_store
