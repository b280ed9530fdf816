/*
 * Checks the player info request: without a user it answers the caller's own village and stamps
 * the login time into the save, and with one it answers a neighbour's record or a quest map file.
 * SetUp fills the store directly, and most tests then call the handler in-process through ask and
 * read status, body, printed text and kind of exception from the returned Call. The last two go to
 * the store itself and over loopback HTTP. The handler may change the stored records it answers
 * from, so player_info lets a test look at them, and change them, behind the reply.
 */
#include <gtest/gtest.h>

#include "api_test_support.hpp"
#include "common/clock.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "village_store/player_info.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;
namespace bj = boost::json;

// The store for these tests: the player "1001" (two maps), another save "2002" (three maps), a
// static neighbour "3003", a tutorial village and a save whose id looks like a quest.
class PlayerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add_static_neighbour(*store, village("3003"));
    add_static_neighbour(*store, village("100000031", 2));
    add_save(*store, village("1001", 2));
    add_save(*store, village("2002", 3));
    add_save(*store, village("100000777"));
    // Keys out of order, spaces and an escaped letter: the served body differs from these bytes
    // unless the file is parsed and written again.
    write_file(root.path() / "villages/quests/100000002.json",
               R"({ "b": [1, 2.5], "a": "\u00e9" })");
  }

  // Extra values are appended and replace nothing, so a request that lacks one of the four base
  // values has to be spelled out in full, as the failure cases do.
  static Pairs request(std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
    Pairs form{{"USERID", "1001"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}};
    form.insert(form.end(), extra.begin(), extra.end());
    return form;
  }
  Call ask(Pairs form) {
    return call_handler(*store, get_player_info_response, {}, std::move(form));
  }
  static bj::value answer_of(const Call& call) { return json::parse_json(call.body); }

  // The record's playerInfo, reached past the lock as only a one-thread test may.
  bj::value& player_info(std::string_view id) {
    // The lookup finds saves as well as static neighbours, so "1001" and "3003" both work here.
    // The lock is released on return, and the reference stays good only while the store keeps the
    // record.
    const auto lock = store->lock();
    const auto record = store->neighbor_session(lock, id);
    return const_cast<bj::value&>(*record).as_object().at("playerInfo");
  }

  // Must stand before store: its constructor installs the settings that new_store() reads for its
  // folders. Destruction runs the other way, so the store goes before the folder is removed.
  ResourceRoot root;
  std::unique_ptr<VillageStore> store = new_store();
};

TEST_F(PlayerInfoTest, OwnVillageStampsLastLoggedInAndAlwaysAnswersMapZero) {
  const std::int64_t before = timestamp_now();
  // Map 1 would show 101 coins; the 100 expected below is map 0, so the position asked for has no
  // effect on one's own village.
  const Call call = ask(request({{"map", "1"}}));
  ASSERT_EQ(call.thrown, Call::Thrown::nothing);
  ASSERT_EQ(call.status, 200);
  EXPECT_EQ(call.content_type, "application/json");

  const bj::value answer = answer_of(call);
  EXPECT_EQ(answer.at("result"), "ok");
  EXPECT_EQ(answer.at("processed_errors"), 0);
  EXPECT_EQ(answer.at("map").at("coins"), 100);
  const auto timestamp = answer.at("timestamp").as_int64();
  EXPECT_GE(timestamp, before);

  // Appended at the end of the save's own playerInfo, same value as the record's timestamp.
  const auto& stored = player_info("1001").as_object();
  // On an empty object end() - 1 would be invalid, so the test stops here instead of going on.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ((stored.end() - 1)->key(), "last_logged_in");
  EXPECT_EQ(stored.at("last_logged_in"), timestamp);
  EXPECT_EQ(answer.at("playerInfo").at("last_logged_in"), timestamp);
}

TEST_F(PlayerInfoTest, OwnVillageListsEveryOtherVillageButTutorialsAndItself) {
  const bj::value answer = answer_of(ask(request()));
  std::vector<std::string> pids;
  for (const auto& entry : answer.at("neighbors").as_array()) {
    pids.push_back(std::string(entry.at("pid").as_string()));
  }
  // The static neighbour comes first, then the saves in the order they were added. "100000777" is
  // listed although a visit to it gives 404.
  EXPECT_EQ(pids, (std::vector<std::string>{"3003", "2002", "100000777"}));
}

