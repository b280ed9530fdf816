// The village history (copies before a save is replaced, pruning, restore) and moving saves
// between computers (download, import), over a fresh store folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/writers.hpp"
#include "store_fixture.hpp"
#include "village_store/history.hpp"
#include "village_store/player_info.hpp"
#include "village_store/save_file.hpp"
#include "village_store/save_transfer.hpp"

namespace tarnholm::village_store {
namespace {

using namespace testing_support;
using boost::json::value;

// Timestamps here count seconds, so kNoon - 2 * kDay is the same time of day two days earlier, and
// subtracting 60 more gives an older copy one minute before it.
constexpr std::int64_t kDay = 24 * 60 * 60;
// 2026-12-15 12:00:00 UTC.
constexpr std::int64_t kNoon = 1797336000;

// Fixture for the tests that need a store on disk. They arrange files by hand under the saves
// folder, let the store load or save, then compare bytes on disk with what was there before. Tests
// change the history policy freely, so it goes back to the default on both sides of each test.
class HistoryTest : public StoreTest {
 protected:
  // The base fixture is set up first because the policy is then set through store().
  void SetUp() override {
    StoreTest::SetUp();
    store().set_history_policy(store().lock(), HistoryPolicy{});
  }
  // The mirror of SetUp: the policy is put back while the store can still be used, before the base
  // fixture tears down.
  void TearDown() override {
    store().set_history_policy(store().lock(), HistoryPolicy{});
    StoreTest::TearDown();
  }

