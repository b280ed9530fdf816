// The village and configuration both command-batch fuzz targets start every input from (a few
// items of each kind the rules look up, two maps), and the file reading they check disk with.
// For the fuzz programs only.
#pragma once
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "support/temp_folder.hpp"
#include "village_store/version.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::fuzzing {

inline constexpr std::string_view kId = "4711";

// A few items of each kind the rules look up: cost and collect in every resource, a unit, a
// decoration without prices; missions with and without a reward; levels and expansions.
inline constexpr std::string_view kConfig = R"({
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
inline constexpr std::string_view kVillage = R"({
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

inline const boost::json::value& fixed_village() {
  static const boost::json::value village = [] {
    auto record = json::parse_json(kVillage);
    village_store::set_version(record, village_store::version_code);
    return record;
  }();
  return village;
}

using ::tarnholm::testing_support::read_file;

}  // namespace tarnholm::fuzzing
