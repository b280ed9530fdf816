/*
 * Looks up quest maps by id in a villages/quests folder that each test fills for itself. A map is
 * the file named after the id plus ".json": a readable one gives 200 and its parsed body, an id
 * that is missing or not allowed gives 404, and broken JSON throws. The fixture is made anew for
 * each test, so files must be written before the lookup that needs them.
 */
#include <gtest/gtest.h>

#include "api_test_support.hpp"
#include "server/quests.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

class QuestMapTest : public ::testing::Test {
 protected:
  fs::path quests() const { return root.path() / "villages/quests"; }
  ResourceRoot root;
};

TEST_F(QuestMapTest, PresentMapIsParsedAndReadAnewEachTime) {
  write_file(quests() / "100000002.json", R"({"items": [], "level": 3})");
  QuestMap first = get_quest_map("100000002");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, (boost::json::object{{"items", boost::json::array{}}, {"level", 3}}));

  // The same file is overwritten, so a result kept from the first call would still say 3.
  write_file(quests() / "100000002.json", R"({"level": 4})");
  EXPECT_EQ(get_quest_map("100000002").body.at("level"), 4);
}

TEST_F(QuestMapTest, MissingOrUnsafeIdsAreAnsweredLikeAMissingMap) {
  // Files that a path-like id could reach if it were joined as a path.
  write_file(root.path() / "villages/secret.json", "{}");
  write_file(quests() / "sub/x.json", "{}");
  // A folder with a map's name exists but is no map.
  fs::create_directories(quests() / "folder.json");
  const std::string ids[] = {
      "100000099",
      "",
      "..",
      "../secret",
      "sub/x",
      "sub\\x",
      "..\\secret",
      std::string("100000002\0x", 11),
      "/etc/hostname",
      "folder",
      std::string(5000, '1'),
  };
  // An id cut at its NUL byte would find this file and wrongly give 200.
  write_file(quests() / "100000002.json", "{}");
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    QuestMap quest = get_quest_map(id);
    EXPECT_EQ(quest.status, 404);
    EXPECT_TRUE(quest.body.is_null());
  }
}

// Windows would open the device for these in any folder; no system serves them.
TEST_F(QuestMapTest, DeviceNamesAreAnsweredLikeAMissingMap) {
  for (const std::string id : {"con", "NUL", "Com1", "lpt9", "aux"}) {
    // The file is written first, so where such names are ordinary the 404 comes from the name, in
    // any letter case.
    write_file(quests() / (id + ".json"), "{}");
    EXPECT_EQ(get_quest_map(id).status, 404) << id;
  }
}

TEST_F(QuestMapTest, InvalidJsonFails) {
  write_file(quests() / "100000003.json", "{\"a\": ");
  EXPECT_ANY_THROW(get_quest_map("100000003"));
}

}  // namespace
}  // namespace tarnholm::server
