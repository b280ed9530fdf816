// A game left open while its village is restored or imported: its batches are refused (500, the
// village untouched) until it has read the village again, and then apply as usual. Handlers are
// called in-process over a store on disk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api_test_support.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "village_store/history.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

const std::string hash_field(64, 'h');

Pairs client_values(const std::string& userid) {
  return {{"USERID", userid}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}};
}

// A batch that names the home map `name`.
Call batch(VillageStore& store, const std::string& userid, const std::string& name) {
  Pairs form = client_values(userid);
  form.emplace_back("data", hash_field + ";" +
                                R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,)"
                                R"("publishActions":0,"commands":[{"cmd":"name_map","args":[0,")" +
                                name + R"("]}]})");
  return call_handler(store, command_response, {}, std::move(form));
}

// The game reading its own village, or visiting `user`.
Call read_village(VillageStore& store, const std::string& userid,
                  std::optional<std::string> user = std::nullopt) {
  Pairs form = client_values(userid);
  if (user) {
    form.emplace_back("user", *user);
    form.emplace_back("map", "0");
  }
  return call_handler(store, get_player_info_response, {}, std::move(form));
}

boost::json::value with_xp(std::string_view pid, int xp) {
  boost::json::value record = village(pid);
  record.at_pointer("/maps/0/xp") = xp;
  return record;
}

class ReplacedVillageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s = settings();
    s.secret_key = "replaced-village-test-key";
    set_settings(s);
    fs::copy(fs::path(TARNHOLM_SOURCE_DIR) / "resources/templates", s.TEMPLATES_DIR,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* id : {"u1", "u2"}) {
      write_file(saves() / (std::string(id) + ".save.json"), json::dump_save(with_xp(id, 10)));
    }
    write_file(saves() / "history/u1" / kept, json::dump_save(with_xp("u1", 4321)));
    load();
  }

  // A new store over the saves folder, loaded from it as at start-up.
  void load() {
    store_ = new_store(settings().VILLAGES_DIR, saves());
    ::testing::internal::CaptureStdout();
    store_->load_saved_villages(store_->lock());
    ::testing::internal::GetCapturedStdout();
  }
  Call batch(const std::string& userid, const std::string& name) {
    return server::batch(*store_, userid, name);
  }
  Call read_village(const std::string& userid, std::optional<std::string> user = std::nullopt) {
    return server::read_village(*store_, userid, std::move(user));
  }
  Call call(StoreHandler handler, Pairs query, Pairs form = {}, std::string method = "POST") {
    return call_handler(*store_, handler, std::move(query), std::move(form), std::move(method));
  }

  fs::path saves() const { return root_.path() / "saves"; }
  std::string save_bytes(const std::string& id) const {
    return json::read_text_file(saves() / (id + ".save.json"));
  }
  boost::json::value in_memory(const std::string& id) {
    return *store_->session(store_->lock(), id);
  }

  const std::string kept = village_store::history_file_name(1797336000);
  ResourceRoot root_;
  std::unique_ptr<VillageStore> store_;
};

