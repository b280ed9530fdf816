// A save file from a stranger (a copied or imported save): its bytes go through the checks every
// way in shares, then through the real loader on a saves folder and the store's own writer.
//   - The checks take it (migrated), or refuse it with a reason; they never throw.
//   - A save they take is written, and the written text passes the checks again unchanged: same
//     id, the same record, and no migration step left to run.
//   - The loader agrees with the checks, and what the store writes for a loaded save reads back
//     to the record in memory.
//   - Every page shows a loaded village: its summary, its player info, the neighbour list.
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "village_store/folder_lock.hpp"
#include "village_store/lists.hpp"
#include "village_store/player_info.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_object.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using village_store::StoreLock;
namespace fs = std::filesystem;

fuzzing::ScratchFolder& scratch() {
  static fuzzing::ScratchFolder folder;
  return folder;
}
fs::path saves() { return scratch().path() / "saves"; }

// The harness's one store, over the scratch folders.
village_store::VillageStore& store() {
  static village_store::VillageStore* made = new village_store::VillageStore(
      {scratch().path() / "villages", saves(), "./saves"}, {});  // lives as long as the process
  return *made;
}

// Empties the saves folder but for the lock this process holds on it.
void clear_saves() {
  for (const auto& entry : fs::directory_iterator(saves())) {
    if (entry.path().filename() != village_store::folder_lock_name) fs::remove_all(entry.path());
  }
}

using testing_support::read_file;

// The checks shared by the loader, the restore and the import.
void check_pure(std::string_view text) {
  const auto first = village_store::check_save_text(text);
  if (!first.save) {
    if (first.problem.empty()) finding("a refused save has no reason");
    return;
  }
  const std::string written = json::dump_save(first.save->record);
  const auto again = village_store::check_save_text(written);
  if (!again.save) finding("a written save is refused", again.problem + "\n" + written);
  if (again.save->id != first.save->id) finding("a written save changed its id", written);
  if (again.save->migration == village_store::Migration::stepped) {
    finding("a written save needs migrating again", written);
  }
  if (json::dump_save(again.save->record) != written)
    finding("a written save reads back different", written);
}

// Every page shows a village the loader took: the login page's and the check page's summaries,
// its own player info, and the neighbour list that other villages get.
void check_pages(const StoreLock& lock, const std::vector<std::string>& ids)
    TARNHOLM_REQUIRES(store().mutex()) {
  try {
    if (store().all_saves_info(lock).size() != ids.size()) {
      finding("the login page leaves out a loaded village");
    }
    for (const auto& id : ids) {
      store().save_info(lock, id);
      store().get_player_info(lock, id);
      if (store().neighbors(lock, "someone else").size() != ids.size()) {
        finding("the neighbour list leaves out a loaded village", id);
      }
    }
  } catch (const std::exception& e) {
    finding("a page fails for a loaded village", e.what());
  }
}

// The loader over a folder holding this one file, then the store's writer.
void check_loaded(std::string_view text) {
  clear_saves();
  std::ofstream(saves() / "fuzz.save.json", std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const auto lock = store().lock();
  store().load_saved_villages(lock);
  const auto ids = store().all_saves_userid(lock);
  const auto checked = village_store::check_save_text(text);
  if (ids.size() != (checked.save ? 1u : 0u)) finding("the loader and the checks disagree");
  for (const auto& id : ids) {
    if (id != checked.save->id) finding("the loader took another id than the checks", id);
    store().save_session(lock, id);
    const std::string on_disk = read_file(saves() / village_store::save_file_name(id));
    const auto read_back = village_store::parse_save_text(on_disk);
    const auto in_memory = store().read_session(lock, id);
    if (!read_back || json::dump_save(*read_back) != json::dump_save(*in_memory)) {
      finding("a written save does not read back equal", on_disk);
    }
  }
  check_pages(lock, ids);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  fs::create_directories(scratch().path() / "villages");
  store().claim_saves_folder(store().lock());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes_of(data, size);
  check_pure(text);
  check_loaded(text);
  return 0;
}
