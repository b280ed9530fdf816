// The village store's functions: the static neighbour table and the save table (both in insertion
// order, held by the store object in store_object.hpp), the village template, loading, new
// villages and writing saves.
// Every function that touches the tables needs the store lock held (TARNHOLM_REQUIRES_STORE) and
// takes the StoreLock as proof. Records are handed out through a RecordHandle and changed in place
// by the callers; a handle and what it leads to are good while the lock that found it is held.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "village_store/record_handle.hpp"
#include "village_store/store_object.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::village_store {

struct StorePaths {
  std::filesystem::path villages_dir;  // "initial.json" and the static neighbour files
  std::filesystem::path saves_dir;     // the save files; created when missing
  std::string saves_dir_text;          // how SAVES_DIR is shown in messages, e.g. "./saves"
};

// The village template's file in the villages folder.
inline constexpr std::string_view template_file_name = "initial.json";

// Set once by start-up before anything is loaded (tests set their own between tests).
void set_store_paths(const StorePaths& paths);
const StorePaths& store_paths();

// Reads "initial.json" once, at start-up. Throws StartupFailure naming the file and the problem.
void load_village_template();
// Puts `village_template` in place as if read from "initial.json", for a test that has no such
// file. Not while serving.
void install_village_template(boost::json::value village_template);

// Start-up, before anything in the saves folder is read: creates the folder when missing and
// takes this process's lock on it, unless this process holds it already. Throws StartupFailure
// when it cannot be created, is not a folder, or another server holds it.
void claim_saves_folder(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// Rebuilds both tables from disk. Throws StartupFailure when the saves folder cannot be
// created or is not a folder, or the villages folder cannot be listed. When the saves folder
// has gone while villages are loaded, they are written into a new one first (RequestFailure if
// that fails), so that none of them is dropped.
void load_saved_villages(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// The login page's reload, so that what the player changed in the folders while the server ran
// (a save put back or removed by hand) is what the server serves. Its effects, and no others:
// - both tables are rebuilt from the folders; every record gets a new change stamp, so caches
//   over the records as they were (the entry index) are dropped at their next use;
// - a save of an earlier version is migrated, its file kept in its history first, and written
//   back; a save of a version no step starts from is written back as it is; each with its lines;
// - when the saves folder was removed since the last load, it is made again and the villages
//   still in memory are written into it before it is read;
// - leftover temporaries in the saves folder and the history folders are removed, and what was
//   known of the history folders is read anew;
// - the console shows each file loaded, skipped or written.
// Villages replaced while their game was open stay marked. When a folder cannot be read (the
// saves folder gone and not creatable, a file in its place, a folder that cannot be listed),
// nothing is cleared: the tables keep what memory holds and the reason comes back for the page.
// Throws as load_saved_villages for anything else (the write of a migrated save).
std::optional<std::string> reload_villages(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// Start-up only: takes this process's lock on the saves folder when the folder exists (throwing as
// claim_saves_folder does, so a second server reads nothing there), lists the static neighbour
// files and the saves under `paths`, and reads and parses them on another thread while the
// start-up thread does other work (the configuration). A missing folder is left to
// claim_saves_folder, which says that it creates it.
// The next load_saved_villages with the same folders reads the files not begun yet itself, waits
// for the rest and takes them all instead of reading them again; it prints and decides everything
// as it would have. Later loads read from disk.
void read_villages_ahead(const StoreLock& lock, const StorePaths& paths) TARNHOLM_REQUIRES_STORE;

// Creates a village from the template, named `name` unless that is empty (the template's name),
// writes it and gives back its id.
std::string new_village(const StoreLock& lock, std::string_view name = {}) TARNHOLM_REQUIRES_STORE;
// The name a new village gets when none is given ("" without a template).
std::string new_village_name();

using VillageHandle = RecordHandle<boost::json::value>;
using VillageView = RecordHandle<const boost::json::value>;

// The save of `userid` for change (it draws a new change stamp); empty when there is none.
VillageHandle session(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;
// The save of `userid` to read: no new change stamp, so caches over it stay good.
VillageView read_session(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES_STORE;
// A number that is the same at two moments only if nothing reached the save of `userid` for
// change in between (session() and every other way to a record for change draw a new one; a
// reload or an import makes a record with a new one); 0 when there is no such save. A cache over
// a save checks it before use.
std::uint64_t save_change_stamp(const StoreLock& lock,
                                std::string_view userid) TARNHOLM_REQUIRES_STORE;
// The save of `userid`, else the static neighbour of that id, to read.
VillageView neighbor_session(const StoreLock& lock,
                             std::string_view userid) TARNHOLM_REQUIRES_STORE;
std::vector<std::string> all_saves_userid(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
std::vector<std::string> all_userid(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

// Writes the save of `userid` (must be loaded) to "{USERID}.save.json" atomically, with its
// console line; a saves folder removed since start-up is made again. Throws RequestFailure
// when the id has no save or the file cannot be written. Gives back the file it replaced, still
// open where the system allows: a request lets go of it once its answer is out.
platform::ReplacedFile save_session(const StoreLock& lock,
                                    std::string_view userid) TARNHOLM_REQUIRES_STORE;

// Walks over the tables, in table order, for the lists. The references are good while the lock
// is held. The entries for change draw a new stamp for every record; those to read draw none.
struct TableEntry {
  const std::string& id;
  boost::json::value& record;
};
struct ReadEntry {
  const std::string& id;
  const boost::json::value& record;
};
std::vector<TableEntry> static_neighbour_entries(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
std::vector<TableEntry> save_entries(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
std::vector<ReadEntry> read_static_neighbour_entries(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
std::vector<ReadEntry> read_save_entries(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
