/*
 * Checks the lists the village store builds from its static neighbours and its saves: friends,
 * neighbours and save summaries. The tests put records straight into the store's tables, often
 * edit them through the reference handed back, then call a list method and compare the JSON.
 * Building the neighbour list also writes, copying map 0 values into the stored playerInfo, so
 * references into the records are read again after the call. A village that cannot be listed is
 * reported on stderr, which is captured around such calls.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "json/values.hpp"
#include "store_fixture.hpp"
#include "village_store/lists.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using testing_support::village;

// The tables filled directly, so that their order does not hang on a folder listing. The records
// are reached past the lock, which only this one-thread test may do.
class ListsTest : public testing_support::StoreTest {
 protected:
  void clear() { use_store({villages(), saves(), "./saves"}); }

  // The record is keyed by the pid's plain text, so the number 100000032 is found under
  // "100000032". neighbor_session hands back a const record, hence the cast for tests that edit
  // it, and it prefers a save of the same id: add the static village before such a save, as is
  // done for "me", or the reference would be to the save.
  object& add_static(value pid, std::string_view pic = "") {
    auto record = village(pid);
    record["playerInfo"].as_object()["pic"] = pic;
    const auto lock = store().lock();
    store().put_static_neighbour(lock, json::plain_text(pid), std::move(record));
    return const_cast<value&>(*store().neighbor_session(lock, json::plain_text(pid))).as_object();
  }
  // Tests keep this reference while they add further villages, so they rely on a record staying
  // where it is when the table grows.
  object& add_save(value pid, std::string_view pic = "") {
    auto record = village(pid);
    record["playerInfo"].as_object()["pic"] = pic;
    const auto lock = store().lock();
    store().put_save(lock, json::plain_text(pid), std::move(record));
    return store().session(lock, json::plain_text(pid))->as_object();
  }
  // Plain text makes numeric and string ids comparable in one list, but hides the type: 7 and "7"
  // come out alike.
  static std::vector<std::string> uids(const array& list, std::string_view member) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(json::plain_text(entry.at(member)));
    return out;
  }
};

TEST_F(ListsTest, OnlyTheOwnSaveAndTutorialNeighboursGiveEmptyLists) {
  for (const char* tutorial : {"100000030", "100000031", "100000032"}) add_static(tutorial);
  add_save("me");
  EXPECT_EQ(store().fb_friends_str(store().lock(), "me"), array{});
  EXPECT_EQ(store().neighbors(store().lock(), "me"), array{});
}

TEST_F(ListsTest, StaticNeighboursComeFirstWithEachSkipOnlyInItsOwnTable) {
  add_static("s1");
  add_static("100000031");
  add_static(100000032);  // a numeric pid never equals a tutorial id
  add_static("me");       // listed even for its own id
  add_save("b");
  add_save("me");
  add_save("100000030");  // the tutorial skip does not apply to saves
  add_save(7);            // nor does the own-id skip to a numeric pid
  const std::vector<std::string> expected{"s1", "100000032", "me", "b", "100000030", "7"};
  EXPECT_EQ(uids(store().fb_friends_str(store().lock(), "me"), "uid"), expected);
  EXPECT_EQ(uids(store().neighbors(store().lock(), "me"), "pid"), expected);
  EXPECT_EQ(store().fb_friends_str(store().lock(), "me")[1].at("uid"), value(100000032))
      << "uid as stored";
}

TEST_F(ListsTest, AFalsyPictureIsReplacedByTheDefault) {
  // Empty string, null, zero and empty array count as no picture. The text "0" is not empty and
  // stays as it is.
  const std::vector<std::pair<value, value>> cases{
      {"", "/img/profile/1025.png"},  {nullptr, "/img/profile/1025.png"},
      {0, "/img/profile/1025.png"},   {array{}, "/img/profile/1025.png"},
      {"/img/me.png", "/img/me.png"}, {"0", "0"},
  };
  for (const auto& [pic, shown] : cases) {
    SCOPED_TRACE(boost::json::serialize(pic));
    clear();
    add_save("b")["playerInfo"].as_object()["pic"] = pic;
    EXPECT_EQ(store().fb_friends_str(store().lock(), "me"),
              (array{object{{"uid", "b"}, {"pic_square", shown}}}));
  }
  clear();
  // A missing pic is not treated like an empty one: the village is left out instead of getting the
  // default picture.
  add_save("b")["playerInfo"].as_object().stable_erase("pic");
  add_save("c");
  // A village that cannot be listed is left out; the others are listed.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store().fb_friends_str(store().lock(), "me"),
            (array{object{{"uid", "c"}, {"pic_square", "/img/profile/1025.png"}}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Left out of the neighbour list: the village 'b': the member 'pic' is missing\n");
}

TEST_F(ListsTest, NeighbourEntriesTakeMap0ValuesIntoTheRecordInPlace) {
  auto& record = add_save("b");
  auto& info = record["playerInfo"].as_object();
  // The default map is 1, yet the values must come from map 0: coins ends as 11, not 99.
  info["default_map"] = 1;
  info["level"] = "old";  // overwritten in its place
  auto& maps = record["maps"].as_array();
  maps.push_back(object{{"stone", 0}, {"food", 0}, {"items", array{}}, {"coins", 99}});
  maps[0].as_object()["coins"] = 11;

  const auto list = store().neighbors(store().lock(), "me");
  ASSERT_EQ(list.size(), 1u);
  // Compared as text because object equality ignores member order. level keeps its old place
  // before coins, while the members that were absent are appended.
  EXPECT_EQ(boost::json::serialize(info),
            R"({"pid":"b","map_names":["Home"],"default_map":1,"pic":"","level":6,)"
            R"("coins":11,"xp":5,"stone":3,"wood":2,"food":4})");
  EXPECT_EQ(boost::json::serialize(list[0]), boost::json::serialize(info));

  maps[0].as_object()["coins"] = 2;
  store().neighbors(store().lock(), "me");
  EXPECT_EQ(info.at("coins"), value(2)) << "each list sets them again";
}

// Members are copied one at a time: stone is set before the missing wood stops the copy, and food,
// which comes later, is not reached.
TEST_F(ListsTest, AMissingMap0MemberLeavesTheVillageOutAfterSettingTheOnesBeforeIt) {
  add_save("a");
  auto& b = add_save("b");
  b["maps"].as_array()[0].as_object().stable_erase("wood");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store().neighbors(store().lock(), "me").size(), 1u) << "b is left out, a is listed";
  EXPECT_TRUE(
      store().read_session(store().lock(), "a")->at("playerInfo").as_object().contains("food"));
  const auto& b_info = b["playerInfo"].as_object();
  EXPECT_TRUE(b_info.contains("stone"));
  EXPECT_FALSE(b_info.contains("wood"));
  EXPECT_FALSE(b_info.contains("food"));

  // b is still without wood, so this call reports both b and n, and the capture also holds the
  // line from the first call; hence a search instead of an exact match.
  add_static("n")["maps"] = array{};
  EXPECT_EQ(store().neighbors(store().lock(), "me").size(), 1u);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Left out of the neighbour list: the village 'n': the record has no map 0"),
            std::string::npos)
      << said;
}

// default_map picks both the name and the map: for a, index 1 gives the name 7, shown as the text
// "7", with xp 70 and level 3 from the second map. The static village n must not appear among the
// saves.
TEST_F(ListsTest, SummariesReadTheDefaultMap) {
  auto& a = add_save("a");
  a["playerInfo"].as_object()["map_names"] = array{"Home", 7};
  a["playerInfo"].as_object()["default_map"] = 1;
  a["maps"].as_array().push_back(
      object{{"stone", 0}, {"food", 0}, {"items", array{}}, {"xp", 70}, {"level", 3}});
  add_save("b");
  add_static("n");

  EXPECT_EQ(store().save_info(store().lock(), "a"),
            (object{{"userid", "a"}, {"name", "7"}, {"xp", 70}, {"level", 3}}));
  EXPECT_EQ(store().all_saves_info(store().lock()),
            (array{object{{"userid", "a"}, {"name", "7"}, {"xp", 70}, {"level", 3}},
                   object{{"userid", "b"}, {"name", "Home"}, {"xp", 5}, {"level", 6}}}));
  EXPECT_EQ(boost::json::serialize(store().save_info(store().lock(), "b")),
            R"({"userid":"b","name":"Home","xp":5,"level":6})");
}

// Asked for one save, the store throws; asked for all, it skips the bad one and reports it. The
// throwing causes tried are an unknown id, a default map with a name but no map, and a map without
// level.
TEST_F(ListsTest, ASummaryThatCannotBeTakenFailsAndIsLeftOutOfTheList) {
  EXPECT_THROW(store().save_info(store().lock(), "nobody"), RequestFailure);
  auto& a = add_save("a");
  a["playerInfo"].as_object()["map_names"] = array{"Home", "Isle"};
  a["playerInfo"].as_object()["default_map"] = 1;  // a name, but no map 1
  EXPECT_THROW(store().save_info(store().lock(), "a"), RequestFailure);
  // The list of all saves leaves it out instead, for the other villages' sake.
  add_save("b");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store().all_saves_info(store().lock()).size(), 1u);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Left out of the list of saves: the "
                                                          "village 'a'"),
            std::string::npos);

  a["playerInfo"].as_object()["default_map"] = 0;
  a["maps"].as_array()[0].as_object().stable_erase("level");
  EXPECT_THROW(store().save_info(store().lock(), "a"), RequestFailure);
}

}  // namespace
}  // namespace tarnholm::village_store
