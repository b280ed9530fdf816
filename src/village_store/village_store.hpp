// The village store: the static neighbour table and the save table (both in insertion order),
// the village template, loading, new villages and writing saves.
// Every function here expects the store lock to be held by the caller, except during start-up
// (one thread). Records are handed out by pointer and changed in place by the callers.
#pragma once
#include <boost/json.hpp>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnholm::village_store {

struct StorePaths {
  std::filesystem::path villages_dir;  // "initial.json" and the static neighbour files
  std::filesystem::path saves_dir;     // the save files; created when missing
  std::string saves_dir_text;          // how SAVES_DIR is shown in messages, e.g. "./saves"
};

// The store lock: held by every request handler that touches the store for its whole run.
std::mutex& store_lock();

void set_store_paths(const StorePaths& paths);
const StorePaths& store_paths();

// Reads "initial.json" once. Throws StartupFailure naming the file and the problem.
void load_village_template();
// Tests may install a template directly.
void install_village_template(boost::json::value village_template);

// Start-up, before anything in the saves folder is read: creates the folder when missing and
// takes this process's lock on it. Throws StartupFailure when it cannot be created, is not a
// folder, or another server holds it.
void claim_saves_folder();

// Rebuilds both tables from disk. Throws StartupFailure when the saves folder cannot be
// created or is not a folder, or the villages folder cannot be listed. When the saves folder
// has gone while villages are loaded, they are written into a new one first (RequestFailure if
// that fails), so that none of them is dropped.
void load_saved_villages();

// Start-up only: reads and parses the static neighbour files and the saves under `paths` on
// another thread, while the start-up thread does other work (the configuration). The next
// load_saved_villages with the same folders waits for them and takes them instead of reading the
// files itself; it prints and decides everything as it would have. Later loads read from disk.
void read_villages_ahead(const StorePaths& paths);

// Creates a village from the template, writes it and gives back its id.
std::string new_village();

boost::json::value* session(std::string_view userid);
boost::json::value* neighbor_session(std::string_view userid);
std::vector<std::string> all_saves_userid();
std::vector<std::string> all_userid();

// Writes the save of `userid` (must be loaded) to "{USERID}.save.json" atomically, with its
// console line; a saves folder removed since start-up is made again. Throws RequestFailure
// when the id has no save or the file cannot be written.
void save_session(std::string_view userid);

bool is_valid_village(const boost::json::value& save);

// Read-only walks over the tables, in table order, for the lists.
struct TableEntry {
  const std::string& id;
  boost::json::value& record;
};
std::vector<TableEntry> static_neighbour_entries();
std::vector<TableEntry> save_entries();

// The text form of a pid: a text as it is, a number in decimal digits.
std::string pid_text(const boost::json::value& pid);

}  // namespace tarnholm::village_store
