// A command batch whose file calls fail: the input's first three bytes choose which call of the
// batch fails (its number, its kind, the errno, and whether every later one of that kind fails
// too: a disk that stays full), the rest is the batch. The batch writes its save and, under a
// history policy that copies before every write and prunes to two, a history copy. Whatever
// fails, the village in memory and its save on disk agree:
//   - a batch that failed left the village in memory exactly as it was, and the save file holds
//     exactly the bytes it held before; only a failed flush of the folder after the rename may
//     leave the new save there, whole (the client was told the batch failed, and it reloads);
//   - a batch that succeeded is on disk as it is in memory, whatever copy of the history failed;
//   - no temporary is left beside the save, and the next batch without a fault applies.
#include <boost/json.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "batch_fixture.hpp"
#include "command_engine/command.hpp"
#include "fuzz_support.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "support/fault_injection_files.hpp"
#include "village_store/history.hpp"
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
using test_support::Call;
namespace fs = std::filesystem;

// The calls a batch makes to the disk, and the errors a full or failing disk gives.
constexpr Call kinds[] = {Call::open,  Call::read,   Call::write,
                          Call::fsync, Call::rename, Call::any};
constexpr int errors[] = {EIO, ENOSPC, EACCES, EMFILE, EINVAL};

fuzzing::ScratchFolder& scratch() {
  static fuzzing::ScratchFolder folder;
  return folder;
}
test_support::FaultInjectionFiles& files() {
  static test_support::FaultInjectionFiles wrapper;
  return wrapper;
}
fs::path saves() { return scratch().path() / "saves"; }
// The harness's one store, over the scratch folders and the failing file system; it lives as long
// as the process. History: a copy before every write, pruned to two.
village_store::VillageStore& store() {
  static village_store::VillageStore* made = new village_store::VillageStore(
      {scratch().path() / "villages", saves(), "./saves"}, {0, 2, 0}, files());
  return *made;
}
fs::path save_path() { return saves() / village_store::save_file_name(kId); }

std::string leftover_temporaries() {
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(saves())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) found += entry.path().string() + "\n";
  }
  return found;
}

const boost::json::value& next_batch() {
  static const boost::json::value batch = json::parse_json(
      R"({"ts": 1, "first_number": 1, "accessToken": "", "tries": 0, "publishActions": 0,
          "commands": [{"cmd": "name_map", "args": [1, "Next"]}]})");
  return batch;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  // The history's own complaints go to stderr: at fuzzing speed they are noise.
  std::cerr.setstate(std::ios::failbit);
  fs::create_directories(scratch().path() / "villages");
  fs::create_directories(saves());
  store().claim_saves_folder(store().lock());
  game_config::install_game_config(json::parse_json(kConfig));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint64_t nth = 1 + data[0] % 32;
  const Call kind = kinds[data[1] % std::size(kinds)];
  const int error = errors[data[2] % std::size(errors)];
  const bool lasting = (data[2] & 0x80) != 0;
  boost::json::value batch;
  try {
    batch =
        json::parse_json(fuzzing::bytes_of(data + 3, size - 3), {}, json::NumberRange::storable);
  } catch (const std::runtime_error&) {
    return 0;
  }

  auto& store = ::store();
  const auto lock = store.lock();
  files().count_only();
  store.put_save(lock, std::string(kId), fixed_village());
  (void)store.save_session(lock, kId);  // the save before the batch, on disk
  const std::string memory_before = json::dump_save(*store.read_session(lock, kId));
  const std::string disk_before = read_file(save_path());

  files().arm({kind, nth, error, lasting});
  bool applied = true;
  std::string why;
  try {
    (void)command_engine::command(store, lock, kId, batch);
  } catch (const std::exception& e) {
    applied = false;
    why = e.what();
  }
  files().count_only();

  const std::string memory = json::dump_save(*store.read_session(lock, kId));
  const std::string disk = read_file(save_path());
  if (!applied) {
    if (memory != memory_before) finding("a failed batch left the village changed", why);
    if (disk != disk_before) {
      // The rename is done, but its folder could not be flushed: the new save, whole.
      if (why.find("(flush)") == std::string::npos) finding("a failed batch changed the save", why);
      if (!village_store::check_save_text(disk).save) finding("a broken save is on disk", disk);
    }
  } else if (const auto on_disk = village_store::parse_save_text(disk);
             !on_disk || json::dump_save(*on_disk) != memory) {
    finding("an applied batch is not on disk as in memory", memory + "\n---\n" + disk);
  }
  if (const auto left = leftover_temporaries(); !left.empty()) {
    finding("a temporary was left behind", left);
  }
  // The store goes on: the next batch applies and is on disk (from the fixed village, so that
  // what the batch above made of it cannot be the reason it fails).
  store.put_save(lock, std::string(kId), fixed_village());
  try {
    (void)command_engine::command(store, lock, kId, next_batch());
  } catch (const std::exception& e) {
    finding("the batch after a fault failed", e.what());
  }
  const auto next_on_disk = village_store::parse_save_text(read_file(save_path()));
  if (!next_on_disk ||
      json::dump_save(*next_on_disk) != json::dump_save(*store.read_session(lock, kId))) {
    finding("the batch after a fault is not on disk as in memory");
  }
  return 0;
}