TEST_F(PlayerInfoTest, DispatchChoosesBetweenNeighbourAndQuestMapByUser) {
  struct Case {
    std::string user;
    int status;
    std::string expect;  // a pid for village records, the body for quest maps
  };
  const Case cases[] = {
      {"100000031", 200, "pid=100000031"},  // tutorial id: a village although it looks like a quest
      {"100000002", 200, "{\"a\":\"\\u00e9\",\"b\":[1,2.5]}\n"},  // quest file, re-serialised
      {"100000099", 404, ""},                                     // quest id without a file
      {"100000777", 404, ""},  // a save whose id looks like a quest is never visited
      {"2002", 200, "pid=2002"},
      {"3003", 200, "pid=3003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const Call call = ask(request({{"user", c.user}, {"map", "0"}}));
    // A 404 is an answer set on the response, not an exception, so even the cases without a
    // village or file must get past this.
    ASSERT_EQ(call.thrown, Call::Thrown::nothing);
    EXPECT_EQ(call.status, c.status);
    if (c.expect.starts_with("pid=")) {
      EXPECT_EQ(answer_of(call).at("playerInfo").at("pid").as_string(), c.expect.substr(4));
    } else {
      EXPECT_EQ(call.body, c.expect);
    }
  }
}

TEST_F(PlayerInfoTest, NeighbourMapPositionCountsFromTheEndWhenNegative) {
  struct Case {
    std::string map;
    int coins;  // 0: the request fails
  };
  // The village has three maps with 100, 101 and 102 coins. A negative position has 3 added: -1
  // becomes 2 and gives 102, -3 becomes 0 and gives 100, while -4 stays below 0 and fails, as 3
  // does past the end. Spaces and a plus sign around the number are accepted.
  const Case cases[] = {{"0", 100},    {"2", 102}, {"-1", 102}, {"-3", 100},
                        {" +1 ", 101}, {"3", 0},   {"-4", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    const Call call = ask(request({{"user", "2002"}, {"map", c.map}}));
    if (c.coins == 0) {
      EXPECT_EQ(call.thrown, Call::Thrown::other);
      // A whole number out of range fails only after the console line is printed, unlike text that
      // is no number, which fails before it.
      EXPECT_NE(call.printed.find("get_player_info: "), std::string::npos);
    } else {
      ASSERT_EQ(call.thrown, Call::Thrown::nothing);
      EXPECT_EQ(answer_of(call).at("map").at("coins"), c.coins);
    }
  }
}

TEST_F(PlayerInfoTest, VisitingOwnIdGivesANeighbourRecordWithoutStamping) {
  // Giving a user, even one's own id, takes the neighbour path: map 1 is honoured, hence 101
  // coins, and the save gets no login stamp.
  const Call call = ask(request({{"user", "1001"}, {"map", "1"}}));
  ASSERT_EQ(call.status, 200);
  const bj::value answer = answer_of(call);
  EXPECT_EQ(answer.at("map").at("coins"), 101);
  EXPECT_FALSE(player_info("1001").as_object().contains("last_logged_in"));
  EXPECT_FALSE(answer.at("playerInfo").as_object().contains("last_logged_in"));
  // The list for "1001" leaves "1001" out, whoever asks.
  for (const auto& entry : answer.at("neighbors").as_array()) EXPECT_NE(entry.at("pid"), "1001");
}

TEST_F(PlayerInfoTest, NeighbourListMembersShowInTheVisitedVillagesOwnPlayerInfo) {
  // A static neighbour is listed in its own list, so building the list sets its six members,
  // and the record, serialised afterwards, must carry them.
  ASSERT_FALSE(player_info("3003").as_object().contains("coins"));
  const bj::value answer = answer_of(ask(request({{"user", "3003"}, {"map", "0"}})));
  const auto& shown = answer.at("playerInfo").as_object();
  for (const char* key : {"coins", "xp", "level", "stone", "wood", "food"}) {
    EXPECT_TRUE(shown.contains(key)) << key;
  }
  EXPECT_EQ(shown.at("coins"), 100);
  EXPECT_EQ(answer.at("neighbors").as_array().front().at("pid"), "3003");
}

TEST_F(PlayerInfoTest, FailuresEndTheRequestWithOrWithoutConsoleLine) {
  struct Case {
    const char* what;
    Pairs form;
    Call::Thrown thrown;
    bool printed;
  };
  // The printed flag shows how far the request got. Missing base values and an unreadable map fail
  // before the console line, and the map is parsed even for one's own village, which does not use
  // its position. Unknown villages and a neighbour visit without map fail after the line. An empty
  // user still counts as given: it is looked up and fails, and does not fall back to the caller's
  // village.
  const Case cases[] = {
      {"no USERID",
       {{"user_key", "k"}, {"language", "en"}, {"client_id", "c"}},
       Call::Thrown::bad_request,
       false},
      {"no user_key",
       {{"USERID", "1001"}, {"language", "en"}, {"client_id", "c"}},
       Call::Thrown::bad_request,
       false},
      {"no language",
       {{"USERID", "1001"}, {"user_key", "k"}, {"client_id", "c"}},
       Call::Thrown::bad_request,
       false},
      {"no client_id",
       {{"USERID", "1001"}, {"user_key", "k"}, {"language", "en"}},
       Call::Thrown::bad_request,
       false},
      {"map not whole, own village", request({{"map", "1.0"}}), Call::Thrown::other, false},
      {"map not a number, neighbour", request({{"user", "2002"}, {"map", "x"}}),
       Call::Thrown::other, false},
      {"empty map", request({{"user", "2002"}, {"map", ""}}), Call::Thrown::other, false},
      {"no save for USERID",
       {{"USERID", "9"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}},
       Call::Thrown::other,
       true},
      {"unknown village", request({{"user", "9"}, {"map", "0"}}), Call::Thrown::other, true},
      {"empty user", request({{"user", ""}, {"map", "0"}}), Call::Thrown::other, true},
      {"neighbour without map", request({{"user", "2002"}}), Call::Thrown::other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Call call = ask(c.form);
    EXPECT_EQ(call.thrown, c.thrown);
    EXPECT_EQ(!call.printed.empty(), c.printed) << call.printed;
  }
}

TEST_F(PlayerInfoTest, ConsoleLineShowsUserOrNoneThenTheValues) {
  const Call own = ask(request());
  const Call visit = ask(request({{"user", "2002"}, {"map", "0"}}));
  // The expected text uses the same dump(), so this test fixes the words around the values and not
  // the form of the dump itself.
  const std::string dump_own = RequestValues({}, request()).dump();
  const std::string dump_visit =
      RequestValues({}, request({{"user", "2002"}, {"map", "0"}})).dump();
  EXPECT_EQ(own.printed, "get_player_info: USERID: 1001. user: None -- " + dump_own + "\n");
  EXPECT_EQ(visit.printed, "get_player_info: USERID: 1001. user: 2002 -- " + dump_visit + "\n");
}

TEST_F(PlayerInfoTest, WireFormIsTheSortedSerialisationOfTheRecord) {
  auto& info = player_info("2002").as_object();
  info["name"] = "Ærø \xF0\x9F\x8F\xB0";  // outside ASCII and beyond the basic plane
  // Keys out of order inside an object inside an array, so sorting only the top level would show.
  info["nested"] = bj::object{{"z", 1}, {"a", bj::array{bj::object{{"y", 1.5}, {"b", nullptr}}}}};
  const auto lock = store->lock();
  const std::string wire = store->get_neighbor_info(lock, "2002", 1);
  const auto village = store->neighbor_session(lock, "2002");
  // The timestamp is taken from the reply because the clock cannot be predicted; the other parts
  // are read from the store, with map 1 matching the position passed above.
  const bj::object whole{{"result", "ok"},
                         {"processed_errors", 0},
                         {"timestamp", json::parse_json(wire).at("timestamp")},
                         {"playerInfo", village->at("playerInfo")},
                         {"map", village->at("maps").at(1)},
                         {"privateState", village->at("privateState")},
                         {"neighbors", store->neighbors(lock, "2002")}};
  EXPECT_EQ(wire, json::dump_wire(whole));
}

TEST_F(PlayerInfoTest, ServedOverHttpWithTheStatusOfEachOutcome) {
  InProcessServer server(*store);
  auto client = server.client();
  const std::string path = server.api_prefix() + "get_player_info.php";
  const test_support::Params base{
      {"USERID", "1001"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}};
  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> extra) {
    test_support::Params params = base;
    params.insert(extra.begin(), extra.end());
    return params;
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The requests run while output is captured, which keeps the server's log out of the test's own;
  // the checks wait until capture ends so that their messages are seen.
  auto own = client.Post(path, with({}));
  auto quest_missing = client.Post(path, with({{"user", "100000099"}}));
  auto bad_map = client.Post(path, with({{"map", "one"}}));
  auto missing = client.Post(path, test_support::Params{{"USERID", "1001"}});
  auto get = client.Get(path + "?USERID=1001&user_key=k&language=en&client_id=c");
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(own && quest_missing && bad_map && missing && get);
  EXPECT_EQ(own->status, 200);
  EXPECT_TRUE(own->body.ends_with("}\n"));
  EXPECT_EQ(quest_missing->status, 404);
  EXPECT_EQ(quest_missing->body, "");
  // Over HTTP a bad map, an ordinary exception in the direct calls, becomes 500, while a missing
  // value, a BadRequest there, becomes 400.
  EXPECT_EQ(bad_map->status, 500);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(get->status, 405);
}

}  // namespace
}  // namespace tarnholm::server
