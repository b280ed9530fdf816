// A save file a stranger hands the import ("Import a village"), into a saves folder that holds
// one village already. The input's first byte says whether the player agreed to replace a village
// that exists (its lowest bit); the rest is the file.
//   - The import agrees with the checks a loaded save passes: it takes only what they take and
//     whose version this server knows, and asks before replacing a village that exists.
//   - A file refused, or one that waits for the player's word, changes nothing on disk.
//   - A file taken is on disk as the store holds it, under its own id, and reads back through the
//     checks to the same record; the village it replaced is in its history first.
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz_support.hpp"
#include "json/writers.hpp"
#include "village_store/folder_lock.hpp"
#include "village_store/history.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using village_store::ImportOutcome;
namespace fs = std::filesystem;

constexpr std::string_view kStandingId = "300000001";
constexpr std::string_view kStanding = R"({"version": "0.04a",
 "playerInfo": {"pid": "300000001", "map_names": ["Moor"], "default_map": 0, "pic": "", "cash": 12},
 "maps": [{"items": [[1, 4, 4, 0, 0, 0]], "coins": 90, "wood": 9, "stone": 8, "food": 7, "xp": 6,
           "level": 1, "expansions": []}],
 "privateState": {"gifts": [], "completedMissions": [], "rewardedMissions": []}})";

fuzzing::ScratchFolder& scratch() {
  static fuzzing::ScratchFolder folder;
  return folder;
}
fs::path saves() { return scratch().path() / "saves"; }

using testing_support::read_file;

// Every file under the saves folder (but the lock this process holds) with its bytes.
std::map<std::string, std::string> files_on_disk() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(saves())) {
    if (!entry.is_regular_file() || entry.path().filename() == village_store::folder_lock_name)
      continue;
    files[fs::relative(entry.path(), saves()).string()] = read_file(entry.path());
  }
  return files;
}

// The folder as every input finds it: the standing village alone, loaded.
// The harness's one store, over the scratch folders.
village_store::VillageStore& store() {
  static village_store::VillageStore* made = new village_store::VillageStore(
      {scratch().path() / "villages", saves(), "./saves"}, {});  // lives as long as the process
  return *made;
}

void reset_saves(const village_store::StoreLock& lock) TARNHOLM_REQUIRES(store().mutex()) {
  for (const auto& entry : fs::directory_iterator(saves())) {
    if (entry.path().filename() != village_store::folder_lock_name) fs::remove_all(entry.path());
  }
  std::ofstream(saves() / village_store::save_file_name(std::string(kStandingId)), std::ios::binary)
      << kStanding;
  store().load_saved_villages(lock);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  fs::create_directories(scratch().path() / "villages");
  store().claim_saves_folder(store().lock());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool replace = (data[0] & 1) != 0;
  const std::string_view text = fuzzing::bytes_of(data + 1, size - 1);
  const auto lock = store().lock();
  reset_saves(lock);
  const auto before = files_on_disk();

  const ImportOutcome outcome = store().import_save(lock, text, replace);
  if (outcome.text.empty()) finding("the import says nothing to the player");

  const auto checked = village_store::check_save_text(text);
  const bool takeable =
      checked.save && !village_store::unknown_version_reason(checked.save->record);
  const bool exists = takeable && checked.save->id == kStandingId;
  using Kind = ImportOutcome::Kind;
  const Kind expected =
      !takeable ? Kind::refused : (exists && !replace ? Kind::asks_to_replace : Kind::imported);
  if (outcome.kind != expected) finding("the import and the checks disagree", outcome.text);
  if (outcome.kind != Kind::imported) {
    if (files_on_disk() != before) finding("an import that took nothing changed the folder");
    return 0;
  }

  const std::string& id = checked.save->id;
  const std::string on_disk = read_file(saves() / village_store::save_file_name(id));
  const auto again = village_store::check_save_text(on_disk);
  if (!again.save || again.save->id != id) finding("an imported save does not read back", on_disk);
  const auto in_memory = store().read_session(lock, id);
  if (!in_memory || json::dump_save(again.save->record) != json::dump_save(*in_memory))
    finding("an imported save on disk is not the one in memory", on_disk);
  if (exists) {
    const std::string& replaced = before.at(village_store::save_file_name(id));
    bool kept = false;
    for (const auto& [name, bytes] : files_on_disk()) {
      kept |= name.starts_with(std::string(village_store::history_folder_name) + "/") &&
              bytes == replaced;
    }
    if (!kept) finding("the replaced village is not in its history");
  }
  return 0;
}