TEST_F(ReplacedVillageTest, AnOpenGameMustReadTheVillageAgainAfterARestoreOrAnImport) {
  struct Case {
    const char* what;
    std::function<Call(const std::string&)> replace;  // of the village "u1"
    int xp_after;
  };
  const Case cases[] = {
      {"restore",
       [this](const std::string& file) {
         return call(restore_village, {}, {{"USERID", "u1"}, {"file", file}});
       },
       4321},
      {"import",
       [this](const std::string&) {
         return call(import_village, {},
                     {{"replace", "yes"}, {"save", boost::json::serialize(with_xp("u1", 777))}});
       },
       777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The game is open and playing: its batches apply.
    ASSERT_EQ(read_village("u1").status, 200);
    ASSERT_EQ(batch("u1", "Before").status, 200);

    const Call replaced = c.replace(kept);
    ASSERT_EQ(replaced.thrown, Call::Thrown::nothing);
    ASSERT_EQ(replaced.status, 302);
    const std::string bytes = save_bytes("u1");
    const boost::json::value record = in_memory("u1");
    EXPECT_EQ(record.at_pointer("/maps/0/xp"), c.xp_after);

    // The open game's batches land on a village it has not seen: refused, nothing changes.
    // The marks outlive a restart of the server in the saves folder.
    EXPECT_EQ(json::read_text_file(saves() / ".replaced-villages.json"), R"(["u1"])");
    for (const char* stale : {"Stale", "Stale again"}) {
      const Call refused = batch("u1", stale);
      EXPECT_EQ(refused.thrown, Call::Thrown::nothing) << stale;
      EXPECT_EQ(refused.status, 500) << stale;
      EXPECT_NE(
          refused.printed.find(
              " * Batch for u1 refused: the village was replaced since this game loaded it\n"),
          std::string::npos)
          << refused.printed;
      EXPECT_EQ(refused.printed.find("Saving"), std::string::npos) << refused.printed;
      EXPECT_EQ(save_bytes("u1"), bytes) << stale;
      EXPECT_EQ(in_memory("u1"), record) << stale;
    }
    // Other villages play on; a visit to the replaced one is not its own game reading it.
    EXPECT_EQ(batch("u2", "Elsewhere").status, 200);
    EXPECT_EQ(read_village("u2", "u1").status, 200);
    EXPECT_EQ(batch("u1", "Stale").status, 500);

    // The client reloads: from then on its batches apply to the replaced village.
    ASSERT_EQ(read_village("u1").status, 200);
    EXPECT_EQ(json::read_text_file(saves() / ".replaced-villages.json"), "[]");
    const Call applied = batch("u1", "After");
    EXPECT_EQ(applied.thrown, Call::Thrown::nothing);
    EXPECT_EQ(applied.status, 200);
    const auto saved = json::parse_json(save_bytes("u1"));
    EXPECT_EQ(saved.at_pointer("/playerInfo/map_names/0"), "After");
    EXPECT_EQ(saved.at_pointer("/maps/0/xp"), c.xp_after);
  }
}

// A login page visit reloads the store from disk; the replaced village still waits for its game.
TEST_F(ReplacedVillageTest, AReloadOfTheStoreDoesNotLetAStaleGameThrough) {
  ASSERT_EQ(call(restore_village, {}, {{"USERID", "u1"}, {"file", kept}}).status, 302);
  ASSERT_EQ(call(login, {}, {}, "GET").status, 200);
  EXPECT_EQ(batch("u1", "Stale").status, 500);
  ASSERT_EQ(read_village("u1").status, 200);
  EXPECT_EQ(batch("u1", "After").status, 200);
}

// A server started after a restore whose game never read the village again: the mark it finds
// in the saves folder refuses the old game's batches. A broken marks file refuses nothing.
TEST_F(ReplacedVillageTest, TheMarkOutlivesARestartOfTheServer) {
  write_file(saves() / ".replaced-villages.json", R"(["u2"])");
  load();  // the server started anew
  EXPECT_EQ(batch("u2", "Stale").status, 500);
  EXPECT_EQ(batch("u1", "Mine").status, 200);
  ASSERT_EQ(read_village("u2").status, 200);
  EXPECT_EQ(batch("u2", "After").status, 200);
}

// A marks file that is broken marks nothing: every game plays on, and stderr says why. One that
// cannot be written keeps the mark in memory: the old game is refused all the same.
TEST_F(ReplacedVillageTest, ABrokenMarksFileRefusesNothingAndAFailedWriteStillRefuses) {
  const char* const broken[] = {"{not json", "{}", "[1, 2]", "\"u1\"", "", "[[\"u1\"]]"};
  int folder = 0;
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    // Marks belong to their saves folder, and are read at its first use.
    const fs::path other = root_.path() / ("saves-" + std::to_string(++folder));
    write_file(other / ".replaced-villages.json", text);
    store_ = new_store(settings().VILLAGES_DIR, other);
    add_save(*store_, with_xp("u1", 10));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(batch("u1", "Mine").status, 200);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Could not read which villages were replaced"), std::string::npos) << said;
  }
  load();
  fs::create_directories(saves() / ".replaced-villages.json" / "in the way");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(call(restore_village, {}, {{"USERID", "u1"}, {"file", kept}}).status, 302);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not keep on disk which villages"),
            std::string::npos);
  EXPECT_EQ(batch("u1", "Stale").status, 500);
  ASSERT_EQ(read_village("u1").status, 200);
  EXPECT_EQ(batch("u1", "After").status, 200);
}

// A refused restore or import replaces nothing, so an open game plays on.
TEST_F(ReplacedVillageTest, ARefusedRestoreOrImportLeavesTheGamePlaying) {
  EXPECT_EQ(call(restore_village, {}, {{"USERID", "u1"}, {"file", "nothing.save.json"}}).status,
            302);
  EXPECT_EQ(call(import_village, {}, {{"save", "{not json"}}).status, 302);
  EXPECT_EQ(call(import_village, {}, {{"save", boost::json::serialize(with_xp("u1", 1))}}).status,
            200)
      << "asks before replacing";
  EXPECT_EQ(batch("u1", "Still mine").status, 200);
}

}  // namespace
}  // namespace tarnholm::server
