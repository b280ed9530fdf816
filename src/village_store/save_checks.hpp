// The checks a save file passes before it enters the store, shared by the loader, the restore
// from history and the import of a save file, so that all three take exactly the same files.
// Pure functions over their arguments, except that migration prints its console lines.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_names.hpp"
#include "platform/files.hpp"
#include "village_store/save_file.hpp"
#include "village_store/version.hpp"

namespace tarnholm::village_store {

// The file at `path` read whole through `files`, as json::read_file_text does, but
// platform::FileTooLarge with nothing read when it holds more than json::max_save_file_bytes
// (save_file.hpp).
platform::FileText read_save_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  platform::FileText&& reuse = platform::FileText());

// "The file holds 1,073,741,824 bytes; a save may hold at most 67,108,864." for a refusal.
std::string too_large_sentence(std::uint64_t size);

// The end of the load line of a save that gave no record: "Corrupted JSON.", or for a file
// over json::max_save_file_bytes "Too large: 1,073,741,824 bytes, over the bound of 67,108,864.
// Save skipped."
std::string unread_save_outcome(platform::FileSystem& files, const std::filesystem::path& path);

// Why `id` cannot name a village's files ("{id}.save.json", its temporary, its history folder),
// as a sentence for the player: too long, a character a file name cannot hold, empty or a dot
// name, a device name, a trailing dot or space. Nothing when it can.
std::optional<std::string> village_id_problem(std::string_view id,
                                              NameRules rules = platform::native_name_rules());

// The id of a save that holds the contract of every door (save_schema.hpp) and whose pid can
// name its files, or nothing.
std::optional<std::string> loadable_id(const boost::json::value& record);
// The same for a static neighbour, whose contract is what the lists and player info rely on.
std::optional<std::string> loadable_neighbour_id(const boost::json::value& record);

// The record of a save's text, or nothing when the text is not JSON.
std::optional<boost::json::value> parse_save_text(std::string_view text);

// migrate_loaded_save, with a save that cannot be migrated given back as nothing.
std::optional<Migration> try_migrate(boost::json::value& record);

// A save text that passed every check: its record (migrated) and its id.
struct CheckedSave {
  boost::json::value record;
  std::string id;
  Migration migration = Migration::current;
};

// Every check of the loader in its order, with the player-facing reason of a refusal.
struct SaveCheck {
  std::optional<CheckedSave> save;
  std::string problem;  // empty when `save` is set
};
SaveCheck check_save_text(std::string_view text);

}  // namespace tarnholm::village_store
