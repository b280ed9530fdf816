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
using village_store::StoreLock;
namespace fs = std::filesystem;

constexpr std::string_view kId = "4711";

// A few items of each kind the rules look up: cost and collect in every resource, a unit, a
// decoration without prices; missions with and without a reward; levels and expansions.
constexpr std::string_view kConfig = R"({
  "items": [
    {"id": 1, "name": "Cottage", "cost": 120, "cost_type": "g", "collect": 6, "collect_type": "g",
     "collect_xp": 2, "xp": 5, "subcat_functional": 111},
    {"id": 4, "name": "Sawmill", "cost": 15, "cost_type": "w", "collect": 3, "collect_type": "w",
     "collect_xp": 1, "xp": 3, "subcat_functional": 311},
    {"id": 6, "name": "Quarry", "cost": "35", "cost_type": "s", "collect": 2, "collect_type": "s",
     "collect_xp": 1, "xp": 2, "subcat_functional": 211},
    {"id": 8, "name": "Goat", "cost": 60, "cost_type": "f", "collect": 11, "collect_type": "f",
     "collect_xp": 0, "subcat_functional": 74},
    {"id": 12, "name": "Crystal Well", "cost": 3, "cost_type": "c", "collect": 1, "collect_type": "c",
     "collect_xp": 4, "xp": 9, "subcat_functional": 211},
    {"id": 13, "name": "Boulder", "subcat_functional": 6},
    {"id": 501, "name": "Archer", "cost": 0, "cost_type": "g", "collect": 0, "collect_type": "g",
     "collect_xp": 2, "xp": 0, "subcat_functional": 71}
  ],
  "missions": [{"id": 1, "title": "Clearing", "reward": 40}, {"id": 3, "title": "Scouting"}],
  "levels": [{"exp_required": 0}, {"exp_required": 50}, {"exp_required": 400}],
  "expansion_prices": [{"coins": 500, "cash": 2}, {"coins": 900, "cash": 4}],
  "globals": {"GRAVEYARD_POTIONS": {"amount": 2, "price": {"c": 5}}}
})";

// Two maps; map 0 holds a Cottage, a Sawmill housing an Archer and an Archer of its own.
constexpr std::string_view kVillage = R"({
  "playerInfo": {"pid": "4711", "map_names": ["Valley", "Coast"], "default_map": 0, "pic": "",
                 "cash": 30, "completed_tutorial": 1},
  "maps": [
    {"items": [[1, 3, 5, 0, 0, 0], [4, 8, 8, 1, 0, 0, [501]], [501, 2, 9, 0, 0, 0]],
     "coins": 700, "wood": 40, "stone": 25, "food": 18, "xp": 30, "level": 1,
     "expansions": [500]},
    {"items": [[13, 1, 1, 0, 0, 0]], "coins": 2, "wood": 0, "stone": 0, "food": 0, "xp": 0,
     "level": 1, "expansions": []}
  ],
  "privateState": {"gifts": [0, 1, 0, 0, 2], "potion": 0, "completedMissions": [1],
                   "rewardedMissions": [], "unlockedQuestIndex": 1, "arrayAnimals": {},
                   "strategy": 3, "dragonNestActive": 0, "stepNumber": 0, "dragonNumber": 0,
                   "timeStampTakeCare": -1, "monsterNestActive": 1, "stepMonsterNumber": 2,
                   "monsterNumber": 0, "timeStampTakeCareMonster": -1, "riderNumber": 0,
                   "riderStepNumber": 0, "riderTimeStamp": -1}
})";

fuzzing::ScratchFolder& scratch() {
  static fuzzing::ScratchFolder folder;
  return folder;
}
fs::path save_path() { return scratch().path() / "saves" / village_store::save_file_name(kId); }

const boost::json::value& fixed_village() {
  static const boost::json::value village = [] {
    auto record = json::parse_json(kVillage);
    village_store::set_version(record, village_store::version_code);
    return record;
  }();
  return village;
}

std::string text_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  const std::string written = text_of_file(save_path());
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
