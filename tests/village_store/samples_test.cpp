/*
 * Checks the village files in the resources folder against the real store and JSON reader, so a
 * bad edit to that data fails here. One test loads them all, creates a village from them and
 * reloads it; the others read single files directly and need no store.
 */
#include <gtest/gtest.h>

#include "json/json_text.hpp"
#include "store_fixture.hpp"
#include "village_store/lists.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::value;
using testing_support::printed_by;
using testing_support::StoreTest;

// TARNHOLM_SOURCE_DIR must be defined by the build as the source tree's root.
const std::filesystem::path shipped = std::filesystem::path(TARNHOLM_SOURCE_DIR) / "resources";

// The template must give a village that every list, summary and migration-free load accepts.
TEST_F(StoreTest, TheShippedVillagesLoadAndServeANewVillage) {
  // Villages come from the resources folder but saves go to the temporary one, so the village
  // created below isn't written into the source tree.
  use_store({shipped / "villages", saves(), "./saves"});
  store().load_village_template(store().lock());
  const auto printed = load();
  EXPECT_EQ(printed.find("Invalid"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Ignored"), std::string::npos) << printed;
  for (const char* tutorial : {"100000030", "100000031", "100000032"}) {
    EXPECT_NE(store().neighbor_session(store().lock(), tutorial), nullptr) << tutorial;
  }
  const auto ids = store().all_userid(store().lock());
  // The saves folder is still empty, so these ids come from the shipped villages: the three
  // tutorial ones above and the two neighbours counted below.
  EXPECT_EQ(ids.size(), 5u);
  bool three_maps = false;
  for (const auto& id : ids) {
    // A named lock lasts for the whole pass, so it is still held while the village is read; a
    // temporary would end with the statement that fetched it.
    const auto lock = store().lock();
    const auto village = store().neighbor_session(lock, id);
    three_maps |= village->at("maps").as_array().size() == 3;
  }
  EXPECT_TRUE(three_maps);

  std::string id;
  printed_by([&] { id = store().new_village(store().lock()); });
  EXPECT_EQ(store().fb_friends_str(store().lock(), id).size(), 2u) << "the two ordinary neighbours";
  EXPECT_EQ(store().neighbors(store().lock(), id).size(), 2u);
  EXPECT_NO_THROW(store().all_saves_info(store().lock()));

  // Reloaded, the new save is current and is not written again.
  EXPECT_EQ(load().find("Saving"), std::string::npos);
}

// Builds a list of JSON pointers and looks each one up in the template, so a failure names the
// exact member that is absent.
TEST(ShippedTemplate, HoldsEveryMemberTheCommandsAndTheClientNeed) {
  const auto doc = json::read_json_file(shipped / "villages" / "initial.json");
  std::vector<std::string> required{"/playerInfo/cash",        "/playerInfo/map_names",
                                    "/playerInfo/default_map", "/playerInfo/pic",
                                    "/maps/0/timestamp",       "/maps/0/universAttackWin",
                                    "/maps/0/questTimes",      "/maps/0/lastQuestTimes"};
  for (const char* member : {"gifts", "completedMissions", "rewardedMissions", "arrayAnimals",
                             "stepNumber", "dragonNumber", "riderStepNumber", "stepMonsterNumber",
                             "monsterNumber", "potion", "unlockedQuestIndex", "strategy",
                             "survivalVidaTimeStamp", "survivalVidasExtra", "survivalMaps"}) {
    required.push_back(std::string("/privateState/") + member);
  }
  const auto& maps = doc.at("maps").as_array();
  // Stops the test here if a map is missing, while the pointers below cover however many maps
  // there are, for example /maps/1/xp for the second.
  ASSERT_GE(maps.size(), 2u);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    for (const char* member :
         {"items", "coins", "wood", "stone", "food", "xp", "level", "expansions"}) {
      required.push_back("/maps/" + std::to_string(i) + "/" + member);
    }
  }
  for (const auto& pointer : required) {
    boost::system::error_code ec;
    // With an error code the lookup gives null instead of throwing, so one run reports every
    // absent member. Only presence counts: a member holding null passes.
    EXPECT_NE(doc.find_pointer(pointer, ec), nullptr) << pointer;
  }
  // Each map needs its own name, so adding a map to the template means adding to map_names too.
  EXPECT_EQ(doc.at_pointer("/playerInfo/map_names").as_array().size(), maps.size());
}

TEST(ShippedQuestMap, IsAJsonDocument) {
  EXPECT_NO_THROW(json::read_json_file(shipped / "villages" / "quests" / "100000002.json"));
}

}  // namespace
}  // namespace tarnholm::village_store