  // Each village has its own folder of copies, named by its id, under the saves folder.
  fs::path history(const std::string& id) const { return saves() / "history" / id; }
  // The names start with a fixed-width time, so sorted order is age order and back() is the newest
  // copy. This does not hold within one second: "-" sorts before ".", so a name ending in
  // "Z-2.save.json" comes before the plain "Z.save.json". A folder not made yet counts as no
  // copies.
  std::vector<std::string> kept(const std::string& id) const {
    if (!fs::exists(history(id))) return {};
    auto names = listing(history(id));
    std::sort(names.begin(), names.end());
    return names;
  }
  // A loaded save "p" whose file on disk is `record`.
  void loaded(const boost::json::value& record, const std::string& id = "p") {
    // The file must be in place before load(), which is what brings it into the store. Whatever
    // the load prints is dropped here.
    put_save(id + ".save.json", record);
    load();
  }
  // Changes only the village in memory; the file keeps its old content until save_session writes
  // it. The id must be loaded, as the session pointer is used without a check.
  void set_xp(const std::string& id, int xp) {
    store().session(store().lock(), id)->at_pointer("/maps/0/xp") = xp;
  }
  // The same change on a record outside the store, for versions a test writes to disk itself. A
  // village from the fixture starts with 5 XP, so values such as 1 or 77 make its bytes differ.
  static void set_map_xp(boost::json::object& record, int xp) {
    record["maps"].as_array()[0].as_object()["xp"] = xp;
  }
};

// A name and its time must convert both ways. The counter tells apart copies of one second and has
// no effect on the time read back: "-12" still gives kNoon.
TEST(HistoryNames, NamesCarryTheirTimeAndNothingElseIsAccepted) {
  EXPECT_EQ(history_file_name(kNoon), "2026-12-15T12-00-00Z.save.json");
  EXPECT_EQ(history_file_name(kNoon, 3), "2026-12-15T12-00-00Z-3.save.json");
  EXPECT_EQ(history_file_time("2026-12-15T12-00-00Z.save.json"), kNoon);
  EXPECT_EQ(history_file_time("2026-12-15T12-00-00Z-12.save.json"), kNoon);
  // Each name has one accepted spelling: "-3" and "-12" pass, while "-1" and the zero-padded "-02"
  // do not. Month 13, a path that goes on after a good time, and the dotted temporary name are
  // refused too, so no such text can stand for a kept version.
  for (std::string_view bad :
       {"", "p.save.json", "../p.save.json", "2026-12-15T12-00-00Z.json",
        "2026-12-15T12-00-00Z-1.save.json", "2026-12-15T12-00-00Z-02.save.json",
        "2026-12-15T12-00-00Z-x.save.json", "2026-13-15T12-00-00Z.save.json",
        "2026-12-15T12-00-00Z/../../p.save.json", "2026-12-15 12-00-00Z.save.json",
        ".2026-12-15T12-00-00Z.save.json.tmp"}) {
    EXPECT_FALSE(history_file_time(bad)) << bad;
  }
}

TEST(HistoryPruning, KeepsTheNewestAndOneADayForAMonth) {
  // In order: the interval in seconds, how many of the newest copies stay whatever their day, and
  // for how many days back one copy a day stays.
  const HistoryPolicy policy{600, 3, 5};
  struct Case {
    const char* what;
    std::vector<std::int64_t> times;
    // Positions in `times`, not times: {4} means the fifth entry goes.
    std::vector<std::size_t> pruned;
  };
  // A copy stays if either rule holds it. In the fifth case the newest three are those of today,
  // six and seven days ago, so the ones eight and nine days old go. In the last case today's
  // copies fill the newest three; the one aged five days less a minute stays as its day's copy,
  // and the one aged six days less a minute goes.
  const Case cases[] = {
      {"few copies: all stay", {kNoon, kNoon - 60}, {}},
      {"same day beyond the newest three: pruned",
       {kNoon - 10, kNoon - 20, kNoon - 30, kNoon - 40, kNoon - 50},
       {3, 4}},
      {"the newest of each earlier day stays, an older one of that day goes",
       {kNoon, kNoon - 1, kNoon - 2, kNoon - kDay, kNoon - kDay - 60, kNoon - 2 * kDay},
       {4}},
      {"order of the input does not matter",
       {kNoon - 2 * kDay, kNoon - kDay - 60, kNoon - 2, kNoon - kDay, kNoon, kNoon - 1},
       {1}},
      {"beyond the daily days only the newest count",
       {kNoon, kNoon - 6 * kDay, kNoon - 7 * kDay, kNoon - 8 * kDay, kNoon - 9 * kDay},
       {3, 4}},
      {"the window's last day keeps its copy, the day before it does not",
       {kNoon, kNoon - 1, kNoon - 2, kNoon - 5 * kDay + 60, kNoon - 6 * kDay + 60},
       {4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history_to_prune(c.times, kNoon, policy), c.pruned) << c.what;
  }
}

// Follows three saves: no copy yet, a copy seconds old, and a copy past the interval. Only the
// first and the last may add one.
TEST_F(HistoryTest, ASaveIsKeptBeforeItsReplacementOnlyWhenTheNewestCopyIsOld) {
  loaded(village("p"));
  // Read before the save, since the copy must hold the replaced file byte for byte and not a fresh
  // rendering of the village.
  const auto first = read_file(saves() / "p.save.json");
  set_xp("p", 50);
  printed_by([this] { store().save_session(store().lock(), "p"); });
  ASSERT_EQ(kept("p").size(), 1u) << "no copy yet: one is due";
  EXPECT_EQ(read_file(history("p") / kept("p")[0]), first);

  set_xp("p", 60);
  printed_by([this] { store().save_session(store().lock(), "p"); });
  EXPECT_EQ(kept("p").size(), 1u) << "the newest copy is seconds old";

  // A copy older than the interval: the next save keeps the file it replaces.
  fs::remove(history("p") / kept("p")[0]);
  // The time in the name is what makes this copy 601 seconds old; the file itself has just been
  // written.
  write_file(history("p") / history_file_name(timestamp_now() - 601), first);
  load();  // the store learns the folder anew
  set_xp("p", 70);
  // Here the file holds xp 60 from the second save, while 70 exists only in memory. The copy to
  // come must hold 60.
  const auto before = read_file(saves() / "p.save.json");
  printed_by([this] { store().save_session(store().lock(), "p"); });
  ASSERT_EQ(kept("p").size(), 2u);
  // Index 1 is the copy just made, as its name carries a later time than the one written by hand
  // above.
  EXPECT_EQ(read_file(history("p") / kept("p")[1]), before);
}

TEST_F(HistoryTest, ANewVillageHasNothingToKeepAndAZeroIntervalKeepsEveryVersion) {
  // Interval 0 makes a copy due at every write, so the two saves below are not held back by each
  // other.
  store().set_history_policy(store().lock(), {0, 20, 30});
  store().use_village_template(store().lock(), village("template"));
  std::string id;
  printed_by([&] { id = store().new_village(store().lock()); });
  // Creating a village replaces no file, so there is nothing to copy. The first save below then
  // keeps the file as created, and the second keeps the one with xp 1.
  EXPECT_TRUE(kept(id).empty());
  // Each write changes the village: a version equal to the newest copy is never kept twice.
  set_xp(id, 1);
  printed_by([&] { store().save_session(store().lock(), id); });
  set_xp(id, 2);
  printed_by([&] { store().save_session(store().lock(), id); });
  EXPECT_EQ(kept(id).size(), 2u) << "two copies in one second get distinct names";
}

TEST_F(HistoryTest, AVersionEqualToTheNewestCopyIsNeverKeptAgain) {
  store().set_history_policy(store().lock(), {0, 20, 30});
  // In the layout the store writes, so that writing the village unchanged keeps its bytes.
  write_file(saves() / "p.save.json", json::dump_save(village("p")));
  load();
  // The first save keeps the file. The next two replace a file with the same bytes as that copy,
  // so they add nothing even at interval 0.
  printed_by([this] { store().save_session(store().lock(), "p"); });
  printed_by([this] { store().save_session(store().lock(), "p"); });
  printed_by([this] { store().save_session(store().lock(), "p"); });
  EXPECT_EQ(kept("p").size(), 1u) << "the file never changed: one copy of it";
  // What counts is the file being replaced, not the new content. This save writes xp 8 over bytes
  // already in the history, so no copy is added; the save with xp 9 then replaces the xp 8 file,
  // which is new to it.
  set_xp("p", 8);
  printed_by([this] { store().save_session(store().lock(), "p"); });
  EXPECT_EQ(kept("p").size(), 1u) << "the file replaced equals the newest copy";
  set_xp("p", 9);
  printed_by([this] { store().save_session(store().lock(), "p"); });
  ASSERT_EQ(kept("p").size(), 2u) << "the file replaced held xp 8: new";
}

// A save of a version this server does not know passes through migration unchanged and is
// written back at every load; that must not fill the history with copies of itself.
TEST_F(HistoryTest, ASaveOfAnUnknownVersionRewrittenAtEveryLoadLeavesTheHistoryAlone) {
  // Room for the five newest copies and no daily ones, so that a single copy too many would push
  // out one of the earlier versions written below.
  store().set_history_policy(store().lock(), {600, 5, 0});
  fs::create_directories(history("p"));
  std::vector<std::string> earlier;
  // Three versions aged one, two and three hours, with xp 1, 2 and 3 so that no two are equal.
  for (int i = 1; i <= 3; ++i) {
    auto version = village("p");
    set_map_xp(version, i);
    earlier.push_back(history_file_name(timestamp_now() - i * 3600));
    write_file(history("p") / earlier.back(), json::dump_save(version));
  }
  // Written by the other server in its own layout, so that the first rewrite changes the bytes.
  put_save("p.save.json", village("p", "0.09z"));
  // The first visit keeps the file as it came and the second the file as rewritten. From the third
  // on, the file equals the newest copy and nothing is added. With 25 visits, a copy at each would
  // long since have driven out the three earlier versions.
  for (int visit = 0; visit < 25; ++visit) {
    EXPECT_EQ(load(),
              " * Loading save at ./saves/p.save.json... (Home) Ok.\n"
              " * Saving village at ./saves/p.save.json... Done.\n")
        << "visit " << visit;
  }
  EXPECT_EQ(store().session(store().lock(), "p")->at("version"), value("0.09z"));
  const auto names = kept("p");
  // Three and two make exactly the five the policy allows; the names are checked as well, because
  // the count alone would also be five after pruning had dropped an earlier version.
  EXPECT_EQ(names.size(), 5u)
      << "the three earlier versions, the file as it came, and as rewritten";
  for (const auto& name : earlier) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST_F(HistoryTest, ARestoreKeepsTheVersionItReplacesOnceWhateverTheInterval) {
  // With ten minutes, the restore must keep the replaced version without waiting for the interval.
  // With 0, a copy is due at every write, and there must still be only one. Each round uses its
  // own village, "p10" and "p0".
  for (const std::int64_t minutes : {10, 0}) {
    SCOPED_TRACE(minutes);
    const std::string id = "p" + std::to_string(minutes);
    store().set_history_policy(store().lock(), {minutes * 60, 20, 30});
    loaded(village(id.c_str()), id);
    const auto current = read_file(saves() / (id + ".save.json"));
    auto earlier = village(id.c_str());
    set_map_xp(earlier, 1);
    fs::create_directories(history(id));
    write_file(history(id) / history_file_name(kNoon), json::dump_save(earlier));
    StoreNotice notice;
    printed_by([&] {
      notice = store().restore_from_history(store().lock(), id, history_file_name(kNoon));
    });
    ASSERT_TRUE(notice.ok) << notice.text;
    const auto names = kept(id);
    ASSERT_EQ(names.size(), 2u) << "the chosen version and one copy of the replaced one";
    EXPECT_EQ(read_file(history(id) / names[1]), current);
  }
}

// A server stopped and started again within the interval: the village's first write in the new
// run still keeps the file it replaces, unless the newest copy already holds exactly that.
TEST_F(HistoryTest, TheFirstWriteOfARunKeepsTheVersionBeforeItUnlessTheNewestCopyIsThatVersion) {
  struct Case {
    std::string id;
    // Whether the copy left by the run before has the same bytes as the save on disk, in which
    // case a second one would add nothing.
    bool newest_is_the_save;
    std::size_t kept_after;
  };
  const Case cases[] = {{"differs", false, 2}, {"same", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    loaded(village(c.id.c_str()), c.id);
    const auto before = read_file(saves() / (c.id + ".save.json"));
    auto previous_run = village(c.id.c_str());
    set_map_xp(previous_run, 1);
    fs::create_directories(history(c.id));
    // Kept a minute ago by the run before, well within the interval.
    write_file(history(c.id) / history_file_name(timestamp_now() - 60),
               c.newest_is_the_save ? before : json::dump_save(previous_run));
    // Each case starts with one copy. In "differs" the first save adds the replaced file and makes
    // two; in "same" that file is already there and it stays at one.
    set_xp(c.id, 50);
    printed_by([&] { store().save_session(store().lock(), c.id); });
    const auto names = kept(c.id);
    ASSERT_EQ(names.size(), c.kept_after);
    // Either way the newest copy holds the save as it was before this run wrote to it.
    EXPECT_EQ(read_file(history(c.id) / names.back()), before);
    // This save replaces the file with xp 50, which no copy holds. It is still not kept, as the
    // newest copy is at most about a minute old.
    set_xp(c.id, 60);
    printed_by([&] { store().save_session(store().lock(), c.id); });
    EXPECT_EQ(kept(c.id).size(), c.kept_after) << "later writes of the run follow the interval";
  }
}

TEST_F(HistoryTest, AFailedCopyIsReportedAndTheSaveIsStillWritten) {
  loaded(village("p"));
  // A plain file with the folder's name makes it impossible to create the village's history
  // folder, so the copy fails while the save's own path stays free.
  write_file(saves() / "history", "a file where the history folder goes");
  set_xp("p", 99);
  ::testing::internal::CaptureStderr();
  const auto printed = printed_by([this] { store().save_session(store().lock(), "p"); });
  const auto errors = ::testing::internal::GetCapturedStderr();
  // The usual line is unchanged; the failure is told on the error stream only.
  EXPECT_EQ(printed, " * Saving village at ./saves/p.save.json... Done.\n");
  EXPECT_NE(errors.find("Could not keep the previous version of the village 'p'"),
            std::string::npos)
      << errors;
  EXPECT_EQ(read_file(saves() / "p.save.json"),
            json::dump_save(*store().session(store().lock(), "p")));
}

TEST_F(HistoryTest, AMigrationAlwaysKeepsTheFileItRewrites) {
  // An older version, so load() migrates it and writes it back. The copy must hold the bytes from
  // before that, which exist nowhere else afterwards.
  put_save("p.save.json", village("p", "0.03a"));
  const auto old_bytes = read_file(saves() / "p.save.json");
  load();
  ASSERT_EQ(kept("p").size(), 1u);
  EXPECT_EQ(read_file(history("p") / kept("p")[0]), old_bytes);
}

TEST_F(HistoryTest, TheHistoryIsNeverLoadedAndItsTemporariesAreCleanedUp) {
  fs::create_directories(history("p"));
  write_file(history("p") / history_file_name(kNoon), boost::json::serialize(village("p")));
  write_file(history("p") / ("." + history_file_name(kNoon) + ".tmp"), "half");
  // Shaped like a save but lying in the history folder itself: neither this nor the copies in a
  // village's folder may turn up as villages.
  write_file(saves() / "history" / "q.save.json", boost::json::serialize(village("q")));
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
  // The good copy stays, while the half-written temporary is gone after the load.
  EXPECT_EQ(kept("p"), std::vector<std::string>{history_file_name(kNoon)});
}

TEST_F(HistoryTest, HistoryEntriesListNewestFirstWithLevelAndXpFromTheFile) {
  auto older = village("p");
  older["maps"].as_array()[0].as_object()["xp"] = 10;
  auto newer = village("p");
  newer["maps"].as_array()[0].as_object()["xp"] = 20;
  newer["maps"].as_array()[0].as_object()["level"] = 2;
  fs::create_directories(history("p"));
  write_file(history("p") / history_file_name(kNoon - 60), boost::json::serialize(older));
  write_file(history("p") / history_file_name(kNoon), boost::json::serialize(newer));
  // Same second as the copy above, with counter 2, so it must list before it. As its content
  // cannot be read, it shows "?" for the level instead of being left out.
  write_file(history("p") / history_file_name(kNoon, 2), "not json");
  write_file(history("p") / "notes.txt", "not a kept version");
  const auto entries = store().history_entries(store().lock(), "p");
  // Of the four files, only notes.txt is dropped, because its name is not that of a kept version.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].file, history_file_name(kNoon, 2));
  EXPECT_EQ(entries[0].level, "?");
  EXPECT_EQ(entries[1].file, history_file_name(kNoon));
  EXPECT_EQ(entries[1].time, kNoon);
  EXPECT_EQ(entries[1].level, "2");
  EXPECT_EQ(entries[1].xp, "20");
  EXPECT_EQ(entries[2].xp, "10");
  EXPECT_TRUE(store().history_entries(store().lock(), "nobody").empty());
}

TEST_F(HistoryTest, RestorePutsTheChosenVersionBackAndKeepsTheCurrentOne) {
  auto earlier = village("p");
  earlier["maps"].as_array()[0].as_object()["xp"] = 10;
  loaded(village("p"));
  const auto current = read_file(saves() / "p.save.json");
  fs::create_directories(history("p"));
  const auto chosen = history_file_name(kNoon);
  write_file(history("p") / chosen, json::dump_save(earlier));

  // Declared outside the lambda because printed_by returns the text printed during the call, not
  // the call's own result.
  StoreNotice notice;
  const auto printed =
      printed_by([&] { notice = store().restore_from_history(store().lock(), "p", chosen); });
  EXPECT_TRUE(notice.ok) << notice.text;
  EXPECT_NE(notice.text.find("Home (level 6, 10 XP) is back to its version of"), std::string::npos)
      << notice.text;
  EXPECT_EQ(printed, " * Saving village at ./saves/p.save.json... Done.\n");
  EXPECT_EQ(read_file(saves() / "p.save.json"), json::dump_save(earlier));
  // The village in memory must change along with the file, or the next save would write the
  // replaced version back.
  EXPECT_EQ(*store().session(store().lock(), "p"), value(earlier));
  const auto names = kept("p");
  ASSERT_EQ(names.size(), 2u);
  // Picked by not being the chosen file, so the check does not depend on which of the two names
  // sorts first.
  const auto copy = names[0] == chosen ? names[1] : names[0];
  EXPECT_EQ(read_file(history("p") / copy), current);
}

TEST_F(HistoryTest, RestoreMigratesAnOldVersion) {
  loaded(village("p"));
  fs::create_directories(history("p"));
  write_file(history("p") / history_file_name(kNoon), json::dump_save(village("p", "0.03a")));
  StoreNotice notice;
  printed_by([&] {
    notice = store().restore_from_history(store().lock(), "p", history_file_name(kNoon));
  });
  EXPECT_TRUE(notice.ok) << notice.text;
  // The chosen file is of version 0.03a, but both the village in memory and the save on disk end
  // up as 0.04a.
  EXPECT_EQ(store().session(store().lock(), "p")->at("version"), value("0.04a"));
  EXPECT_EQ(read_file(saves() / "p.save.json"),
            json::dump_save(*store().session(store().lock(), "p")));
}

// A save that would grow past the size bound is not written, so that the next start never skips
// a village it wrote; the file on disk stays as it was.
TEST_F(HistoryTest, ASaveOverTheSizeBoundIsNotWritten) {
  loaded(village("p"));
  const auto before = read_file(saves() / "p.save.json");
  // The name alone takes up the whole 67,108,864 bytes, so the JSON around it puts the save over
  // the bound.
  store().session(store().lock(), "p")->at_pointer("/playerInfo/map_names").as_array()[0] =
      std::string(json::max_save_file_bytes, 'n');
  try {
    printed_by([this] { store().save_session(store().lock(), "p"); });
    // Reached only when save_session does not throw.
    ADD_FAILURE() << "a save over the bound was written";
  } catch (const RequestFailure& e) {
    EXPECT_NE(std::string(e.what()).find("more than the 67108864 a save file may hold"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read_file(saves() / "p.save.json"), before);
  // The refusal must leave no temporary file behind either.
  EXPECT_FALSE(fs::exists(saves() / ".p.save.json.tmp"));
}

TEST_F(HistoryTest, ARefusedRestoreWritesNothing) {
  loaded(village("p"));
  loaded(village("q"), "q");
  fs::create_directories(history("p"));
  // A valid save of q placed in p's folder: restoring it would put one village's content under
  // another's id, so the id inside the file is checked too.
  write_file(history("p") / history_file_name(kNoon), json::dump_save(village("q")));
  write_file(history("p") / history_file_name(kNoon + 1), "{not json");
  auto no_map = village("p", "0.01a");
  no_map["maps"] = boost::json::array{};
  write_file(history("p") / history_file_name(kNoon + 2), json::dump_save(no_map));
  // Over the size bound: refused without being read (sparse, it takes no disk).
  write_file(history("p") / history_file_name(kNoon + 4), "");
  fs::resize_file(history("p") / history_file_name(kNoon + 4), json::max_save_file_bytes + 1);
  const auto bytes = read_file(saves() / "p.save.json");
  const auto before = kept("p");
  struct Case {
    std::string userid, file, message;
  };
  // No file was written for kNoon + 3, and "../q.save.json" is not the name of a kept version;
  // both get the same answer.
  const Case cases[] = {
      {"p", history_file_name(kNoon), "belongs to another village ('q')"},
      {"p", history_file_name(kNoon + 1), "it is not valid JSON"},
      {"p", history_file_name(kNoon + 2), "maps: a village needs at least its home map"},
      {"p", history_file_name(kNoon + 3), "no longer in the village's history"},
      {"p", "../q.save.json", "no longer in the village's history"},
      {"nobody", history_file_name(kNoon), "There is no village with the id 'nobody'"},
      {"p", history_file_name(kNoon + 4),
       "That version cannot be restored. The file holds 67,108,865 bytes; a save may hold at "
       "most 67,108,864."},
  };
  for (const auto& c : cases) {
    StoreNotice notice;
    const auto printed = printed_by(
        [&] { notice = store().restore_from_history(store().lock(), c.userid, c.file); });
    EXPECT_FALSE(notice.ok) << c.file;
    EXPECT_NE(notice.text.find(c.message), std::string::npos) << c.file << ": " << notice.text;
    // No save line may be printed, which together with the byte and name comparisons after the
    // loop shows that nothing was written.
    EXPECT_EQ(printed.find("Saving"), std::string::npos) << c.file;
  }
  EXPECT_EQ(read_file(saves() / "p.save.json"), bytes);
  EXPECT_EQ(kept("p"), before);
}

TEST_F(HistoryTest, ImportTakesANewVillageAndAsksBeforeReplacingOne) {
  loaded(village("p"));
  const auto current = read_file(saves() / "p.save.json");

  auto outcome = ImportOutcome{};
  printed_by([&] {
    // The last argument says whether an existing village may be replaced. It makes no difference
    // for "new", which the store does not have.
    outcome = store().import_save(store().lock(), boost::json::serialize(village("new")), false);
  });
  EXPECT_EQ(outcome.kind, ImportOutcome::Kind::imported) << outcome.text;
  EXPECT_EQ(read_file(saves() / "new.save.json"), json::dump_save(village("new")));
  EXPECT_NE(store().session(store().lock(), "new"), nullptr);

  auto changed = village("p");
  changed["maps"].as_array()[0].as_object()["xp"] = 77;
  const auto text = boost::json::serialize(changed);
  outcome = store().import_save(store().lock(), text, false);
  // Without that consent the import only describes the village it would replace; file and history
  // stay as they were.
  EXPECT_EQ(outcome.kind, ImportOutcome::Kind::asks_to_replace);
  EXPECT_NE(outcome.text.find("already has this village: Home (level 6, 5 XP)"), std::string::npos)
      << outcome.text;
  EXPECT_EQ(read_file(saves() / "p.save.json"), current);
  EXPECT_TRUE(kept("p").empty());

  // The same text again, now with consent. The replaced file goes into the history first, so the
  // import can be undone.
  printed_by([&] { outcome = store().import_save(store().lock(), text, true); });
  EXPECT_EQ(outcome.kind, ImportOutcome::Kind::imported) << outcome.text;
  EXPECT_EQ(read_file(saves() / "p.save.json"), json::dump_save(changed));
  ASSERT_EQ(kept("p").size(), 1u);
  EXPECT_EQ(read_file(history("p") / kept("p")[0]), current);
}

TEST_F(HistoryTest, ABadImportIsRefusedWithItsReasonAndWritesNothing) {
  auto no_map = village("m", "0.01a");
  no_map["maps"] = boost::json::array{};
  auto bad_pid = village("../x");
  auto oil = village("o");
  oil["maps"].as_array()[0].as_object()["oil"] = 1;
  // Each text fails at a different check. After one byte-order mark, "{}" is valid JSON but no
  // save; after two, the second mark is left over and the JSON itself is invalid. The last text is
  // a good save followed by 67,108,864 spaces, so only its size can be the reason.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not valid JSON"},
      {"{\"playerInfo\": ", "not valid JSON"},
      // Notepad's byte-order mark is skipped: what follows it decides.
      {"\xef\xbb\xbf{}", "not a village save"},
      {"\xef\xbb\xbf\xef\xbb\xbf{}", "not valid JSON"},
      {"[1, 2]", "not a village save"},
      {boost::json::serialize(bad_pid), "(pid) cannot name its save file: it holds '/'"},
      {boost::json::serialize(oil), "not a village save"},
      {boost::json::serialize(no_map), "maps: a village needs at least its home map"},
      {boost::json::serialize(village("big")) + std::string(json::max_save_file_bytes, ' '),
       "a save may hold at most 67,108,864."},
  };
  load();
  for (const auto& [text, reason] : cases) {
    // Replacing is allowed here, so a refusal can come only from the text itself.
    auto outcome = store().import_save(store().lock(), text, true);
    // Cut to 200 bytes for the messages, as the last text is larger than 64 MiB.
    const std::string shown = text.substr(0, 200);
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::refused) << shown;
    EXPECT_NE(outcome.text.find("Nothing was imported. "), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find(reason), std::string::npos) << shown << ": " << outcome.text;
  }
  EXPECT_TRUE(listing(saves()).empty());
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

TEST_F(HistoryTest, AnImportOfAVersionThisServerDoesNotKnowIsRefusedWithTheReason) {
  struct Case {
    // A JSON value and not a string, since a save may carry a number or null here.
    value version;
    std::string message;  // empty: imported
  };
  // 405 characters, of which the message may show 24 and then "...", so that an uploaded file
  // cannot fill the page with its version.
  const std::string long_version = "0.09z" + std::string(400, 'z');
  // "0.09z" and "1.0" rank above 0.04a and are called newer. "0.03b" ranks below it but is not a
  // known version, and 5 and the empty text cannot be ranked, so these are called unknown. The
  // known older 0.02a is imported, and so is null.
  const Case cases[] = {
      {"0.09z",
       "Nothing was imported. The save was made by a newer version 0.09z; this server "
       "reads up to 0.04a."},
      {"1.0", "made by a newer version 1.0; this server reads up to 0.04a"},
      {"0.03b", "made by a version this server does not know (0.03b); this server reads up"},
      {5, "made by a version this server does not know (5)"},
      {"", "made by a version this server does not know ()"},
      {value(long_version.c_str()),
       "made by a newer version " + long_version.substr(0, 24) + "...; this server"},
      {"0.04a", ""},
      {"0.02a", ""},
      {nullptr, ""},
  };
  load();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(boost::json::serialize(c.version));
    // A fresh id for each case, "v1" to "v9", so that no import meets a village left by an earlier
    // one.
    const std::string id = "v" + std::to_string(++n);
    auto record = village(id.c_str());
    record["version"] = c.version;
    ImportOutcome outcome;
    printed_by([&] {
      outcome = store().import_save(store().lock(), boost::json::serialize(record), false);
    });
    if (c.message.empty()) {
      EXPECT_EQ(outcome.kind, ImportOutcome::Kind::imported) << outcome.text;
      EXPECT_TRUE(fs::exists(saves() / (id + ".save.json")));
      continue;
    }
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::refused);
    EXPECT_NE(outcome.text.find(c.message), std::string::npos) << outcome.text;
    EXPECT_FALSE(fs::exists(saves() / (id + ".save.json")));
    EXPECT_EQ(store().session(store().lock(), id), nullptr);
  }
  // An existing village is not replaced by one of an unknown version either, nor asked about.
  loaded(village("p"));
  const auto bytes = read_file(saves() / "p.save.json");
  // With false, the version must be refused before the question about replacing is asked; with
  // true, consent must not override the refusal.
  for (bool replace : {false, true}) {
    const auto outcome =
        store().import_save(store().lock(), boost::json::serialize(village("p", "0.09z")), replace);
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::refused) << outcome.text;
  }
  EXPECT_EQ(read_file(saves() / "p.save.json"), bytes);
  EXPECT_TRUE(kept("p").empty());
}

// The save write of an import fails (a folder sits where its temporary goes): the store holds
// what it held before, for a new village nothing at all.
TEST_F(HistoryTest, AFailedImportLeavesTheStoreAsItWas) {
  loaded(village("p"));
  // A copy of the value, not the session pointer, so that it cannot change along with the store.
  const value before = *store().session(store().lock(), "p");
  struct Case {
    std::string id;
    bool existed;
  };
  for (const Case& c : {Case{"new", false}, Case{"p", true}}) {
    SCOPED_TRACE(c.id);
    // The folder takes the name of the temporary file the save is written to. The entry inside
    // keeps it from being removed as an empty folder would be.
    fs::create_directories(saves() / ("." + c.id + ".save.json.tmp") / "blocker");
    auto incoming = village(c.id.c_str());
    set_map_xp(incoming, 77);
    ImportOutcome outcome;
    printed_by([&] {
      outcome = store().import_save(store().lock(), boost::json::serialize(incoming), true);
    });
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::refused) << outcome.text;
    // A failed write puts a colon after "imported", where a refusal of the content puts a full
    // stop.
    EXPECT_NE(outcome.text.find("Nothing was imported: "), std::string::npos) << outcome.text;
    if (c.existed) {
      ASSERT_NE(store().session(store().lock(), c.id), nullptr);
      EXPECT_EQ(*store().session(store().lock(), c.id), before);
    } else {
      EXPECT_EQ(store().session(store().lock(), c.id), nullptr);
      // The new id must be gone from the list of villages and from the player lookup, not just
      // from the sessions.
      EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"p"});
      EXPECT_THROW(store().get_player_info(store().lock(), c.id), RequestFailure);
    }
  }
  // The store goes on: a later village is appended and found as usual.
  ImportOutcome later;
  printed_by([&] {
    later = store().import_save(store().lock(), boost::json::serialize(village("q")), false);
  });
  EXPECT_EQ(later.kind, ImportOutcome::Kind::imported) << later.text;
  EXPECT_EQ(store().all_saves_userid(store().lock()), (std::vector<std::string>{"p", "q"}));
  EXPECT_NE(store().session(store().lock(), "q"), nullptr);
}

