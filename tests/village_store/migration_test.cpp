/*
 * Runs migrate_loaded_save on saves built in memory and checks what it prints, what it returns and
 * what the record looks like afterwards, then checks through the store's loader which files are
 * rewritten. Members are compared as serialized text where their order matters, since a save's
 * member order is part of what the migration must keep. The in-memory tests wrap the call in
 * printed_by, which captures the printed step lines and so also keeps them out of the test output.
 */
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/writers.hpp"
#include "store_fixture.hpp"
#include "village_store/version.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::object;
using boost::json::value;
using testing_support::printed_by;
using testing_support::read_file;
using testing_support::StoreTest;
using testing_support::village;

// Order-sensitive comparison: boost's own == ignores member order.
std::string ordered(const value& v) { return boost::json::serialize(v); }

// The full chain of steps. A save starting at a later version prints only the tail of it, so from
// 0.03a just the last line remains.
const char* const lines_from_0_01a =
    "   > migrated to 0.02a\n   > migrated to 0.03a\n   > migrated to 0.04a\n";

// Checks that a save enters the chain at its own version, with a missing or null version treated
// like 0.01a, and that a second run changes nothing more.
TEST(Migration, EachVersionPassesTheStepsFromItsOwnOn) {
  struct Case {
    value version;  // null stands for "no version member"
    bool has_member;
    std::string lines;
  };
  const std::vector<Case> cases{
      {nullptr, false, lines_from_0_01a},
      {nullptr, true, lines_from_0_01a},
      {"0.01a", true, lines_from_0_01a},
      {"0.02a", true, "   > migrated to 0.03a\n   > migrated to 0.04a\n"},
      {"0.03a", true, "   > migrated to 0.04a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ordered(c.version) + (c.has_member ? " member" : " absent"));
    value save = village("p");
    auto& top = save.as_object();
    if (c.has_member) {
      top["version"] = c.version;
    } else {
      // A plain erase would move the last member into the gap; stable_erase keeps playerInfo, maps
      // and privateState in order.
      top.stable_erase("version");
    }
    // Starts as a value the first run must not return, so the check below fails unless the call
    // reports stepped.
    Migration outcome = Migration::current;
    EXPECT_EQ(printed_by([&] { outcome = migrate_loaded_save(save); }), c.lines);
    EXPECT_EQ(outcome, Migration::stepped);
    EXPECT_EQ(top.at("version"), value("0.04a"));
    // village() puts version first, so an existing member stays at index 0. Without it three
    // members remain at 0 to 2, and the added version lands at 3.
    const auto version_place = std::distance(top.begin(), top.find("version"));
    EXPECT_EQ(version_place, c.has_member ? 0 : 3) << "kept in place, or added at the end";
    EXPECT_EQ(migrate_loaded_save(save), Migration::current) << "a second run finds nothing to do";
  }
}

// Starts from a save with none of the members the steps add and compares the whole result, so an
// extra, missing or misplaced member fails the test.
TEST(Migration, ASaveWithoutVersionGainsEveryMemberInOrder) {
  value save = boost::json::parse(R"({
    "playerInfo": {"pid": "p"},
    "maps": [{"stone": 0, "food": 0, "items": []}, {"stone": 0, "food": 0, "items": []}],
    "privateState": {"gifts": []}})");
  // The clock is read on both sides of the migration, because the new timestamp can only be
  // bounded and not predicted.
  const auto before = timestamp_now();
  printed_by([&] { migrate_loaded_save(save); });
  const auto after = timestamp_now();

  const auto& stamp = save.at_pointer("/maps/0/timestamp");
  ASSERT_TRUE(stamp.is_int64());
  EXPECT_GE(stamp.as_int64(), before);
  EXPECT_LE(stamp.as_int64(), after);
  const auto seed = save.at_pointer("/privateState/dartsRandomSeed");
  ASSERT_TRUE(seed.is_int64());
  EXPECT_GE(seed.as_int64(), 0);
  EXPECT_LE(seed.as_int64(), 65534);

  // Only map 0 gains members; the second map must come out as it went in. The zeros for timestamp
  // and dartsRandomSeed are placeholders.
  value expected = boost::json::parse(R"({
    "playerInfo": {"pid": "p", "pic": ""},
    "maps": [{"stone": 0, "food": 0, "items": [], "timestamp": 0, "universAttackWin": [],
              "questTimes": [], "lastQuestTimes": []},
             {"stone": 0, "food": 0, "items": []}],
    "privateState": {"gifts": [], "dartsRandomSeed": 0, "arrayAnimals": {}, "strategy": 8,
                     "survivalVidaTimeStamp": [], "survivalVidasExtra": 0,
                     "survivalMaps": {"100000035": {"ts": 0, "tp": 0},
                                      "100000036": {"ts": 0, "tp": 0},
                                      "100000037": {"ts": 0, "tp": 0}}},
    "version": "0.04a"})");
  // The two values that differ from run to run are copied from the result after their ranges were
  // checked. Assigning to an existing member keeps its place, so the order comparison still holds.
  expected.as_object()["maps"].as_array()[0].as_object()["timestamp"] = stamp;
  expected.as_object()["privateState"].as_object()["dartsRandomSeed"] = seed;
  EXPECT_EQ(ordered(save), ordered(expected));
}

