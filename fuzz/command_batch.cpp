// A command batch from the game client against a fixed village: applied whole and written, or
// rolled back whole.
//   - A batch that fails leaves the record exactly as it was before the batch (members, order,
//     kinds of numbers), and writes nothing.
//   - A batch that succeeds is on disk: the save file reads back to the record in memory, and
//     the loader's checks take it as it is (a batch whose result would not load fails instead).
// Each input starts from the same village and configuration.
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "batch_fixture.hpp"
#include "command_engine/command.hpp"
#include "fuzz_support.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_object.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using fuzzing::fixed_village;
using fuzzing::kConfig;
using fuzzing::kId;
using fuzzing::read_file;
using village_store::StoreLock;
namespace fs = std::filesystem;

fuzzing::ScratchFolder& scratch() {
  static fuzzing::ScratchFolder folder;
  return folder;
}
fs::path save_path() { return scratch().path() / "saves" / village_store::save_file_name(kId); }

// The harness's one store, over the scratch folders.
village_store::VillageStore& store() {
  static village_store::VillageStore* made = new village_store::VillageStore(
      {scratch().path() / "villages", scratch().path() / "saves", "./saves"},
      {});  // lives as long as the process
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  fs::create_directories(scratch().path() / "villages");
  fs::create_directories(scratch().path() / "saves");
  store().claim_saves_folder(store().lock());
  game_config::install_game_config(json::parse_json(kConfig));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::json::value batch;
  try {
    // As the command endpoint reads a batch.
    batch = json::parse_json(fuzzing::bytes_of(data, size), {}, json::NumberRange::storable);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const auto lock = store().lock();
  store().put_save(lock, std::string(kId), fixed_village());
  std::error_code ignored;
  fs::remove(save_path(), ignored);
  const std::string before = json::dump_save(*store().read_session(lock, kId));

  bool applied = true;
  try {
    command_engine::command(store(), lock, kId, batch);
  } catch (const std::exception&) {
    applied = false;
  }
  const std::string after = json::dump_save(*store().read_session(lock, kId));
  if (!applied) {
    if (after != before) finding("a failed batch left the village changed", after);
    if (fs::exists(save_path(), ignored)) finding("a failed batch wrote the save");
    return 0;
  }
  const std::string written = read_file(save_path());
  const auto on_disk = village_store::parse_save_text(written);
  if (!on_disk || json::dump_save(*on_disk) != after)
    finding("an applied batch is not on disk as in memory", after);
  // What the server wrote, its loader takes back: every door's checks, no step left to run.
  const auto loaded = village_store::check_save_text(written);
  if (!loaded.save || loaded.save->migration != village_store::Migration::current) {
    finding("an applied batch wrote a save the loader refuses", loaded.problem + "\n" + written);
  }
  return 0;
}
