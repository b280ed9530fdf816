/*
 * Loads a game configuration from a folder tree built for each test and compares what the load
 * prints and what it leaves installed with the exact text expected. A test writes its
 * configuration, patches and mods through the fixture, calls load or load_failing, then reads the
 * result back through installed, item_ids or member. These reads take no path and see whatever was
 * installed last, so they must follow the load they check. Tests on the parameterised fixture run
 * once for each way of loading and expect the same from both.
 */
#include "game_config/config_loading.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;
using boost::json::value;

// Output is compared whole, not searched, so each expected text starts with this line and adds the
// lines for patches, mods and removed items after it.
constexpr const char* stage_line = " [+] Applying config patches and mods...\n";

// A configuration folder, a patch folder and a mods folder of our own for each test.
class ConfigStageTest : public ::testing::Test {
 public:
  // Leaves the smallest tree that loads: one item, an empty patch folder and a mods folder without
  // a mods.txt. The patch folder has to exist even when empty, because a missing one is a startup
  // failure; a missing mods list is not.
  void SetUp() override {
    folder_ = std::make_unique<testing_support::TempFolder>("tarnholm-config-");
    root_ = folder_->path();
    fs::create_directories(root_ / "config" / "patch");
    fs::create_directories(root_ / "mods");
    write_config(R"({"items": [{"id": 1, "subcat_functional": 111, "cost": 10}], "missions": []})");
  }
  // Also called by hand between the cases of FailuresNameTheFileAndWhatIsWrong. Resetting an empty
  // pointer does nothing, so an extra call does no harm.
  void TearDown() override { folder_.reset(); }

  ConfigPaths paths() const {
    return {root_ / "config", root_ / "config" / "patch", root_ / "mods"};
  }

