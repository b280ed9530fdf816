/*
 * Runs the store's load on real folders and checks the line printed for each file, the records
 * that end up in memory and the bytes left on disk. A test writes village files through the
 * fixture, calls load(), which gives back the printed text, and then asks the store for records by
 * pid. Static neighbours are loaded before saves, and the two follow different rules for a
 * repeated pid. Where the outcome depends on folder order, the expected text is built from
 * listing() or only searched for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "common/errors.hpp"
#include "json/writers.hpp"
#include "store_fixture.hpp"
#include "village_store/save_file.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::object;
using boost::json::value;
using testing_support::read_file;
using testing_support::StoreTest;
using testing_support::village;
using testing_support::write_file;

// The record with the member at `path` ("/maps/0/oil") set, added when absent.
object with(object record, std::string_view path, value v) {
  value doc = std::move(record);
  value* at = &doc;
  // Each round drops one slash and takes the key up to the next one: "/maps/0/oil" yields "maps",
  // "0" and "oil". For the last key find gives npos, so substr takes the whole rest and the path
  // becomes empty, which ends the loop.
  while (!path.empty()) {
    path.remove_prefix(1);
    const auto key = path.substr(0, path.find('/'));
    path.remove_prefix(key.size());
    if (at->is_array()) {
      // An array element must exist already: at() throws for an index past the end, and stoul for
      // a key that is no number.
      at = &at->as_array().at(std::stoul(std::string(key)));
    } else {
      // operator[] adds an absent member as null, which the assignment after the loop then fills.
      at = &at->as_object()[key];
    }
  }
  *at = std::move(v);
  return doc.as_object();
}

// The record is taken by value, so the caller's copy keeps the member.
object without_member(object record, std::string_view owner, std::string_view member) {
  record[owner].as_object().stable_erase(member);
  return record;
}

object without_map_member(std::string_view member) {
  auto record = village("p");
  record["maps"].as_array()[0].as_object().stable_erase(member);
  return record;
}

// The outcome differs with the map name, as in "(Hill) Ok.", so whether the record must be in
// memory is stated separately.
struct SaveCase {
  const char* label;
  std::string text;     // the file's bytes
  std::string outcome;  // what completes the load line
  bool loaded;
};

std::string text_of(const object& record) { return boost::json::serialize(record); }

std::vector<SaveCase> save_cases() {
  // A map for each name, so that the default map names a map.
  auto names = [](value name_list, value default_map) {
    // The maps are padded with copies of map 0 to one per name, so two names give two maps and
    // default_map 1 is valid. At least one map stays even for an empty name list, and a name list
    // that is no array leaves the maps alone.
    auto record = village("p");
    auto& maps = record["maps"].as_array();
    if (name_list.is_array())
      maps.resize(std::max<std::size_t>(1, name_list.as_array().size()), maps[0]);
    auto& info = record["playerInfo"].as_object();
    // Moved only now, because the resize above still needed the list's size.
    info["map_names"] = std::move(name_list);
    info["default_map"] = std::move(default_map);
    return text_of(record);
  };
  auto pid = [](value p) { return text_of(village(std::move(p))); };
  // The village with its coins spelled `number`, in the current version or one to migrate.
  auto coins = [](const std::string& number, std::string_view version = version_code) {
    // The number is spliced into the serialised text because a spelling such as 1e400 or Infinity
    // cannot be produced from a finite double. This needs the compact form "coins":1 in the text;
    // if village() gave other coins, find would return npos and replace would throw.
    std::string text = text_of(village("p", version));
    const std::string member = R"("coins":1)";
    return text.replace(text.find(member), member.size(), R"("coins":)" + number);
  };
  // Text that cannot be parsed ends in "Corrupted JSON.", while parsed JSON of the wrong shape
  // ends in "Invalid Save.". The integer of thirty digits, about 1.2e29, is too big for 64 bits
  // but fits a double, so it loads; four hundred nines do not fit. With the names A and B,
  // default_map -1 means the last one, B. One byte-order mark is skipped, a second is not.
  return {
      {"fraction beyond the floating range", coins("1e400"), "Corrupted JSON.", false},
      {"negative fraction beyond it, to migrate", coins("-1e400", "0.03a"), "Corrupted JSON.",
       false},
      {"integer beyond the floating range", coins(std::string(400, '9')), "Corrupted JSON.", false},
      {"Infinity as a writer spells it", coins("Infinity"), "Corrupted JSON.", false},
      {"integer beyond 64 bits but a double", coins("123456789012345678901234567890"), "(Home) Ok.",
       true},
      {"map name", names({"Riverside", "Hill"}, 1), "(Hill) Ok.", true},
      {"negative default_map counts from the end", names({"A", "B"}, -1), "(B) Ok.", true},
      {"numeric map name", names({42}, 0), "(42) Ok.", true},
      {"byte-order mark from Notepad", "\xEF\xBB\xBF" + text_of(village("p")), "(Home) Ok.", true},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" + text_of(village("p")),
       "Corrupted JSON.", false},
      // The login page could not show these: every door refuses them.
      {"default_map outside map_names", names({"A"}, 3), "Invalid Save.", false},
      {"default_map as text", names({"A"}, "0"), "Invalid Save.", false},
      {"map_names not an array", names("A", 0), "Invalid Save.", false},
      {"no maps", text_of(with(village("p"), "/maps", boost::json::array{})), "Invalid Save.",
       false},
      {"map 0 without coins", text_of(without_map_member("coins")), "Invalid Save.", false},
      {"privateState an array", text_of(with(village("p"), "/privateState", boost::json::array{})),
       "Invalid Save.", false},
      {"not JSON", "{\"playerInfo\": ", "Corrupted JSON.", false},
      {"not UTF-8", "{\"a\": \"\xff\xfe\"}", "Corrupted JSON.", false},
      {"empty file", "", "Corrupted JSON.", false},
      {"top level array", "[1, 2]", "Invalid Save.", false},
      {"map with oil", text_of(with(village("p"), "/maps/0/oil", 0)), "Invalid Save.", false},
      {"map with steel", text_of(with(village("p"), "/maps/0/steel", 0)), "Invalid Save.", false},
      {"map without food", text_of(without_map_member("food")), "Invalid Save.", false},
      {"map without stone", text_of(without_map_member("stone")), "Invalid Save.", false},
      {"items not an array", text_of(with(village("p"), "/maps/0/items", 1)), "Invalid Save.",
       false},
      {"maps not an array", text_of(with(village("p"), "/maps", object{})), "Invalid Save.", false},
      {"playerInfo not an object", text_of(with(village("p"), "/playerInfo", "x")), "Invalid Save.",
       false},
      {"no pid", R"({"playerInfo": {}, "maps": [], "privateState": {}, "version": "0.04a"})",
       "Invalid Save.", false},
      {"empty pid", pid(""), "Invalid Save.", false},
      {"pid .", pid("."), "Invalid Save.", false},
      {"pid ..", pid(".."), "Invalid Save.", false},
      {"pid with /", pid("../p"), "Invalid Save.", false},
      {"pid with backslash", pid("a\\b"), "Invalid Save.", false},
      {"pid with NUL", pid(value(std::string_view("a\0b", 3))), "Invalid Save.", false},
  };
}

// The whole output is compared, so an extra line fails the test too: the corrupted save of version
// 0.03a must not print anything about a migration.
TEST_F(StoreTest, EachSaveFileCompletesItsLoadLineWithItsOutcome) {
  for (const auto& c : save_cases()) {
    SCOPED_TRACE(c.label);
    // The folder is emptied for each case and made again at once; without it the load would print
    // its line about creating the folder.
    std::filesystem::remove_all(saves());
    std::filesystem::create_directory(saves());
    write_file(saves() / "p.save.json", c.text);
    EXPECT_EQ(load(), " * Loading save at ./saves/p.save.json... " + c.outcome + "\n");
    EXPECT_EQ(store().session(store().lock(), "p") != nullptr, c.loaded);
    EXPECT_EQ(read_file(saves() / "p.save.json"), c.text) << "a load never rewrites a current save";
  }
}

// A save file over the size bound is never read: its line names its size and the bound, and the
// file stays as it was. One at the bound is read as any other.
TEST_F(StoreTest, ASaveOverTheSizeBoundIsSkippedWithItsSize) {
  // resize_file needs an existing file, so an empty one is written first. It is then grown to one
  // byte over the bound without building that much text.
  write_file(saves() / "p.save.json", "");
  std::filesystem::resize_file(saves() / "p.save.json", json::max_save_file_bytes + 1);
  EXPECT_EQ(load(),
            " * Loading save at ./saves/p.save.json... Too large: 67,108,865 bytes, over the "
            "bound of 67,108,864. Save skipped.\n");
  EXPECT_EQ(std::filesystem::file_size(saves() / "p.save.json"), json::max_save_file_bytes + 1);
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());

  std::string padded = boost::json::serialize(village("p"));
  // Trailing spaces are valid JSON whitespace, so the village still parses while the file is
  // exactly as long as the bound.
  padded.resize(json::max_save_file_bytes, ' ');
  write_file(saves() / "p.save.json", padded);
  EXPECT_NE(load().find("... (Home) Ok."), std::string::npos);
  EXPECT_NE(store().session(store().lock(), "p"), nullptr);
}

// The folder's name matches the save suffix, so it is tried and reported rather than silently
// passed over or ending the load with an exception.
TEST_F(StoreTest, AFolderNamedLikeASaveIsReportedAsCorrupted) {
  std::filesystem::create_directory(saves() / "d.save.json");
  EXPECT_EQ(load(), " * Loading save at ./saves/d.save.json... Corrupted JSON.\n");
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

// Only the key becomes text: the record is found under "123", but its own pid is still the number
// 123.
TEST_F(StoreTest, ANumericPidIsKeyedByItsDigits) {
  put_save("123.save.json", village(123));
  load();
  ASSERT_NE(store().session(store().lock(), "123"), nullptr);
  EXPECT_EQ(store().session(store().lock(), "123")->at_pointer("/playerInfo/pid"), value(123));
}

// Each file holds a valid village, so only its name can keep it out. The suffix is matched with
// its case and at the very end of the name.
TEST_F(StoreTest, OnlyFilesEndingInSaveJsonAreLoadedAsSaves) {
  for (const char* name : {"p.json", "p.SAVE.JSON", "p.save.JSON", "p.save.json.bak", "notes"}) {
    put_save(name, village("p"));
  }
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

// Needs no flag for a loaded record: "Ok." is the one outcome that leaves a neighbour in memory.
struct NeighbourCase {
  const char* label;
  std::string text;
  std::string outcome;
};

// Unlike saves, neighbours get the same "Invalid neighbour" for text that does not parse and for a
// record of the wrong shape. They may also lack a version, map_names and default_map, but pic is
// required.
TEST_F(StoreTest, EachStaticNeighbourFileCompletesItsLoadLineWithItsOutcome) {
  const std::vector<NeighbourCase> cases{
      {"valid", text_of(village("n")), "Ok."},
      {"without version or names",
       R"({"playerInfo": {"pid": "n", "pic": ""}, "privateState": {}, "maps": [{"stone": 0,
           "food": 0, "items": [], "coins": 0, "wood": 0, "xp": 0, "level": 1}]})",
       "Ok."},
      {"no maps", R"({"playerInfo": {"pid": "n", "pic": ""}, "maps": [], "privateState": {}})",
       "Invalid neighbour"},
      {"privateState not an object", text_of(with(village("n"), "/privateState", 0)),
       "Invalid neighbour"},
      {"no pic", text_of(without_member(village("n"), "playerInfo", "pic")), "Invalid neighbour"},
      {"not JSON", "{", "Invalid neighbour"},
      {"not UTF-8", "\"\xc3\x28\"", "Invalid neighbour"},
      {"map with oil", text_of(with(village("n"), "/maps/0/oil", 1)), "Invalid neighbour"},
      {"no privateState", R"({"playerInfo": {"pid": "n"}, "maps": []})", "Invalid neighbour"},
      {"pid with /", text_of(village("a/n")), "Invalid neighbour"},
      {"pid ..", text_of(village("..")), "Invalid neighbour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(villages());
    std::filesystem::create_directory(villages());
    write_file(villages() / "n.json", c.text);
    EXPECT_EQ(load(), " * Loading static neighbour n.json... " + c.outcome + "\n");
    // No save exists here, so a record found through neighbor_session can only be the static one.
    EXPECT_EQ(store().neighbor_session(store().lock(), "n") != nullptr, c.outcome == "Ok.");
  }
}

TEST_F(StoreTest, AnUnreadableStaticNeighbourIsInvalidAndTheLoadGoesOn) {
  std::filesystem::create_directory(villages() / "dir.json");
  put_save("p.save.json", village("p"));
  EXPECT_EQ(load(),
            " * Loading static neighbour dir.json... Invalid neighbour\n"
            " * Loading save at ./saves/p.save.json... (Home) Ok.\n");
  EXPECT_NE(store().session(store().lock(), "p"), nullptr);
}

// These files hold valid villages too, so an empty output shows that they were passed over by
// name, not refused for their content.
TEST_F(StoreTest, TheTemplateAndNonJsonFilesAreNeverNeighbours) {
  for (const char* name : {"initial.json", "n.JSON", "n.txt", "n.json~"}) {
    put_village(name, village("n"));
  }
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(store().all_userid(store().lock()).empty());
}

TEST_F(StoreTest, TheFirstStaticNeighbourOfAPidStays) {
  auto first = village("n");
  first["marker"] = 1;
  auto second = village("n");
  second["marker"] = 2;
  put_village("a.json", first);
  put_village("b.json", second);
  // Folder order is not the same on every system, so the test asks for it and expects the file
  // listed first to be the one kept.
  const auto order = listing(villages());
  const auto& [kept, ignored] = std::pair{order[0], order[1]};
  EXPECT_EQ(load(), " * Loading static neighbour " + kept + "... Ok.\n" +
                        " * Loading static neighbour " + ignored +
                        "... Ignored: duplicated PID 'n'.\n");
  const int kept_marker = kept == "a.json" ? 1 : 2;
  EXPECT_EQ(store().neighbor_session(store().lock(), "n")->at("marker"), value(kept_marker));
  EXPECT_EQ(store().all_userid(store().lock()), std::vector<std::string>{"n"});
}

// Saves follow the opposite rule to static neighbours: the later record replaces the earlier one
// but keeps its place in the id order. If the folder lists one, y, two, the ids are x, y and the
// marker of x is 2.
TEST_F(StoreTest, TheLaterSaveOfAPidWinsAtThePlaceOfTheFirst) {
  // Three files, two of them for pid "x"; none has the canonical name "x.save.json".
  auto x1 = village("x");
  x1["marker"] = 1;
  auto x2 = village("x");
  x2["marker"] = 2;
  put_save("one.save.json", x1);
  put_save("two.save.json", x2);
  put_save("y.save.json", village("y"));
  const auto printed = load();

  std::vector<std::string> expected_ids;
  std::string expected_lines;
  int later_marker = 0;
  for (const auto& name : listing(saves())) {
    expected_lines += " * Loading save at ./saves/" + name + "... (Home) Ok.\n";
    const std::string id = name == "y.save.json" ? "y" : "x";
    // Overwritten for each file of x, so the last one listed decides.
    if (id == "x") later_marker = name == "one.save.json" ? 1 : 2;
    if (std::find(expected_ids.begin(), expected_ids.end(), id) == expected_ids.end()) {
      expected_ids.push_back(id);
    }
  }
  EXPECT_EQ(printed, expected_lines);
  EXPECT_EQ(store().all_saves_userid(store().lock()), expected_ids);
  EXPECT_EQ(store().session(store().lock(), "x")->at("marker"), value(later_marker));
}

// The tables are separate, so all_userid lists "z" twice. neighbor_session looks at the saves
// first and falls back to the static villages, and an id in neither table gives null.
TEST_F(StoreTest, AStaticNeighbourAndASaveMayShareAnId) {
  auto neighbour = village("z");
  neighbour["kind"] = "static";
  auto save = village("z");
  save["kind"] = "save";
  put_village("z.json", neighbour);
  put_save("z.save.json", save);
  load();
  EXPECT_EQ(store().session(store().lock(), "z")->at("kind"), value("save"));
  EXPECT_EQ(store().neighbor_session(store().lock(), "z")->at("kind"), value("save"));
  EXPECT_EQ(store().all_userid(store().lock()), (std::vector<std::string>{"z", "z"}));
  EXPECT_EQ(store().neighbor_session(store().lock(), "nobody"), nullptr);
}

TEST_F(StoreTest, ALoadDropsWhatWasInMemory) {
  put_save("p.save.json", village("p"));
  load();
  (*store().session(store().lock(), "p")).as_object()["unsaved"] = true;
  // With its file gone, p could only survive if the load kept records from memory.
  std::filesystem::remove(saves() / "p.save.json");
  put_save("q.save.json", village("q"));
  load();
  EXPECT_EQ(store().session(store().lock(), "p"), nullptr);
  EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"q"});
}

// Start-up parses the villages ahead on another thread; the load that takes them must print and
// hold what a plain load does, and every later load (a reload) reads the files again.
TEST_F(StoreTest, AReadAheadLoadEqualsAPlainLoadAndIsUsedOnce) {
  put_village("n.json", village("n"));
  put_village("initial.json", village("t"));
  put_save("p.save.json", village("p"));
  put_save("q.save.json", village("q"));
  write_file(saves() / "bad.save.json", "{");
  // The reference output, which includes the line for the corrupted file: reading ahead must not
  // swallow that line or print it early.
  const std::string plain = load();
  const auto ids = store().all_userid(store().lock());

  store().read_villages_ahead(store().lock());
  EXPECT_EQ(load(), plain);
  EXPECT_EQ(store().all_userid(store().lock()), ids);
  EXPECT_EQ(*store().session(store().lock(), "q"), value(village("q")));

  // The map name is part of the load line, so a load that reused the earlier records would print
  // "(Home)" again instead of "(Changed)".
  put_save("q.save.json", with(village("q"), "/playerInfo/map_names/0", "Changed"));
  EXPECT_NE(load(), plain) << "a reload must not take records read before it";
  EXPECT_EQ(store().session(store().lock(), "q")->at_pointer("/playerInfo/map_names/0"),
            value("Changed"));
}

TEST_F(StoreTest, AMissingSavesFolderIsCreated) {
  std::filesystem::remove_all(saves());
  EXPECT_EQ(load(), "Creating './saves' folder...\n");
  EXPECT_TRUE(std::filesystem::is_directory(saves()));
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

TEST_F(StoreTest, ASavesFolderThatCannotBeMadeOrIsAFileStopsTheLoad) {
  // A valid neighbour, so that the check at the end would notice one being loaded.
  put_village("n.json", village("n"));
  std::string printed;

  // The parent folder "missing" does not exist, so creating the saves folder fails with
  // no_such_file_or_directory. The messages still say './saves', the third setting, and not the
  // real path.
  use_store({villages(), root() / "missing" / "saves", "./saves"});
  ::testing::internal::CaptureStdout();
  std::string why;
  // Caught by hand so that the message can be compared and the capture is ended before the next
  // one starts.
  try {
    store().load_saved_villages(store().lock());
  } catch (const StartupFailure& e) {
    why = e.what();
  }
  printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Creating './saves' folder...\nCould not create './saves' folder.\n");
  // The system's reason; a player's copy adds where the folder must live (not in a checkout).
  EXPECT_EQ(why, "Could not create the saves folder './saves' (" +
                     std::make_error_code(std::errc::no_such_file_or_directory).message() + ").");

  // Second way to fail: the path exists but is a plain file, which must be reported instead of
  // replaced.
  std::filesystem::remove_all(saves());
  write_file(saves(), "not a folder");
  use_store({villages(), saves(), "./saves"});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(store().load_saved_villages(store().lock()), StartupFailure);
  printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "'./saves' is not a folder... Move the file somewhere else.\n");
  EXPECT_TRUE(store().all_userid(store().lock()).empty())
      << "no neighbour is loaded past a bad saves folder";
}

TEST_F(StoreTest, ASaveUnderAnotherNameIsIgnoredWhileItsCanonicalFileExists) {
  // The copy has an old version on purpose: had it been loaded, it would have been migrated and
  // saved over p.save.json. The missing "migrated" line and the unchanged bytes show that it was
  // not.
  auto copy = village("p", "0.01a");
  copy["marker"] = "copy";
  auto canonical = village("p");
  canonical["marker"] = "canonical";
  put_save("backup.save.json", copy);
  put_save("p.save.json", canonical);
  const auto copy_bytes = read_file(saves() / "backup.save.json");
  const auto canonical_bytes = read_file(saves() / "p.save.json");

  const auto printed = load();
  EXPECT_NE(printed.find(" * Loading save at ./saves/backup.save.json... "
                         "Ignored: 'p.save.json' holds this village.\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("migrated"), std::string::npos);
  EXPECT_EQ(store().session(store().lock(), "p")->at("marker"), value("canonical"));
  EXPECT_EQ(read_file(saves() / "backup.save.json"), copy_bytes);
  EXPECT_EQ(read_file(saves() / "p.save.json"), canonical_bytes);
}

// The migrated village is written under the name made from its pid, not back to the file it came
// from, so the old file stays as it was. The new file must hold exactly what dump_save gives for
// the record in memory.
TEST_F(StoreTest, ASaveUnderAnotherNameIsMigratedToItsCanonicalFile) {
  put_save("backup.save.json", village("p", "0.03a"));
  const auto old_bytes = read_file(saves() / "backup.save.json");
  EXPECT_EQ(load(),
            " * Loading save at ./saves/backup.save.json... (Home) Ok.\n"
            "   > migrated to 0.04a\n"
            " * Saving village at ./saves/p.save.json... Done.\n");
  EXPECT_EQ(read_file(saves() / "backup.save.json"), old_bytes);
  EXPECT_EQ(read_file(saves() / "p.save.json"),
            json::dump_save(*store().session(store().lock(), "p")));

  // From now on the canonical file holds the village and the copy is passed over.
  const auto printed = load();
  EXPECT_NE(printed.find("Ignored: 'p.save.json' holds this village."), std::string::npos);
}

// Both bad saves have old versions, so they would be migrated if they passed the check. They are
// refused before anything is written, and r still loads after them.
TEST_F(StoreTest, ASaveThatCannotBeMigratedIsSkippedUntouched) {
  auto no_map = village("p", "0.01a");
  no_map["maps"] = boost::json::array{};
  auto bad_state = village("q", "0.02a");
  bad_state["privateState"] = 5;
  put_save("p.save.json", no_map);
  put_save("q.save.json", bad_state);
  put_save("r.save.json", village("r"));
  const auto p_bytes = read_file(saves() / "p.save.json");
  const auto q_bytes = read_file(saves() / "q.save.json");

  // The contract every door checks holds what the migration needs: both are invalid saves.
  const auto printed = load();
  EXPECT_NE(printed.find(" * Loading save at ./saves/p.save.json... Invalid Save.\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" * Loading save at ./saves/q.save.json... Invalid Save.\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("Saving"), std::string::npos);
  EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"r"});
  EXPECT_EQ(read_file(saves() / "p.save.json"), p_bytes);
  EXPECT_EQ(read_file(saves() / "q.save.json"), q_bytes);
}

// A temporary is named after its target with a dot in front and .tmp behind: ".p.save.json.tmp"
// belongs to "p.save.json", and the two dots of "..replaced-villages.json.tmp" come from a target
// that itself starts with a dot. Those two are removed without a printed line. Other dot files
// stay, even one ending in .tmp, and none is loaded although each holds a valid village.
TEST_F(StoreTest, LeftoverTemporariesAreRemovedAndNeverLoaded) {
  put_save(".p.save.json.tmp", village("p"));
  put_save(".session-key", village("k"));
  put_save(".notes.tmp", village("k"));
  put_save("..replaced-villages.json.tmp", village("k"));
  EXPECT_EQ(load(), "");
  EXPECT_FALSE(std::filesystem::exists(saves() / ".p.save.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(saves() / "..replaced-villages.json.tmp"))
      << "the temporary of the marks of replaced villages";
  EXPECT_TRUE(std::filesystem::exists(saves() / ".session-key"));
  EXPECT_TRUE(std::filesystem::exists(saves() / ".notes.tmp")) << "not a save's temporary";
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

}  // namespace
}  // namespace tarnholm::village_store