TEST_F(HistoryTest, ADownloadIsTheFileOnDiskNamedForTheVillageAndTheDay) {
  loaded(village("p"));
  // The added newline makes the file differ from what the store would write, so the download can
  // match only if it is read from disk.
  write_file(saves() / "p.save.json", read_file(saves() / "p.save.json") + "\n");
  const auto download = store().export_save(store().lock(), "p");
  EXPECT_EQ(download.bytes, read_file(saves() / "p.save.json")) << "as on disk, byte for byte";
  // The first ten characters of the local time are the date.
  EXPECT_EQ(download.file_name,
            "Home " + local_time_text(timestamp_now()).substr(0, 10) + ".save.json");
  EXPECT_THROW(store().export_save(store().lock(), "nobody"), NotFound);

  struct Case {
    value name;
    std::string expected;
  };
  // Each of the nine characters that Windows forbids in file names becomes "_", as does a line
  // break, while UTF-8 letters and symbols stay. A name of only spaces and dots leaves nothing
  // usable, so the village's id takes its place, and a number is used as its text.
  const Case cases[] = {
      {"Ashford Vale", "Ashford Vale"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"Caf\xc3\xa9 \xe2\x9a\x94", "Caf\xc3\xa9 \xe2\x9a\x94"},
      {" .. ", "p"},
      {"", "p"},
      {"line\nbreak", "line_break"},
      {42, "42"},
  };
  for (const auto& c : cases) {
    auto record = village("p");
    record["playerInfo"].as_object()["map_names"].as_array()[0] = c.name;
    EXPECT_EQ(download_name("p", record, kNoon), c.expected + " 2026-12-15.save.json")
        << c.expected;
  }
  // With no map names at all, the id is used as well, and the missing first entry is not an error.
  auto unnamed = village("p");
  unnamed["playerInfo"].as_object()["map_names"] = boost::json::array{};
  EXPECT_EQ(download_name("p", unnamed, kNoon), "p 2026-12-15.save.json");
}

}  // namespace
}  // namespace tarnholm::village_store