  // Binary mode keeps CR LF, byte-order marks and broken UTF-8 exactly as the test spells them on
  // every system. An existing file is replaced, which lets a test write its own mods.txt over an
  // earlier one. A name with a subfolder needs that folder created first.
  static void write(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  void write_config(std::string_view text) const {
    write(root_ / "config" / "game_config_20120826.json", text);
  }
  void write_patch(const std::string& name, std::string_view text) const {
    write(root_ / "config" / "patch" / name, text);
  }
  void write_mod(const std::string& name, std::string_view text) const {
    write(root_ / "mods" / name, text);
  }

  // Runs the stage and returns what it printed.
  std::string load() const {
    ::testing::internal::CaptureStdout();
    // The capture has to end on the throwing path too: GoogleTest allows one stdout capture at a
    // time and aborts the program when a second one starts.
    try {
      load_game_config(paths(), way_);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Runs a stage that must fail; returns the failure's message and, through `printed`, the lines.
  std::string load_failing(std::string* printed = nullptr) const {
    ::testing::internal::CaptureStdout();
    // Stays as it is when the load succeeds. It contains none of the fragments the callers search
    // for, so an unexpected success shows up as a failed search.
    std::string message = "(no failure)";
    try {
      load_game_config(paths(), way_);
    } catch (const StartupFailure& error) {
      // Only a StartupFailure counts as the expected failure; an exception of another type leaves
      // this helper and fails the test.
      message = error.what();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return message;
  }

  // The whole document as installed, read back from the answer the client gets: the server
  // itself keeps only the parts its rules read.
  static value installed() { return json::parse_json(*game_config_answer()); }

  // Joins the ids as JSON text, so their types stay visible: the number 7 gives 7, the string
  // gives "7" with its quotes, and the double 7.0 gives 7E0.
  static std::string item_ids() {
    std::string ids;
    const value doc = installed();
    for (const value& item : doc.at("items").as_array()) {
      if (!ids.empty()) ids += ",";
      ids += boost::json::serialize(item.at("id"));
    }
    return ids;
  }

  // Returns one top-level member as compact JSON text. A name the document lacks throws, which
  // fails the test instead of comparing an empty text.
  static std::string member(std::string_view name) {
    return boost::json::serialize(installed().at(name));
  }

  std::unique_ptr<testing_support::TempFolder> folder_;
  fs::path root_;
  // Read at each load, so a derived fixture can change it in SetUp before the test body runs.
  ConfigWay way_ = ConfigWay::fastest;
};

// The stage reads a configuration in one pass, and falls back to the full document when it
// must. These tests run once each way (the full one with an empty mods list, which changes
// nothing): both must print and install the same.
class BothPathsTest : public ConfigStageTest, public ::testing::WithParamInterface<bool> {
 public:
  // The base SetUp goes first because it creates the mods folder that mods.txt is written to.
  // Since SetUp is virtual, a test that calls it again by hand gets this list again as well.
  void SetUp() override {
    ConfigStageTest::SetUp();
    if (GetParam()) {
      write_mod("mods.txt", "# nothing listed\n");
      way_ = ConfigWay::full_document;
    }
  }
};

// The parameter is true for the full document, so each test appears with the suffix OnePass or
// Full.
INSTANTIATE_TEST_SUITE_P(Paths, BothPathsTest, ::testing::Values(false, true),
                         [](const auto& path) { return path.param ? "Full" : "OnePass"; });

TEST_P(BothPathsTest, NothingToApplyPrintsOnlyTheStageLine) {
  EXPECT_EQ(load(), stage_line);
  EXPECT_EQ(item_ids(), "1");
}

// The last item with an id survives, at its own place and not at the place of the first. In [1, 2,
// 3, 2, 4, 1] positions 0 and 1 are dropped, which leaves 3,2,4,1 from positions 2 to 5 and a
// count of 2. Numbers match by value, so 7.0 replaces 7, while the number 7 and the string "7" are
// different ids, as are "10" and "010".
TEST_P(BothPathsTest, KeepsTheLastOfEveryRepeatedId) {
  struct Case {
    const char* ids;
    const char* survivors;  // ids, then the original positions of the survivors
    const char* positions;
    int removed;
  } cases[] = {
      {"[1, 2, 3, 2, 4, 1]", "3,2,4,1", "2,3,4,5", 2},
      {R"([7, "7"])", R"(7,"7")", "0,1", 0},
      {"[5, 5, 5]", "5", "2", 2},
      {"[7, 7.0, 8]", "7E0,8", "1,2", 1},
      {R"(["10", "20", "10", "010"])", R"("20","10","010")", "1,2,3", 1},
      {"[]", "", "", 0},
  };
  for (const auto& c : cases) {
    boost::json::array items;
    int position = 0;
    value ids = json::parse_json(c.ids);
    for (const value& id : ids.as_array()) {
      // The position is stored in the item itself, so the check can tell which of several items
      // with equal ids was kept.
      items.push_back(
          boost::json::object{{"id", id}, {"subcat_functional", 1}, {"at", position++}});
    }
    write_config(boost::json::serialize(
        boost::json::object{{"items", items}, {"missions", boost::json::array()}}));
    std::string expected = stage_line;
    // Without duplicates the line is left out altogether; a count of 0 is not printed.
    if (c.removed > 0) {
      expected +=
          " * Removed " + std::to_string(c.removed) + " duplicate items from config patches\n";
    }
    EXPECT_EQ(load(), expected) << c.ids;
    EXPECT_EQ(item_ids(), c.survivors) << c.ids;
    std::string positions;
    const value doc = installed();
    for (const value& item : doc.at("items").as_array()) {
      if (!positions.empty()) positions += ",";
      positions += std::to_string(item.at("at").as_int64());
    }
    EXPECT_EQ(positions, c.positions) << c.ids;
  }
}

TEST_F(ConfigStageTest, AppliesPatchFilesEndingInJsonInListingOrder) {
  // Each patch appends its own name, so the document records the order they ran in.
  write_config(R"({"items": [{"id": 1, "subcat_functional": 111}], "missions": [], "ran": []})");
  // Only the first three names end in ".json" exactly. The other three hold patches that would
  // apply, so reading one by mistake would show in both the printed lines and the "ran" array.
  for (std::string name : {"b.json", "a.json", "x.json.json", "c.JSON", "notes.txt", "d.jsonx"}) {
    write_patch(name, R"([{"op": "add", "path": "/ran/-", "value": ")" + name + R"("}])");
  }
  std::string expected_lines = stage_line;
  std::string expected_ran;
  // The order of a directory listing is unspecified, so the expected order is taken from listing
  // the same folder here instead of assuming an alphabetical one.
  for (const auto& entry : fs::directory_iterator(root_ / "config" / "patch")) {
    std::string name = entry.path().filename().string();
    if (name != "b.json" && name != "a.json" && name != "x.json.json") continue;
    // The printed name is cut at the first ".json", so x.json.json is announced as "x", while the
    // document records the full file name.
    expected_lines += " * Patch applied: " + name.substr(0, name.find(".json")) + "\n";
    expected_ran += std::string(expected_ran.empty() ? "" : ",") + "\"" + name + "\"";
  }
  EXPECT_EQ(load(), expected_lines);
  EXPECT_EQ(member("ran"), "[" + expected_ran + "]");
}

TEST_F(ConfigStageTest, PatchedDuplicateTakesThePlaceWhereThePatchPutIt) {
  write_config(R"({"items": [{"id": 1, "subcat_functional": 111, "cost": 10},
                             {"id": 2, "subcat_functional": 121}], "missions": []})");
  // The patch appends a second item 1, making the ids 1,2,1. Dropping the earlier one leaves 2,1.
  write_patch(
      "cheaper.json",
      R"([{"op": "add", "path": "/items/-", "value": {"id": 1, "subcat_functional": 111, "cost": 3}}])");
  EXPECT_EQ(load(), std::string(stage_line) + " * Patch applied: cheaper\n" +
                        " * Removed 1 duplicate items from config patches\n");
  EXPECT_EQ(item_ids(), "2,1");
  // The lookup by id must agree with the document: it finds the patched cost of 3, not the 10 of
  // the dropped item.
  EXPECT_EQ(get_attribute_from_item_id(value(1), "cost")->as_int64(), 3);
}

TEST_F(ConfigStageTest, ReadsTheModsListLineByLine) {
  write_config(
      R"({"items": [{"id": 1, "subcat_functional": 111}], "missions": [], "log": [], "who": "ship"})");
  // Each patch appends its name to "log" and overwrites "who", so "log" shows the order and the
  // number of applications and "who" shows which came last.
  auto log_patch = [](const std::string& text) {
    return R"([{"op": "add", "path": "/log/-", "value": ")" + text +
           R"("}, {"op": "replace", "path": "/who", "value": ")" + text + R"("}])";
  };
  write_patch("shipped.json", log_patch("shipped"));
  write_mod("first.json", log_patch("first"));
  write_mod("second.json", log_patch("second"));
  write_mod("keep # this.json", log_patch("hash"));
  // Blanks and a CR around a name are dropped and a ".json" ending is optional, so the fourth line
  // applies second.json. A "#" starts a comment only as the first character after blanks; later in
  // the line it belongs to the name, as in "keep # this". The two names without a file are passed
  // over and the load goes on.
  write_mod("mods.txt",
            "   # a comment after blanks\n"
            "\n"
            "first\r\n"
            "\tsecond.json  \n"
            "absent\n"
            "gone # not a comment\n"
            "keep # this\n"
            "first.json.json\n");
  // "first.json.json" names "first" again: applied once, where it is first listed.
  EXPECT_EQ(load(), std::string(stage_line) +
                        " * Patch applied: shipped\n"
                        " * Mod applied: first\n"
                        " * Mod applied: second\n"
                        " * Mod applied: keep # this\n");
  EXPECT_EQ(member("log"), R"(["shipped","first","second","hash"])");
  EXPECT_EQ(member("who"), R"("hash")");  // every mod comes after every patch
}

