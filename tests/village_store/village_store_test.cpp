/*
 * Exercises the store's traffic between memory and disk: making villages from a template, writing
 * records as save files, migrating old saves, and claiming the saves folder. The usual path is to
 * put files in the fixture's folders, load them, change a record through its session, save, and
 * then compare the record, the bytes on disk and the printed lines. Files must be in place before
 * the load, since the store works from what it has loaded. Locks are mostly temporaries that end
 * with their statement, because a second lock on the same thread throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/writers.hpp"
#include "platform/files.hpp"
#include "store_fixture.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::object;
using boost::json::value;
using testing_support::printed_by;
using testing_support::read_file;
using testing_support::StoreTest;
using testing_support::village;
using testing_support::write_file;
namespace fs = std::filesystem;

value a_template() {
  return boost::json::parse(R"({
    "version": "0.00",
    "playerInfo": {"pid": "", "name": "Settler \u00e9", "map_names": ["Home", "Isle"],
                   "default_map": 0, "pic": "", "cash": 5},
    "maps": [{"items": [[1, 2, 3, 0, 0, 0]], "coins": 1, "wood": 2, "stone": 3, "food": 4,
              "xp": 0, "level": 1, "expansions": [], "timestamp": 0},
             {"items": [], "coins": 0, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
              "expansions": []}],
    "privateState": {"gifts": [], "dartsRandomSeed": 0, "ratio": 1.0}})");
}

// Starts each test with a template in use and one loaded save, "earlier", so that a test can tell
// a new village added to the list from a list made anew.
class NewVillageTest : public StoreTest {
 protected:
  // The base set-up comes first because the store and the folders are its own. The template is
  // handed over as a value here; reading it from initial.json has its own test further down.
  void SetUp() override {
    StoreTest::SetUp();
    store().use_village_template(store().lock(), a_template());
    put_save("earlier.save.json", village("earlier"));
    load();
  }
  // Makes a village while catching what is printed. The id leaves through the captured variable
  // because printed_by returns the output; a failure inside passes through to the caller, which
  // the test of an unwritable folder relies on.
  std::string create(std::string* printed = nullptr) {
    std::string id;
    auto out = printed_by([&] { id = store().new_village(store().lock()); });
    if (printed) *printed = out;
    return id;
  }
};

TEST_F(NewVillageTest, ANewVillageIsAStampedCopyOfTheTemplateWrittenToDisk) {
  // Clock readings on both sides of the call bracket the village's timestamp, which cannot be
  // known exactly.
  const auto before = timestamp_now();
  std::string printed;
  const auto id = create(&printed);
  const auto after = timestamp_now();

  // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // The first "Done." closes the line of the save; the second is a line of its own that follows
  // once the village is made.
  EXPECT_EQ(printed, " * Saving village at ./saves/" + id + ".save.json... Done.\nDone.\n");
  EXPECT_EQ(store().all_saves_userid(store().lock()), (std::vector<std::string>{"earlier", id}));

  // The handle is dereferenced while its lock still lives, and what remains is a plain reference
  // to the record. It stays good because nothing below reloads the store.
  const auto& record = *store().session(store().lock(), id);
  EXPECT_EQ(record.at("version"), value("0.04a"));
  EXPECT_EQ(record.at_pointer("/playerInfo/pid"), value(id));
  const auto stamp = record.at_pointer("/maps/0/timestamp").as_int64();
  EXPECT_TRUE(before <= stamp && stamp <= after);
  // The seed differs from run to run, so its type and range are checked here and the value itself
  // is copied into the expected record below.
  const auto seed = record.at_pointer("/privateState/dartsRandomSeed");
  ASSERT_TRUE(seed.is_int64());
  EXPECT_TRUE(0 <= seed.as_int64() && seed.as_int64() <= 65534);

  // Everything else as in the template, members in the template's order.
  auto expected = a_template();
  // Assigning to a key that exists keeps its position in the object. The records are then compared
  // as text, because equality of JSON objects ignores the order of members and text does not.
  expected.as_object()["version"] = "0.04a";
  expected.as_object()["playerInfo"].as_object()["pid"] = id;
  expected.as_object()["maps"].as_array()[0].as_object()["timestamp"] = stamp;
  expected.as_object()["privateState"].as_object()["dartsRandomSeed"] = seed;
  EXPECT_EQ(boost::json::serialize(record), boost::json::serialize(expected));
  EXPECT_EQ(read_file(saves() / (id + ".save.json")), json::dump_save(record));
}

TEST_F(NewVillageTest, AVillageThatCannotBeWrittenIsNotMade) {
  // A plain file under the folder's name makes the write fail for any user, root included, which
  // permissions would not.
  fs::remove_all(saves());
  write_file(saves(), "a file where the saves folder goes");
  EXPECT_THROW(create(), RequestFailure);
  // The id list still holds "earlier" alone: a village whose first write fails is not left in
  // memory either.
  EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"earlier"});
  fs::remove(saves());
  fs::create_directories(saves());
  // The same store can make a village once the folder is back, so the failure left nothing behind
  // that blocks the next attempt.
  const auto id = create();
  EXPECT_EQ(store().all_saves_userid(store().lock()), (std::vector<std::string>{"earlier", id}));
}

TEST_F(NewVillageTest, VillagesDoNotShareStateWithTheTemplateOrEachOther) {
  const auto first = create();
  // Changes the first village in memory only. If the template were shared instead of copied, the
  // second village would start with 999 and not the template's 5.
  store().session(store().lock(), first)->as_object()["playerInfo"].as_object()["cash"] = 999;
  const auto second = create();
  EXPECT_NE(first, second);
  EXPECT_EQ(store().session(store().lock(), second)->at_pointer("/playerInfo/cash"), value(5));
  EXPECT_EQ(store().all_saves_userid(store().lock()).back(), second);
}

TEST_F(NewVillageTest, MembersTheTemplateLacksAreAddedAtTheEnd) {
  // Replaces the fixture's template with one that lacks pid, timestamp, dartsRandomSeed and
  // version, the four members a new village is stamped with.
  store().use_village_template(store().lock(), boost::json::parse(R"({
    "playerInfo": {"pic": "", "map_names": ["Home"], "default_map": 0},
    "maps": [{"stone": 0, "food": 0, "items": [], "coins": 0, "wood": 0, "xp": 0, "level": 1}],
    "privateState": {}})"));
  const auto id = create();
  const auto& record = store().session(store().lock(), id)->as_object();
  // Each added member goes to the end of its own object: pid after default_map, timestamp after
  // level, version after privateState. The stamp and the seed are read back from the record
  // because they vary.
  EXPECT_EQ(boost::json::serialize(record),
            R"({"playerInfo":{"pic":"","map_names":["Home"],"default_map":0,"pid":")" + id +
                R"("},"maps":[{"stone":0,"food":0,"items":[],"coins":0,"wood":0,"xp":0,"level":1,)"
                R"("timestamp":)" +
                std::to_string(record.at("maps").at(0).at("timestamp").as_int64()) +
                R"(}],"privateState":{"dartsRandomSeed":)" +
                std::to_string(record.at("privateState").at("dartsRandomSeed").as_int64()) +
                R"(},"version":"0.04a"})");
}

TEST_F(StoreTest, TheTemplateIsReadFromInitialJsonAndMustBeAVillage) {
  // Each row must stop the start-up with a message that names the file. The last one has every map
  // count and still fails, for want of map_names.
  const std::vector<std::pair<const char*, std::string>> bad{
      {"missing", ""},
      {"not JSON", "{"},
      {"no map 0", R"({"playerInfo": {}, "maps": [], "privateState": {}})"},
      {"privateState not an object",
       R"({"playerInfo": {}, "maps": [{"stone": 0, "food": 0, "items": []}], "privateState": 1})"},
      // A new village must pass every door: the login page shows it, the lists list it.
      {"no map names", R"({"playerInfo": {"pic": "", "default_map": 0}, "privateState": {},
          "maps": [{"stone": 0, "food": 0, "items": [], "coins": 0, "wood": 0, "xp": 0,
          "level": 1}]})"},
  };
  for (const auto& [label, text] : bad) {
    SCOPED_TRACE(label);
    std::filesystem::remove(villages() / "initial.json");
    // A label that starts with 'm' means that no file is written, which is so for "missing" alone.
    // A new row whose label starts with that letter would test a missing file, whatever its text.
    if (*label != 'm') write_file(villages() / "initial.json", text);
    try {
      store().load_village_template(store().lock());
      ADD_FAILURE() << "no failure";
    } catch (const StartupFailure& e) {
      EXPECT_NE(std::string(e.what()).find("initial.json"), std::string::npos) << e.what();
    }
  }
  // After all the refusals the same store accepts a good file, and a village made from it carries
  // the accented name read from disk.
  put_village("initial.json", a_template());
  EXPECT_NO_THROW(store().load_village_template(store().lock()));
  load();
  std::string id;
  printed_by([&] { id = store().new_village(store().lock()); });
  EXPECT_EQ(store().session(store().lock(), id)->at_pointer("/playerInfo/name"),
            value("Settler \u00e9"));
}

TEST_F(StoreTest, SavingWritesTheSaveFormatAndReplacesTheWholeFile) {
  put_save("p.save.json", village("p"));
  load();
  // The change lives in memory until save_session writes it, so the file can match the record
  // below only if the save took it along.
  store().session(store().lock(), "p")->as_object()["added"] = "\u00e9";
  EXPECT_EQ(printed_by([this] { store().save_session(store().lock(), "p"); }),
            " * Saving village at ./saves/p.save.json... Done.\n");
  EXPECT_EQ(read_file(saves() / "p.save.json"),
            json::dump_save(*store().session(store().lock(), "p")));
  EXPECT_EQ(saves_listing(), std::vector<std::string>{"p.save.json"}) << "no temporary left";
}

TEST_F(StoreTest, AFailedWriteLeavesTheOldFileAndTheLineOpen) {
  put_save("p.save.json", village("p"));
  load();
  const auto old_bytes = read_file(saves() / "p.save.json");
  // This change tells memory from disk afterwards: the failed write must leave it in the record
  // and out of the file.
  store().session(store().lock(), "p")->as_object()["changed"] = true;
  // A folder in the temporary's place makes the write fail even for root.
  std::filesystem::create_directory(saves() / ".p.save.json.tmp");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(store().save_session(store().lock(), "p"), RequestFailure);
  const auto printed = ::testing::internal::GetCapturedStdout();
  // The line has neither "Done." nor a line break, because it is begun before the write and
  // finished only after it succeeds.
  EXPECT_EQ(printed, " * Saving village at ./saves/p.save.json... ");
  // The new bytes go to the temporary first, so a failure there never touches the save itself.
  EXPECT_EQ(read_file(saves() / "p.save.json"), old_bytes);
  EXPECT_EQ(store().session(store().lock(), "p")->at("changed"), value(true))
      << "memory keeps the change";
}

TEST_F(StoreTest, AFailedWriteRemovesItsTemporary) {
  put_save("p.save.json", village("p"));
  load();
  // A non-empty folder in the target's place: the temporary is written, the rename fails.
  std::filesystem::remove(saves() / "p.save.json");
  // The inner folder makes the target non-empty, so no rename can replace it. Here the failure
  // comes after the temporary exists, unlike in the test above, where it cannot be created.
  std::filesystem::create_directories(saves() / "p.save.json" / "inside");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(store().save_session(store().lock(), "p"), RequestFailure);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(saves() / ".p.save.json.tmp"));
}

TEST_F(StoreTest, AMigrationWriteThatFailsStopsTheLoad) {
  // The older version makes the load migrate the record and write it back, which is the write that
  // fails here.
  put_save("p.save.json", village("p", "0.03a"));
  std::filesystem::create_directory(saves() / ".p.save.json.tmp");
  // The leftover clean-up leaves folders alone; the write then fails on it.
  ::testing::internal::CaptureStdout();
  // The same kind of write failure that a running server reports as RequestFailure ends a load
  // with StartupFailure.
  EXPECT_THROW(store().load_saved_villages(store().lock()), StartupFailure);
  const auto printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(
      printed.ends_with("   > migrated to 0.04a\n * Saving village at ./saves/p.save.json... "))
      << printed;
}

// The temporary is made fresh for each write: a leftover's bytes never survive into the save,
// and a symbolic link in its place is replaced, not written through.
TEST_F(StoreTest, TheTemporaryIsCreatedFreshNeverThroughALink) {
  put_save("p.save.json", village("p"));
  load();
  const fs::path outside = root() / "outside.txt";
  write_file(outside, "not the server's");
  const fs::path temporary = saves() / ".p.save.json.tmp";
  // The first leftover is far longer than a save, so writing over it without emptying it would
  // leave x's at the end. The second would let a write through the link change the outside file,
  // and the third would create the file that the link names.
  const std::function<void()> leftovers[] = {
      [&] { write_file(temporary, std::string(100000, 'x')); },
      [&] { fs::create_symlink(outside, temporary); },
      [&] { fs::create_symlink(root() / "nowhere", temporary); },
  };
  for (const auto& make_leftover : leftovers) {
    make_leftover();
    // The position in the array, 0 to 2, makes the bytes differ in each round, so a save left from
    // the round before cannot pass for the new one.
    store().session(store().lock(), "p")->as_object()["written"] =
        static_cast<std::int64_t>(&make_leftover - leftovers);
    printed_by([this] { store().save_session(store().lock(), "p"); });
    EXPECT_EQ(read_file(saves() / "p.save.json"),
              json::dump_save(*store().session(store().lock(), "p")));
    // Renaming a link into place would leave the save itself a link, so the kind of file is
    // checked as well as its content.
    EXPECT_FALSE(fs::is_symlink(saves() / "p.save.json"));
    EXPECT_EQ(read_file(outside), "not the server's");
    EXPECT_FALSE(fs::exists(root() / "nowhere"));
    EXPECT_EQ(saves_listing(), std::vector<std::string>{"p.save.json"});
  }
}

// A saves folder removed while the server runs: the next write makes it again without a word
// more, and a reload writes the villages in memory back before it reads the folder.
TEST_F(StoreTest, ASavesFolderRemovedWhileRunningIsMadeAgain) {
  put_save("p.save.json", village("p"));
  put_save("q.save.json", village("q"));
  load();
  fs::remove_all(saves());
  // An unsaved change, made after the folder went, shows that the new file comes from memory.
  store().session(store().lock(), "p")->as_object()["after"] = 1;
  EXPECT_EQ(printed_by([this] { store().save_session(store().lock(), "p"); }),
            " * Saving village at ./saves/p.save.json... Done.\n");
  EXPECT_EQ(read_file(saves() / "p.save.json"),
            json::dump_save(*store().session(store().lock(), "p")));

  // At this point neither village has a file. The printed lines for q must show it saved and then
  // loaded, since reading first would find an empty folder and lose both villages.
  fs::remove_all(saves());
  const std::string printed = load();
  EXPECT_NE(printed.find(" * Saving village at ./saves/q.save.json... Done.\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" * Loading save at ./saves/q.save.json... (Home) Ok.\n"),
            std::string::npos)
      << printed;
  ASSERT_NE(store().session(store().lock(), "p"), nullptr);
  ASSERT_NE(store().session(store().lock(), "q"), nullptr);
  // The change outlived the loss of its file, so the reload read back what memory had written.
  EXPECT_EQ(store().session(store().lock(), "p")->at("after"), value(1));
}

// The lock file sits in the saves folder: loads pass it by, and a claim while another holds it is
// refused with the folder's name. Start-up claims the folder early (before reading ahead) and
// again in the village stage: this process's own lock is no reason to refuse.
TEST_F(StoreTest, TheSavesFolderIsClaimedOnce) {
  put_save("p.save.json", village("p"));
  {
    // Another server: a lock file opened on its own is locked on its own.
    const platform::LockAttempt other = platform::try_lock_file(saves() / ".server.lock");
    ASSERT_EQ(other.outcome, platform::LockOutcome::taken);
    // Either call can be the first to claim the folder, so both must refuse with the same message.
    for (const auto& claim : std::vector<std::function<void()>>{
             [this] { store().claim_saves_folder(store().lock()); },
             [this] { store().read_villages_ahead(store().lock()); }}) {
      try {
        claim();
        ADD_FAILURE() << "claimed a folder another server holds";
      } catch (const StartupFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Another server is using the saves folder './saves'. Stop it first, or start "
                  "this one from another folder.");
      }
    }
    // The other holder has to let go before the store can claim the folder below.
    platform::close_lock(other.handle);
  }
  // The order of start-up: the early claim, the claim of the village stage, then the load. The
  // second claim meets the lock this store already holds and must accept it.
  store().read_villages_ahead(store().lock());
  store().claim_saves_folder(store().lock());
  const std::string printed = load();
  EXPECT_EQ(printed.find(".server.lock"), std::string::npos) << printed;
  EXPECT_TRUE(fs::exists(saves() / ".server.lock"));
  EXPECT_EQ(store().all_saves_userid(store().lock()), std::vector<std::string>{"p"});
  // A claim after the load is accepted too, and the attempt that follows is refused, which shows
  // that neither the load nor the repeated claims gave the lock up.
  store().claim_saves_folder(store().lock());
  EXPECT_EQ(platform::try_lock_file(saves() / ".server.lock").outcome,
            platform::LockOutcome::held_elsewhere);
}

// "n" is a static neighbour from the villages folder, not a save. The call is refused with
// RequestFailure before the saving line is printed, and no file is made for it.
TEST_F(StoreTest, SavingAnIdWithoutASaveDoesNothing) {
  put_village("n.json", village("n"));
  load();
  // The throw is caught inside the lambda so that printed_by returns normally and its output can
  // be compared.
  EXPECT_EQ(printed_by([this] {
              EXPECT_THROW(store().save_session(store().lock(), "n"), RequestFailure);
            }),
            "");
  EXPECT_FALSE(std::filesystem::exists(saves() / "n.save.json"));
}

}  // namespace
}  // namespace tarnholm::village_store
