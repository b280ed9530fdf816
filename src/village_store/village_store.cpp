#include "village_store/village_store.hpp"

#include <optional>
#include <utility>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "village_store/folder_lock.hpp"
#include "village_store/history.hpp"
#include "village_store/random_values.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_object.hpp"
#include "village_store/version.hpp"

namespace tarnholm::village_store {
namespace {

// What new_village needs of the template, so that a bad one stops start-up, not a request.
std::string template_problem(const boost::json::value& doc) {
  if (!is_valid_village(doc)) {
    return "it is not a village record (playerInfo, maps and privateState, maps with stone, "
           "food and items, no oil or steel)";
  }
  // Every new village is a save of the current version: it must pass what every door checks.
  auto stamped = doc;
  set_version(stamped, version_code);
  if (auto problem = save_contract_problem(stamped)) {
    problem->pop_back();  // the sentence's own full stop: the message adds one
    return *problem;
  }
  try {
    player_info(doc);
    private_state(doc);
    map_at(doc, 0);
  } catch (const RequestFailure& e) {
    return e.what();
  }
  return {};
}

std::vector<std::string> ids_of(const VillageTable& table) {
  std::vector<std::string> out;
  out.reserve(table.entries().size());
  for (const auto& entry : table.entries()) out.push_back(entry.first);
  return out;
}

}  // namespace

// The folder may have been removed while the server runs (by the player, a clean-up tool): the
// write makes it again, so that nothing a player did is lost.
void VillageStore::restore_saves_folder(const StoreLock& lock) {
  const auto& folder = paths_.saves_dir;
  if (files().kind_of(folder) != platform::EntryKind::none) return;
  std::error_code ec;
  if (files().create_folders(folder, ec)) relock_saves_folder(lock, folder);
}

void VillageStore::load_village_template(const StoreLock& lock) {
  const auto path = paths_.villages_dir / std::string(template_file_name);
  boost::json::value doc;
  try {
    doc = json::read_json_file(files(), path);
  } catch (const std::exception& e) {
    throw StartupFailure("Could not read the village template '" + platform::utf8_text(path) +
                         "': " + e.what());
  }
  if (auto problem = template_problem(doc); !problem.empty()) {
    throw StartupFailure("The village template '" + platform::utf8_text(path) +
                         "' is not usable: " + problem + ".");
  }
  use_village_template(lock, std::move(doc));
}

void VillageStore::use_village_template(const StoreLock&, boost::json::value village_template) {
  village_template_ = std::move(village_template);
}

std::string VillageStore::new_village(const StoreLock& lock, std::string_view name) {
  const auto& village_template = village_template_;
  if (!village_template) throw RequestFailure("No village template is loaded.");
  std::string id = new_uuid4();
  if (saves_.contains(id) || static_neighbours_.contains(id)) {
    throw RequestFailure("The new village id '" + id + "' is already taken.");
  }
  boost::json::value record = *village_template;
  try {
    set_version(record, version_code);
    set_pid(record, id);
    set_field(map_at(record, 0), Field::timestamp, timestamp_now());
    set_field(private_state(record), Field::dartsRandomSeed, darts_random_seed());
    if (!name.empty()) {
      const auto home = static_cast<std::size_t>(default_map_of(record));
      map_names(record).at(home) = boost::json::string(name);
    }
  } catch (const std::exception& e) {
    throw RequestFailure(std::string("The village template cannot make a village: ") + e.what());
  }
  saves_.store(id, std::move(record));
  try {
    save_session(lock, id);
  } catch (...) {
    // Not on disk, so not a village: memory must not serve one that the next load would not find.
    saves_.drop_last(id);
    throw;
  }
  console::print_line("Done.");
  return id;
}

std::string VillageStore::new_village_name(const StoreLock&) {
  const auto& village_template = village_template_;
  try {
    return village_template ? default_map_name(*village_template) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

VillageHandle VillageStore::session(const StoreLock&, std::string_view userid) {
  return VillageHandle(mutex_, saves_.find(userid));
}

VillageView VillageStore::read_session(const StoreLock&, std::string_view userid) const {
  return VillageView(mutex_, saves_.read(userid));
}

std::uint64_t VillageStore::save_change_stamp(const StoreLock&, std::string_view userid) const {
  return saves_.change_stamp(userid);
}

VillageView VillageStore::neighbor_session(const StoreLock&, std::string_view userid) const {
  const auto* save = saves_.read(userid);
  return VillageView(mutex_, save ? save : static_neighbours_.read(userid));
}

std::vector<std::string> VillageStore::all_saves_userid(const StoreLock&) const {
  return ids_of(saves_);
}

std::vector<std::string> VillageStore::all_userid(const StoreLock&) const {
  auto ids = ids_of(static_neighbours_);
  auto saves = ids_of(saves_);
  ids.insert(ids.end(), saves.begin(), saves.end());
  return ids;
}

void VillageStore::put_save(const StoreLock&, std::string id, boost::json::value record) {
  saves_.store(std::move(id), std::move(record));
}

void VillageStore::put_static_neighbour(const StoreLock&, std::string id,
                                        boost::json::value record) {
  static_neighbours_.store(std::move(id), std::move(record));
}

void VillageStore::keep_rollback_copy(const StoreLock&, std::string_view userid) {
  const auto* save = std::as_const(saves_).read(userid);
  if (!save) throw RequestFailure("no save is loaded for '" + std::string(userid) + "'");
  // The previous copy is gone before its memory is used again.
  rollback_copy_.reset();
  rollback_copy_.emplace(*save, copy_arena_.begin_use());
}

void VillageStore::roll_back(const StoreLock&, std::string_view userid) {
  auto* save = saves_.find(userid);
  if (save && rollback_copy_) *save = *rollback_copy_;  // copied back into the store's own memory
  rollback_copy_.reset();
}

void VillageStore::drop_rollback_copy(const StoreLock&) { rollback_copy_.reset(); }

platform::ReplacedFile VillageStore::save_session(const StoreLock& lock, std::string_view userid) {
  const auto record = read_session(lock, userid);
  if (!record) throw RequestFailure("There is no save with the id '" + std::string(userid) + "'.");
  const std::string file_name = save_file_name(userid);
  console::print_open(" * Saving village at " +
                      platform::joined_text(paths_.saves_dir_text, file_name) + "... ");
  // The disk may take a while: the batch's lines and this open one are on screen meanwhile.
  console::flush();
  const auto refuse = [&](const std::string& why) {
    const auto path = entry_path(paths_.saves_dir, file_name);
    throw RequestFailure("Could not write '" + platform::utf8_text(path) + "': " + why);
  };
  // What is written must load again: the same contract as every door, and the readers' limits.
  if (auto problem = save_contract_problem(*record)) {
    refuse("the village would not load again (" + *problem + ")");
  }
  restore_saves_folder(lock);
  // Part of the save's step: the line stays open while the previous version is kept.
  keep_in_history_if_due(lock, userid, timestamp_now());
  std::string& buffer = save_buffer_;
  std::string_view text;
  try {
    // Players open their saves in a text editor: the system's own line ends.
    text = json::dump_save_into(*record, buffer, platform::native_line_end());
  } catch (const json::NonFiniteNumber& e) {
    refuse(e.what());
  } catch (const json::BeyondReadLimits& e) {
    refuse(std::string("the village would not load again: ") + e.what());
  }
  auto replaced = replace_file(files(), paths_.saves_dir, file_name, text);
  console::print_line("Done.");
  return replaced;
}

}  // namespace tarnholm::village_store