// The list as a Windows editor saves it (byte-order mark, CR LF), with a typo: the names read
// the same, and the missing one is named on stderr only.
TEST_F(ConfigStageTest, ModsListWithByteOrderMarkAndCrLfAndAMissingMod) {
  write_mod("first.json", R"([{"op": "add", "path": "/log", "value": ["first"]}])");
  // Appending needs the "log" array that the first mod creates. A byte-order mark left stuck to
  // the name "first" would therefore break this mod too.
  write_mod("second.json", R"([{"op": "add", "path": "/log/-", "value": "second"}])");
  const struct {
    std::string name;
    std::string list;
  } cases[] = {
      {"BOM and CR LF",
       "\xEF\xBB\xBF"
       "first\r\nsecnd\r\nsecond\r\n"},
      {"BOM before a comment", "\xEF\xBB\xBF# mods\r\nfirst\r\nsecnd\r\nsecond"},
      {"plain", "first\nsecnd\nsecond\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the list of the previous case in the same folder. In the second case an unremoved
    // mark would hide the "#" and turn the comment into a mod name.
    write_mod("mods.txt", c.list);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(), std::string(stage_line) + " * Mod applied: first\n * Mod applied: second\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(member("log"), R"(["first","second"])");
    const std::string mods = (root_ / "mods").string();
    // The whole of stderr is compared, so the missing mod must give exactly one warning and the
    // others none.
    EXPECT_EQ(err, "Warning: the mod 'secnd' listed in \"" + mods + "/mods.txt\" has no file \"" +
                       mods + "/secnd.json\"; it is skipped.\n");
  }
}

// Notepad starts a file it saves as UTF-8 with a byte-order mark; the shipped configuration
// itself never has one (it stays invalid there, see FailuresNameTheFileAndWhatIsWrong).
TEST_P(BothPathsTest, APatchOrAModStartingWithAByteOrderMarkApplies) {
  write_patch("a.json",
              "\xEF\xBB\xBF"
              R"([{"op": "add", "path": "/log", "value": ["patch"]}])");
  // Appends to the array the patch creates, so it applies only if patches run before mods.
  write_mod("edited.json",
            "\xEF\xBB\xBF"
            R"([{"op": "add", "path": "/log/-", "value": "mod"}])");
  // Replaces the comment-only list that the full-document run wrote in SetUp, so both runs read
  // the same files.
  write_mod("mods.txt",
            "\xEF\xBB\xBF"
            "edited\r\n");
  EXPECT_EQ(load(), std::string(stage_line) + " * Patch applied: a\n * Mod applied: edited\n");
  EXPECT_EQ(member("log"), R"(["patch","mod"])");
}

// On Windows "first" and "First" name one file; a link stands in for that here.
TEST_F(ConfigStageTest, AModFileListedAgainUnderAnotherNameAppliesOnce) {
  // Adding "/log" a second time would only replace it with the same value, so the single "Mod
  // applied" line and the warning are what show that it ran once.
  write_mod("first.json", R"([{"op": "add", "path": "/log", "value": ["first"]}])");
  // The link has a directory entry spelled "First.json", so the listed name matches its capitals
  // and only the identity of the file is left to tell the two apart.
  fs::create_symlink("first.json", root_ / "mods" / "First.json");
  write_mod("mods.txt", "first\nFirst\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load(), std::string(stage_line) + " * Mod applied: first\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(member("log"), R"(["first"])");
  EXPECT_NE(err.find("Warning: the mod 'First' listed in"), std::string::npos) << err;
  EXPECT_NE(err.find("is the file of the mod 'first' listed before it; it is skipped."),
            std::string::npos)
      << err;
}

// One rule on every system: a mods list names each file with its capitals. On Windows the file
// system alone would open "H\xC3\xA4user.json" for "h\xC3\xA4user" and apply it, while Linux found
// nothing; both now skip it and say which file differs only in case, in a subfolder too.
TEST_F(ConfigStageTest, AModNamedInOtherCaseThanItsFileIsSkippedNamingTheFile) {
  write_mod("H\xC3\xA4user.json", R"([{"op": "add", "path": "/log", "value": ["houses"]}])");
  fs::create_directories(root_ / "mods" / "Extra");
  write_mod("Extra/walls.json", R"([{"op": "add", "path": "/log/-", "value": "walls"}])");
  // Five names for two files: only the second and the last are spelled as on disk. The skipped
  // first line must not use up the file, or the correct spelling after it would count as a repeat.
  write_mod("mods.txt", "h\xC3\xA4user\nH\xC3\xA4user\nH\xC3\x84USER\nextra/walls\nExtra/walls\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load(), std::string(stage_line) +
                        " * Mod applied: H\xC3\xA4user\n * Mod applied: Extra/walls\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(member("log"), R"(["houses","walls"])");
  const std::string mods = (root_ / "mods").string();
  // Builds one warning. The last two arguments are the part of the path that differs, as the
  // folder has it and as the list has it: for "extra/walls" that is the folder "Extra" against
  // "extra", not the file below it.
  const auto skipped = [&](const std::string& name, const std::string& file,
                           const std::string& listed, const std::string& written) {
    return "Warning: the mod '" + name + "' listed in \"" + mods + "/mods.txt\" has no file \"" +
           mods + "/" + file + "\" (the folder has '" + listed + "' for '" + written +
           "': write the name with the capitals of its file); it is skipped.\n";
  };
  EXPECT_EQ(err, skipped("h\xC3\xA4user", "h\xC3\xA4user.json", "H\xC3\xA4user.json",
                         "h\xC3\xA4user.json") +
                     skipped("H\xC3\x84USER", "H\xC3\x84USER.json", "H\xC3\xA4user.json",
                             "H\xC3\x84USER.json") +
                     skipped("extra/walls", "extra/walls.json", "Extra", "extra"));
}

TEST_P(BothPathsTest, FailuresNameTheFileAndWhatIsWrong) {
  struct Case {
    const char* title;
    // Changes the fresh tree from outside the class, which is why the fixture's members are
    // public.
    std::function<void(const ConfigStageTest&)> arrange;
    // Each fragment must occur somewhere in the message; the rest of the wording is left free.
    std::vector<std::string> fragments;
  } cases[] = {
      {"missing configuration",
       [](const ConfigStageTest& t) {
         fs::remove(t.root_ / "config" / "game_config_20120826.json");
       },
       {"game_config_20120826.json"}},
      {"byte-order mark",
       [](const ConfigStageTest& t) {
         t.write_config("\xEF\xBB\xBF{\"items\": [], \"missions\": []}");
       },
       {"game_config_20120826.json", "not valid JSON"}},
      {"invalid JSON",
       [](const ConfigStageTest& t) { t.write_config(R"({"items": [)"); },
       {"game_config_20120826.json", "not valid JSON"}},
      {"invalid UTF-8",
       [](const ConfigStageTest& t) { t.write_config("{\"items\": [], \"x\": \"\xC3\"}"); },
       {"game_config_20120826.json", "not valid JSON"}},
      {"no items",
       [](const ConfigStageTest& t) { t.write_config(R"({"missions": []})"); },
       {"game_config_20120826.json", "\"items\""}},
      {"no patch folder",
       [](const ConfigStageTest& t) { fs::remove(t.root_ / "config" / "patch"); },
       {(fs::path("config") / "patch").string()}},
      {"patch not JSON",
       [](const ConfigStageTest& t) { t.write_patch("bad.json", "[{"); },
       {"bad.json"}},
      {"patch is a folder",
       [](const ConfigStageTest& t) {
         // A folder whose name ends in ".json" is reported as a failure, not skipped like a file
         // with another ending.
         fs::create_directory(t.root_ / "config" / "patch" / "dir.json");
       },
       {"dir.json", "folder"}},
      {"failing test operation",
       [](const ConfigStageTest& t) {
         // The default item costs 10, so testing for 11 fails. Operations are counted from 1 in
         // the message.
         t.write_patch("bad.json", R"([{"op": "test", "path": "/items/0/cost", "value": 11}])");
       },
       {"bad.json", "operation 1", "test", "/items/0/cost"}},
      {"unknown operation",
       [](const ConfigStageTest& t) {
         t.write_patch("bad.json", R"([{"op": "merge", "path": "/x"}])");
       },
       {"bad.json", "merge"}},
      {"patch removes items",
       [](const ConfigStageTest& t) {
         // The patch itself applies; it is the patched document, now without items, that is
         // refused.
         t.write_patch("bad.json", R"([{"op": "remove", "path": "/items"}])");
       },
       {"\"items\""}},
      {"item without id",
       [](const ConfigStageTest& t) {
         // Items are counted from 0 in the message, unlike operations, so "Item 1" is the second
         // one here.
         t.write_config(
             R"({"items": [{"id": 1, "subcat_functional": 1}, {"subcat_functional": 2}], "missions": []})");
       },
       {"Item 1", "\"id\""}},
  };
  for (const auto& c : cases) {
    // Gives each case a new tree, so the damage done by one cannot cause the failure expected of
    // the next. GoogleTest has already run SetUp once and runs the last TearDown itself.
    TearDown();
    SetUp();
    c.arrange(*this);
    std::string message = load_failing();
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(message.find(fragment), std::string::npos) << c.title << ": " << message;
    }
  }
}

TEST_F(ConfigStageTest, FailingModStopsAfterTheModsBeforeIt) {
  write_mod("good.json", R"([{"op": "add", "path": "/ok", "value": true}])");
  write_mod("broken.json", R"([{"op": "replace", "path": "/nothing", "value": 1}])");
  // An empty patch is valid and would be announced if the load went on after the broken mod.
  write_mod("late.json", R"([])");
  write_mod("mods.txt", "good\nbroken\nlate\n");
  std::string printed;
  std::string message = load_failing(&printed);
  EXPECT_NE(message.find("broken.json"), std::string::npos) << message;
  EXPECT_NE(message.find("/nothing"), std::string::npos) << message;
  // A mod's line is printed only once it has applied, so the broken one leaves none, and nothing
  // follows it.
  EXPECT_EQ(printed, std::string(stage_line) + " * Mod applied: good\n");
}

}  // namespace
}  // namespace tarnholm::game_config
