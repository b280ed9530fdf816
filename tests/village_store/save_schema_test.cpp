// The save schema as the one contract of every door: a table of hostile-but-valid saves, made
// from the schema's own rows (each member that the doors rely on, missing and of the wrong kind)
// and from the cases players met, tried at each door (placed by hand before a load, import,
// restore of a history version) and then against the pages of another village (the login
// page's summaries, its player info and neighbour list). Also: the migration fills every member
// the schema adds, the writer refuses what its readers would refuse, and a reload that cannot
// read the saves folder keeps what memory holds.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/thread_annotations.hpp"
#include "json/json_text.hpp"
#include "json/limits.hpp"
#include "json/writers.hpp"
#include "store_fixture.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"
#include "village_store/player_info.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_schema.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/version.hpp"

namespace tarnholm::village_store {
namespace {

namespace fs = std::filesystem;
using boost::json::array;
using boost::json::object;
using boost::json::value;
using testing_support::printed_by;
using testing_support::read_file;
using testing_support::StoreTest;
using testing_support::village;
using testing_support::write_file;

struct Hostile {
  std::string label;
  std::function<void(object&)> change;
  std::string named;  // what the refusal must name
};

object& owner_in(object& save, Owner owner) {
  switch (owner) {
    case Owner::record: return save;
    case Owner::player_info: return save["playerInfo"].as_object();
    case Owner::private_state: return save["privateState"].as_object();
    case Owner::map:
    case Owner::home_map: break;
  }
  return save["maps"].as_array()[0].as_object();
}

std::string path_of(const SchemaRow& row) {
  switch (row.owner) {
    case Owner::record: return std::string(row.name);
    case Owner::player_info: return "playerInfo." + std::string(row.name);
    case Owner::private_state: return "privateState." + std::string(row.name);
    case Owner::map:
    case Owner::home_map: break;
  }
  return "maps[0]." + std::string(row.name);
}

// A kind none of the schema's kinds accepts but `any`.
value wrong_kind(JsonKind kind) { return kind == JsonKind::array ? value("x") : value(array{}); }

// Every member the doors rely on, missing and of a wrong kind; every member a village may not
// have, present; and the cases players met.
std::vector<Hostile> hostile_saves() {
  std::vector<Hostile> cases;
  for (const auto& row : save_schema()) {
    if (!(row.relied_on_by & relies::doors)) continue;
    const std::string name(row.name);
    const Owner owner = row.owner;
    if (row.kind == JsonKind::absent) {
      cases.push_back(
          {name + " present", [=](object& s) { owner_in(s, owner)[name] = 1; }, path_of(row)});
      continue;
    }
    cases.push_back(
        {name + " missing", [=](object& s) { owner_in(s, owner).erase(name); }, path_of(row)});
    if (row.kind != JsonKind::any) {
      const value wrong = wrong_kind(row.kind);
      cases.push_back({name + " of a wrong kind",
                       [=](object& s) { owner_in(s, owner)[name] = wrong; }, path_of(row)});
    }
  }
  const auto info = [](object& s) -> object& { return s["playerInfo"].as_object(); };
  cases.push_back({"no maps", [](object& s) { s["maps"] = array{}; }, "maps: a village needs"});
  cases.push_back({"default_map past the maps", [&](object& s) { info(s)["default_map"] = 7; },
                   "playerInfo.default_map: 7"});
  cases.push_back({"default_map past the names",
                   [&](object& s) {
                     s["maps"].as_array().push_back(s["maps"].as_array()[0]);
                     info(s)["default_map"] = 1;
                   },
                   "playerInfo.default_map: 1"});
  cases.push_back({"default_map a fraction", [&](object& s) { info(s)["default_map"] = 0.0; },
                   "playerInfo.default_map: must be a whole number"});
  cases.push_back({"map_names empty", [&](object& s) { info(s)["map_names"] = array{}; },
                   "playerInfo.default_map: 0"});
  cases.push_back({"privateState a text", [](object& s) { s["privateState"] = "x"; },
                   "privateState: must be an object"});
  cases.push_back({"a second map without stone",
                   [](object& s) {
                     auto& maps = s["maps"].as_array();
                     maps.push_back(maps[0]);
                     maps[1].as_object().erase("stone");
                   },
                   "maps[1].stone"});
  cases.push_back({"a map that is a number", [](object& s) { s["maps"].as_array().push_back(3); },
                   "maps[1]: must be an object"});
  cases.push_back({"the default map without xp",
                   [&](object& s) {
                     auto& maps = s["maps"].as_array();
                     maps.push_back(maps[0]);
                     maps[1].as_object().erase("xp");
                     info(s)["map_names"].as_array().push_back("Isle");
                     info(s)["default_map"] = -1;
                   },
                   "maps[1].xp"});
  return cases;
}

object hostile_save(const Hostile& c, const std::string& pid) {
  auto save = village(value(pid));
  c.change(save);
  return save;
}

class SaveSchemaTest : public StoreTest {
 protected:
  // The pages another village "other" gets: every one answers, and lists `listed` saves.
  void expect_pages_of_other_village(std::size_t listed, const std::string& label) {
    const auto& lock = store().lock();
    EXPECT_EQ(store().all_saves_info(lock).size(), listed) << label;
    EXPECT_NO_THROW(store().save_info(lock, "other")) << label;
    EXPECT_NO_THROW(store().get_player_info(lock, "other")) << label;
    EXPECT_NO_THROW(store().neighbors(lock, "other")) << label;
  }
};

TEST_F(SaveSchemaTest, EveryDoorRefusesAHostileSaveAndNoPageOfAnotherVillageFails) {
  for (const auto& c : hostile_saves()) {
    SCOPED_TRACE(c.label);
    fs::remove_all(saves());
    fs::create_directories(saves());
    put_save("other.save.json", village("other"));

    // Placed by hand: skipped as invalid, left on disk as it was.
    const std::string bytes = boost::json::serialize(hostile_save(c, "h"));
    write_file(saves() / "h.save.json", bytes);
    const std::string printed = load();
    EXPECT_NE(printed.find(" * Loading save at ./saves/h.save.json... Invalid Save.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(read_file(saves() / "h.save.json"), bytes);
    EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"other"});
    expect_pages_of_other_village(1, c.label);

    // Imported: refused with a sentence naming the member, nothing written.
    fs::remove(saves() / "h.save.json");
    const auto imported = store().import_save(store().lock(), bytes, true);
    EXPECT_EQ(imported.kind, ImportOutcome::Kind::refused);
    EXPECT_NE(imported.text.find(c.named), std::string::npos) << imported.text;
    EXPECT_FALSE(fs::exists(saves() / "h.save.json"));
    expect_pages_of_other_village(1, c.label);

    // Restored from the history of "other": refused, the save as it was.
    const std::string other_bytes = read_file(saves() / "other.save.json");
    fs::create_directories(store().history_dir("other"));
    const auto file = history_file_name(1797336000);
    write_file(store().history_dir("other") / file,
               boost::json::serialize(hostile_save(c, "other")));
    const auto restored = store().restore_from_history(store().lock(), "other", file);
    EXPECT_FALSE(restored.ok);
    EXPECT_NE(restored.text.find(c.named), std::string::npos) << restored.text;
    EXPECT_EQ(read_file(saves() / "other.save.json"), other_bytes);
    expect_pages_of_other_village(1, c.label);
  }
}

TEST_F(SaveSchemaTest, TheIssuesSentencesNameTheMemberAndTheRule) {
  auto no_maps = village("h");
  no_maps["maps"] = array{};
  EXPECT_EQ(save_contract_problem(no_maps), "maps: a village needs at least its home map.");
  auto no_coins = village("h");
  no_coins["maps"].as_array()[0].as_object().erase("coins");
  EXPECT_EQ(save_contract_problem(no_coins),
            "maps[0].coins: missing; the neighbour list shows it to every other village.");
  auto far_map = village("h");
  far_map["playerInfo"].as_object()["default_map"] = 7;
  EXPECT_EQ(save_contract_problem(far_map),
            "playerInfo.default_map: 7 must name one of the village's maps and its name (it has "
            "1 map and 1 name).");
  const auto outcome = store().import_save(store().lock(), boost::json::serialize(no_maps), false);
  EXPECT_EQ(outcome.text,
            "Nothing was imported. The file is not a village save (maps: a village needs at "
            "least its home map). Choose a file that \"Download\" made (its name ends in "
            ".save.json).");
}

// A member a later step adds may be missing from an older save: the migration adds it. A version
// no step starts from is held to the whole contract, as the current one.
TEST_F(SaveSchemaTest, AMemberALaterVersionAddedMayBeMissingFromAnOlderSave) {
  for (const auto* version : {"0.01a", "0.02a", "0.03a"}) {
    auto old = village("h", version);
    old["playerInfo"].as_object().erase("pic");
    EXPECT_EQ(save_contract_problem(old), std::nullopt) << version;
  }
  auto unversioned = village("h");
  unversioned.erase("version");
  unversioned["playerInfo"].as_object().erase("pic");
  EXPECT_EQ(save_contract_problem(unversioned), std::nullopt);
  for (const auto* version : {"0.04a", "0.09z"}) {
    auto current = village("h", version);
    current["playerInfo"].as_object().erase("pic");
    EXPECT_EQ(save_contract_problem(current),
              "playerInfo.pic: missing; the neighbour list shows it to every other village.")
        << version;
  }
}

// A static neighbour is never summarised: it needs what the lists and player info read.
TEST_F(SaveSchemaTest, AStaticNeighbourNeedsWhatTheListsRead) {
  auto unnamed = village("n1");
  unnamed["playerInfo"].as_object().erase("map_names");
  unnamed["playerInfo"].as_object().erase("default_map");
  auto no_pic = village("n2");
  no_pic["playerInfo"].as_object().erase("pic");
  auto no_maps = village("n3");
  no_maps["maps"] = array{};
  put_village("n1.json", unnamed);
  put_village("n2.json", no_pic);
  put_village("n3.json", no_maps);
  put_save("other.save.json", village("other"));
  const std::string printed = load();
  EXPECT_NE(printed.find("n1.json... Ok.\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("n2.json... Invalid neighbour\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("n3.json... Invalid neighbour\n"), std::string::npos) << printed;
  EXPECT_EQ(store().neighbors(store().lock(), "other").size(), 1u);
}

// Each step adds exactly the schema's rows of its version, with their defaults, in table order.
TEST_F(SaveSchemaTest, TheMigrationAddsEveryMemberTheSchemaAddsWithItsDefault) {
  auto old = village("h", "0.01a");
  old["playerInfo"].as_object().erase("pic");
  boost::json::value record = old;
  printed_by([&] { migrate_loaded_save(record); });
  for (const auto& row : save_schema()) {
    if (row.fill == Fill::none) continue;
    const auto& owner =
        row.owner == Owner::home_map
            ? record.at("maps").at(0).as_object()
            : record.at(row.owner == Owner::player_info ? "playerInfo" : "privateState")
                  .as_object();
    ASSERT_TRUE(owner.contains(row.name)) << row.name;
    if (row.fill == Fill::if_absent) {
      EXPECT_EQ(owner.at(row.name), json::parse_json(row.default_json)) << row.name;
    }
  }
  EXPECT_EQ(record.at("version").as_string(), version_code);
  EXPECT_EQ(save_contract_problem(record), std::nullopt);
}

value nested(std::size_t depth) {
  value v = 0;
  for (std::size_t i = 0; i < depth; ++i) v = array{std::move(v)};
  return v;
}

// The writer takes what its readers take, and refuses one level more: the village in memory is
// not written, the file stays as it was.
TEST_F(SaveSchemaTest, TheWriterRefusesASaveNestedDeeperThanItsReadersRead) {
  put_save("h.save.json", village("h"));
  load();
  const auto& lock = store().lock();
  // The record, privateState and the member: three levels before the nested value.
  for (const std::size_t total : {json::max_nesting_depth, json::max_nesting_depth + 1}) {
    SCOPED_TRACE(total);
    const std::string before = read_file(saves() / "h.save.json");
    (*store().session(lock, "h")).as_object()["privateState"].as_object()["deep"] =
        nested(total - 2);
    if (total <= json::max_nesting_depth) {
      // The analysis does not follow the test's held lock into a lambda; these run under it.
      printed_by([&]() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { store().save_session(lock, "h"); });
      const auto check = check_save_text(read_file(saves() / "h.save.json"));
      ASSERT_TRUE(check.save.has_value()) << check.problem;
      EXPECT_EQ(json::dump_save(check.save->record),
                json::dump_save(*store().read_session(lock, "h")));
    } else {
      try {
        printed_by([&]() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { store().save_session(lock, "h"); });
        ADD_FAILURE() << "a save deeper than the readers read was written";
      } catch (const RequestFailure& e) {
        EXPECT_NE(std::string(e.what()).find("would not load again"), std::string::npos)
            << e.what();
      }
      EXPECT_EQ(read_file(saves() / "h.save.json"), before);
    }
  }
}

// A record that fails the contract (changed in memory) is never written, and the lists leave it
// out instead of failing for everybody.
TEST_F(SaveSchemaTest, ARecordBrokenInMemoryIsNotWrittenAndIsLeftOutOfTheLists) {
  put_save("h.save.json", village("h"));
  put_save("other.save.json", village("other"));
  load();
  const auto& lock = store().lock();
  const std::string before = read_file(saves() / "h.save.json");
  (*store().session(lock, "h")).as_object()["maps"].as_array()[0].as_object().erase("coins");
  EXPECT_THROW(
      printed_by([&]() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { store().save_session(lock, "h"); }),
      RequestFailure);
  EXPECT_EQ(read_file(saves() / "h.save.json"), before);
  (*store().session(lock, "h")).as_object()["playerInfo"].as_object()["default_map"] = 9;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store().all_saves_info(lock).size(), 1u);
  EXPECT_EQ(store().neighbors(lock, "other").size(), 0u);
  EXPECT_NO_THROW(store().get_player_info(lock, "other"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Left out of the list of saves: the village 'h'"), std::string::npos) << said;
  EXPECT_NE(said.find("Left out of the neighbour list: the village 'h'"), std::string::npos)
      << said;
}

// The login page's reload with a file where the saves folder was: the villages in memory stay,
// the reason comes back, and once the file is gone the next write makes the folder again.
TEST_F(SaveSchemaTest, AReloadThatCannotReadTheFolderKeepsWhatMemoryHolds) {
  put_save("h.save.json", village("h"));
  load();
  const auto& lock = store().lock();
  (*store().session(lock, "h")).as_object()["maps"].as_array()[0].as_object()["coins"] = 99;
  fs::remove_all(saves());
  write_file(saves(), "not a folder");
  std::optional<std::string> problem;
  printed_by([&]() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { problem = store().reload_villages(lock); });
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "'./saves' is not a folder.");
  EXPECT_EQ(store().all_saves_userid(lock), std::vector<std::string>{"h"});
  fs::remove(saves());
  printed_by([&]() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { store().save_session(lock, "h"); });
  const auto back = json::parse_json(read_file(saves() / "h.save.json"));
  EXPECT_EQ(back.at("maps").at(0).at("coins"), 99);
  // A folder that cannot be listed keeps memory too.
  fs::permissions(saves(), fs::perms::none);
  if (!fs::is_directory(saves() / ".")) {
    printed_by([&]()
                   TARNHOLM_NO_THREAD_SAFETY_ANALYSIS { problem = store().reload_villages(lock); });
    EXPECT_TRUE(problem.has_value());
    EXPECT_EQ(store().all_saves_userid(lock), std::vector<std::string>{"h"});
  }
  fs::permissions(saves(), fs::perms::owner_all);
}

}  // namespace
}  // namespace tarnholm::village_store