TEST(Migration, OnlyTheFirstStepReplacesTimeAndSeed) {
  for (const char* version : {"0.01a", "0.02a"}) {
    SCOPED_TRACE(version);
    value save = village("p", version);
    save.as_object()["maps"].as_array()[0].as_object()["timestamp"] = 5;
    // 70000 lies above the largest seed the step may give, 65534, so a replaced seed can't match
    // it by chance.
    save.as_object()["privateState"].as_object()["dartsRandomSeed"] = 70000;
    printed_by([&] { migrate_loaded_save(save); });
    // From 0.01a both values must change; from 0.02a the first step is skipped and both must
    // survive.
    const bool replaced = std::string_view(version) == "0.01a";
    EXPECT_EQ(save.at_pointer("/maps/0/timestamp") == value(5), !replaced);
    EXPECT_EQ(save.at_pointer("/privateState/dartsRandomSeed") == value(70000), !replaced);
  }
}

// A member counts as present even when it holds null, so the steps fill in only what is absent,
// such as lastQuestTimes here.
TEST(Migration, ExistingMembersKeepTheirValues) {
  value save = village("p", "0.02a");
  // This reference is read again after the migration, which relies on privateState being extended
  // in place and not replaced.
  auto& state = save.as_object()["privateState"].as_object();
  state["strategy"] = 10;
  state["arrayAnimals"] = nullptr;
  save.as_object()["playerInfo"].as_object()["pic"] = nullptr;
  save.as_object()["maps"].as_array()[0].as_object()["questTimes"] = boost::json::array{1};
  printed_by([&] { migrate_loaded_save(save); });
  EXPECT_EQ(state.at("strategy"), value(10));
  EXPECT_EQ(state.at("arrayAnimals"), value(nullptr));
  EXPECT_EQ(save.at_pointer("/playerInfo/pic"), value(nullptr));
  EXPECT_EQ(save.at_pointer("/maps/0/questTimes"), boost::json::array{1});
  EXPECT_EQ(save.at_pointer("/maps/0/lastQuestTimes"), boost::json::array{});
}

TEST(Migration, AnUnknownVersionIsChangedInNothingAndSaidToBeUnknownButStillWrittenBack) {
  // A later version, one without its letter, a number and a boolean: none equals a version that a
  // step starts from, and the wrong types must not throw.
  for (value version : {value("0.05a"), value("0.04"), value(4), value(true)}) {
    SCOPED_TRACE(ordered(version));
    value save = village("p");
    save.as_object()["version"] = version;
    // Taken as text before the call, so that even a reordering of members would show.
    const auto before = ordered(save);
    Migration outcome = Migration::current;
    EXPECT_EQ(printed_by([&] { outcome = migrate_loaded_save(save); }), "");
    EXPECT_EQ(outcome, Migration::unknown_version);
    EXPECT_TRUE(written_back(outcome));
    EXPECT_EQ(ordered(save), before);
  }
}

// Each save starts at the step whose need it lacks, so that step itself must throw and can't lean
// on an earlier one.
TEST(Migration, ASaveLackingWhatAStepNeedsFails) {
  struct Case {
    const char* label;
    const char* text;
  };
  const std::vector<Case> cases{
      {"no map 0 for the first step",
       R"({"version": "0.01a", "playerInfo": {"pid": "p"}, "maps": [], "privateState": {}})"},
      {"no map 0 for the second step",
       R"({"version": "0.02a", "playerInfo": {"pid": "p"}, "maps": [], "privateState": {}})"},
      {"privateState not an object",
       R"({"version": "0.03a", "playerInfo": {"pid": "p"}, "maps": [], "privateState": []})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    value save = boost::json::parse(c.text);
    // printed_by ends its capture before rethrowing, so the failure reaches EXPECT_THROW and the
    // next case can start a new capture.
    EXPECT_THROW(printed_by([&] { migrate_loaded_save(save); }), RequestFailure);
  }
}

TEST_F(StoreTest, TheLoaderWritesBackEverySaveThatIsNotCurrent) {
  // Compact text, so that any write shows as a change of the file.
  put_save("old.save.json", village("old", "0.01a"));
  // No step starts from 1.0, so this save is loaded and written back with its version and content
  // unchanged.
  put_save("odd.save.json", village("odd", "1.0"));
  put_save("new.save.json", village("new"));
  // Both files are read before load(), which may rewrite them.
  const auto current_bytes = read_file(saves() / "new.save.json");
  const auto odd_before = boost::json::parse(read_file(saves() / "odd.save.json"));

  const auto printed = load();
  EXPECT_NE(printed.find(" * Loading save at ./saves/old.save.json... (Home) Ok.\n" +
                         std::string(lines_from_0_01a) +
                         " * Saving village at ./saves/old.save.json... Done.\n"),
            std::string::npos)
      << printed;
  // The saving line follows the loading line directly, which shows that no step was printed
  // between them.
  EXPECT_NE(printed.find(" * Loading save at ./saves/odd.save.json... (Home) Ok.\n"
                         " * Saving village at ./saves/odd.save.json... Done.\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" * Loading save at ./saves/new.save.json... (Home) Ok.\n"),
            std::string::npos);
  // Only a saving line ends in Done, so this text would appear only if the current save had been
  // written.
  EXPECT_EQ(printed.find("new.save.json... Done."), std::string::npos);

  EXPECT_EQ(read_file(saves() / "new.save.json"), current_bytes);
  EXPECT_EQ(read_file(saves() / "old.save.json"),
            json::dump_save(*store().session(store().lock(), "old")));
  // The data must equal what was there before the load; only the layout changes, from compact text
  // to that of dump_save.
  EXPECT_EQ(read_file(saves() / "odd.save.json"), json::dump_save(odd_before));
}

}  // namespace
}  // namespace tarnholm::village_store
