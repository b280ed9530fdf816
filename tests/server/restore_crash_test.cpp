// A crash during a restore, on the real binary: whenever the process dies (kill -9), the save
// file holds either the version it had or the restored one, never neither, never a mix; and the
// next start loads it and leaves no temporary behind.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <random>
#include <thread>

#include "json/writers.hpp"
#include "support/real_server.hpp"
#include "village_store/history.hpp"
#include "village_store/version.hpp"

namespace tarnholm::test_support {
namespace {

constexpr const char* kConfig =
    R"({"items":[{"id":1,"subcat_functional":1,"name":"well"}],"missions":[{"id":1}],)"
    R"("levels":[{"exp_required":0}]})";

// A village whose save takes long enough to write that kills at random moments land inside it.
boost::json::value village(int xp, std::size_t items) {
  boost::json::array placed;
  for (std::size_t i = 0; i < items; ++i) {
    placed.push_back(boost::json::array{1, static_cast<std::int64_t>(i % 70),
                                        static_cast<std::int64_t>(i / 70), 0, 1700000000, 0});
  }
  return boost::json::object{
      {"version", village_store::version_code},
      {"playerInfo", {{"pid", "p"}, {"map_names", {"Home"}}, {"default_map", 0}, {"pic", ""}}},
      {"maps",
       {{{"coins", 0},
         {"xp", xp},
         {"level", 1},
         {"stone", 0},
         {"wood", 0},
         {"food", 0},
         {"items", std::move(placed)},
         {"expansions", boost::json::array{}}}}},
      {"privateState", {{"gifts", boost::json::array{}}}},
  };
}

constexpr std::int64_t kEarlier = 1797336000;

struct Tree {
  std::string current;   // bytes of saves/p.save.json before the restore
  std::string restored;  // bytes it holds after a finished restore
  std::string kept;      // the history file chosen
};

Tree write_tree(const fs::path& root, std::size_t items) {
  write_text(root / "config/game_config_20120826.json", kConfig);
  fs::create_directories(root / "config/patch");
  write_text(root / "villages/initial.json", json::dump_save(village(0, 0)));
  fs::create_directories(root / "villages/quests");
  Tree tree{json::dump_save(village(1, items)), json::dump_save(village(2, items)),
            village_store::history_file_name(kEarlier)};
  write_text(root / "saves/p.save.json", tree.current);
  write_text(root / "saves/history/p" / tree.kept, tree.restored);
  return tree;
}

void post_restore(const RealServer& server, const Tree& tree) {
  auto client = server.client();
  client.Post("/restore", "USERID=p&file=" + tree.kept, "application/x-www-form-urlencoded");
}

std::vector<std::string> temporaries(const fs::path& saves) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(saves)) {
    const auto name = entry.path().filename().string();
    if (name.ends_with(".tmp")) found.push_back(entry.path().string());
  }
  return found;
}

// The save on disk is one of the two versions, and a fresh start loads it and cleans up.
void expect_whole_save_after_crash(RealServer& server, const Tree& tree) {
  const fs::path saves = server.workdir() / "saves";
  const std::string on_disk = read_file(saves / "p.save.json");
  EXPECT_TRUE(on_disk == tree.current || on_disk == tree.restored)
      << "the save holds neither version (" << on_disk.size() << " bytes)";
  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_NE(server.out().find(" * Loading save at ./saves/p.save.json... (Home) Ok."),
            std::string::npos)
      << server.out();
  server.stop();
  EXPECT_EQ(temporaries(saves), std::vector<std::string>{});
  EXPECT_EQ(read_file(saves / "p.save.json"), on_disk) << "a start changes nothing";
}

TEST(RestoreCrash, AKillAtEachStepLeavesTheOldOrTheNewSave) {
  struct Case {
    const char* point;
    bool restored;
    bool current_in_history;
  };
  const Case cases[] = {
      {"before-write history/p/", false, false},  // the copy of the current version
      {"after-rename history/p/", false, true},   // the copy kept, the save not written yet
      {"before-rename p.save.json", false, true},
      {"after-rename p.save.json", true, true},  // the restore done
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    RealServer server(RealServer::Options{false, {{"TARNHOLM_TEST_CRASH_AT", c.point}}, {}});
    const Tree tree = write_tree(server.workdir(), 10);
    ASSERT_TRUE(server.start()) << server.err();
    post_restore(server, tree);
    ASSERT_TRUE(server.wait_for_exit(std::chrono::seconds(10)).has_value());
    EXPECT_EQ(server.exit_status(), -SIGKILL);
    const fs::path saves = server.workdir() / "saves";
    EXPECT_EQ(read_file(saves / "p.save.json"), c.restored ? tree.restored : tree.current);
    std::size_t copies_of_current = 0;
    for (const auto& entry : fs::directory_iterator(saves / "history/p")) {
      copies_of_current += entry.path().filename().string().ends_with(".save.json") &&
                           read_file(entry.path()) == tree.current;
    }
    EXPECT_EQ(copies_of_current, c.current_in_history ? 1u : 0u);
    expect_whole_save_after_crash(server, tree);
  }
}

// Kills at random moments within the span an undisturbed restore takes, measured first, so
// that they land in the reading, the history copy and the write of the save alike.
TEST(RestoreCrash, KillsAtRandomMomentsNeverLeaveAPartialSave) {
  constexpr std::size_t kItems = 30000;
  std::chrono::microseconds span{};
  {
    RealServer server(RealServer::Options{false, {}, {}});
    const Tree tree = write_tree(server.workdir(), kItems);
    ASSERT_TRUE(server.start()) << server.err();
    const auto start = std::chrono::steady_clock::now();
    post_restore(server, tree);
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    ASSERT_EQ(read_file(server.workdir() / "saves/p.save.json"), tree.restored);
  }
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::int64_t> moment(span.count() / 5, span.count() * 6 / 5);
  int restored = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    RealServer server(RealServer::Options{false, {}, {}});
    const Tree tree = write_tree(server.workdir(), kItems);
    ASSERT_TRUE(server.start()) << server.err();
    std::thread request([&] { post_restore(server, tree); });
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    server.kill_hard();
    request.join();
    restored += read_file(server.workdir() / "saves/p.save.json") == tree.restored;
    expect_whole_save_after_crash(server, tree);
  }
  RecordProperty("rounds_that_ended_restored", restored);
}

}  // namespace
}  // namespace tarnholm::test_support
