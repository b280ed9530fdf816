// A small game configuration and one loaded save ("p1") in a fresh temporary saves folder, with
// helpers that run commands and batches and capture what they print.
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "command_engine/command.hpp"
#include "common/clock.hpp"
#include "game_config/get_game_config.hpp"
#include "support/temp_folder.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::command_engine::testing_support {

namespace fs = std::filesystem;
using village_store::StoreLock;

inline boost::json::value config_fixture() {
  return boost::json::parse(R"({
    "items": [
      {"id": 1, "name": "House", "cost": 250, "cost_type": "g", "collect": 10, "collect_type": "g",
       "collect_xp": 3, "xp": 7, "subcat_functional": 111},
      {"id": 2, "name": "Barracks", "cost": 10, "cost_type": "w", "collect": 4, "collect_type": "x",
       "collect_xp": 1, "xp": 2, "subcat_functional": 311},
      {"id": 3, "name": "Gem Tower", "cost": 40, "cost_type": "c", "collect": 5, "collect_type": "c",
       "collect_xp": 2, "xp": 4, "subcat_functional": 211},
      {"id": 5, "name": "Cow", "cost": "100", "cost_type": "f", "collect": 20, "collect_type": "f",
       "collect_xp": 1, "xp": 1, "subcat_functional": 74},
      {"id": 7, "name": "Sheep", "cost": 30, "cost_type": "s", "collect": 8, "collect_type": "s",
       "collect_xp": 0, "subcat_functional": 74},
      {"id": 9, "name": "Rock", "subcat_functional": 6},
      {"id": 500, "name": "Peasant", "cost": 0, "cost_type": "g", "collect": 0, "collect_type": "g",
       "collect_xp": 5, "xp": 0, "subcat_functional": 71}
    ],
    "missions": [{"id": 1, "title": "First Steps", "reward": 100}, {"id": 2, "title": "Unpaid"}],
    "levels": [{"exp_required": 0}, {"exp_required": 100}, {"exp_required": 250}],
    "expansion_prices": [{"coins": 1000, "cash": 5}, {"coins": 2000, "cash": 10},
                         {"coins": 4000, "cash": 20}],
    "globals": {"GRAVEYARD_POTIONS": {"amount": 3, "price": {"c": 7}}}
  })");
}

// Map 0 holds a House at (10,12), Barracks at (20,20) housing one Peasant, a Peasant at (4,4).
inline boost::json::value village_fixture() {
  // The version is the current one, set in its place below.
  auto record = boost::json::parse(R"({
    "version": null,
    "playerInfo": {"pid": "p1", "map_names": ["Home", "Isle"], "default_map": 0, "pic": "",
                   "cash": 100, "completed_tutorial": 0},
    "maps": [
      {"items": [[1, 10, 12, 0, 0, 0], [2, 20, 20, 0, 0, 0, [500]], [500, 4, 4, 0, 0, 0]],
       "coins": 1000, "wood": 100, "stone": 50, "food": 60, "xp": 10, "level": 1,
       "expansions": [1000]},
      {"items": [], "coins": 5, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
       "expansions": []}
    ],
    "privateState": {"gifts": [0, 2, 0, 1], "potion": 1, "completedMissions": [],
                     "rewardedMissions": [], "unlockedQuestIndex": 2, "arrayAnimals": {},
                     "strategy": 8, "dragonNestActive": 0, "stepNumber": 0, "dragonNumber": 0,
                     "timeStampTakeCare": -1, "monsterNestActive": 0, "stepMonsterNumber": 3,
                     "monsterNumber": 0, "timeStampTakeCareMonster": -1, "riderNumber": 0,
                     "riderStepNumber": 0, "riderTimeStamp": -1}
  })");
  village_store::set_version(record, village_store::version_code);
  return record;
}

using ::tarnholm::testing_support::read_file;

// Runs `action` and gives back what it printed; an exception is caught and reported through
// `failed` so that the printed text of a failing action can be checked too.
inline std::string printed_by(const std::function<void()>& action, bool* failed = nullptr) {
  ::testing::internal::CaptureStdout();
  bool threw = false;
  try {
    action();
  } catch (...) {
    threw = true;
    if (!failed) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
  }
  if (failed) *failed = threw;
  return ::testing::internal::GetCapturedStdout();
}

// Sets the value at a JSON pointer; the last token may name a new member or "-" (append).
inline void set_at(boost::json::value& doc, std::string_view pointer, boost::json::value v) {
  const auto slash = pointer.rfind('/');
  auto& parent = slash == 0 ? doc : doc.at_pointer(pointer.substr(0, slash));
  const std::string last(pointer.substr(slash + 1));
  if (auto* o = parent.if_object()) {
    (*o)[last] = std::move(v);
  } else if (last == "-") {
    parent.as_array().push_back(std::move(v));
  } else {
    parent.as_array().at(std::stoul(last)) = std::move(v);
  }
}

// Expected JSON text in which the word NOW stands for the time of the command.
inline boost::json::value with_now(const std::string& text, std::int64_t now) {
  std::string out = text;
  for (auto at = out.find("NOW"); at != std::string::npos; at = out.find("NOW")) {
    out.replace(at, 3, std::to_string(now));
  }
  return boost::json::parse(out);
}

using Changes = std::vector<std::pair<std::string, std::string>>;  // pointer, JSON text

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("engine-test-");
    root_ = folder_->path();
    fs::create_directories(root_ / "villages");
    fs::create_directories(saves());
    store_.emplace(village_store::StorePaths{root_ / "villages", saves(), "./saves"},
                   village_store::HistoryPolicy{});
    game_config::install_game_config(config_fixture());
    put_save(village_fixture());
  }
  void TearDown() override {
    store_.reset();
    folder_.reset();
  }

  // The test's own store over its folder.
  village_store::VillageStore& store() { return *store_; }
  fs::path saves() const { return root_ / "saves"; }
  fs::path save_file() const { return saves() / "p1.save.json"; }

  // Writes `record` as p1's save file and reloads the store from disk.
  void put_save(const boost::json::value& record) {
    std::ofstream(save_file(), std::ios::binary) << boost::json::serialize(record);
    printed_by([this] { store().load_saved_villages(store().lock()); });
    // A fixture the doors refuse would leave no save to run commands on.
    if (!store().read_session(store().lock(), "p1")) {
      throw std::logic_error("the loader refused the fixture: " +
                             village_store::save_contract_problem(record).value_or("?"));
    }
  }
  // Replaces members of p1's save (pointer -> JSON text) and reloads.
  void adjust_save(const Changes& changes) {
    auto record = village_fixture();
    for (const auto& [pointer, text] : changes) set_at(record, pointer, boost::json::parse(text));
    put_save(record);
  }

  boost::json::value& save() { return *store().session(store().lock(), "p1"); }

  // Runs one command; gives back what its rule printed after the dispatcher's open line.
  std::string run(std::string_view cmd, std::string_view args_json, bool* failed = nullptr) {
    const auto args = boost::json::parse(args_json).as_array();
    before_ = timestamp_now();
    auto out = printed_by([&] { do_command(store(), store().lock(), "p1", cmd, args); }, failed);
    after_ = timestamp_now();
    const auto open_end = out.find(") -> ");
    return open_end == std::string::npos ? out : out.substr(open_end + 5);
  }

  // The save equals the fixture with `changes` applied, NOW standing for the command's time.
  void expect_save_is(const boost::json::value& base, const Changes& changes) {
    for (std::int64_t now : {before_, after_}) {
      auto expected = base;
      for (const auto& [pointer, text] : changes) set_at(expected, pointer, with_now(text, now));
      if (expected == save() || now == after_) {
        EXPECT_EQ(boost::json::serialize(save()), boost::json::serialize(expected));
        return;
      }
    }
  }

  std::int64_t before_ = 0;
  std::int64_t after_ = 0;

 private:
  std::optional<::tarnholm::testing_support::TempFolder> folder_;
  fs::path root_;
  std::optional<village_store::VillageStore> store_;
};

// A row of a rule table: a command, what it prints, and every change it makes to the save.
struct RuleCase {
  std::string name;
  std::string cmd;
  std::string args;
  std::string printed;
  Changes changes;
  Changes setup = {};  // members of the fixture replaced before the command runs
};

inline std::ostream& operator<<(std::ostream& os, const RuleCase& c) { return os << c.name; }

// A table of rule cases: each row prints exactly its text and changes exactly its members.
class RuleTable : public EngineTest, public ::testing::WithParamInterface<RuleCase> {
 protected:
  void check_row() {
    const auto& c = GetParam();
    if (!c.setup.empty()) adjust_save(c.setup);
    const auto base = save();
    bool failed = false;
    EXPECT_EQ(run(c.cmd, c.args, &failed), c.printed);
    EXPECT_FALSE(failed);
    expect_save_is(base, c.changes);
  }
};

}  // namespace tarnholm::command_engine::testing_support
