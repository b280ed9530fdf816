// A large file the system refuses to map, or to open for mapping: the caller is told to read it
// instead, and the configuration stage loads exactly what it loads from a mapped file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "game_config/config_loading.hpp"
#include "game_config/get_game_config.hpp"
#include "json/writers.hpp"
#include "platform/files.hpp"
#include "support/fault_injection_files.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::faults_testing {
namespace {

namespace fs = std::filesystem;
using test_support::Call;
using test_support::FaultInjectionFiles;

// A configuration of a few megabytes (large enough to be mapped) with a patch folder and no
// mods; the answer it gives is compared, so its contents matter less than its size.
fs::path write_large_config(const fs::path& root) {
  fs::create_directories(root / "config" / "patch");
  std::string text = R"({"version": "x", "items": [)";
  for (int id = 1; text.size() < (std::size_t{3} << 20); ++id) {
    if (id > 1) text += ", ";
    text += R"({"id": )" + std::to_string(id) + R"(, "subcat_functional": 1, "name": "Item )" +
            std::to_string(id) +
            R"(", "cost": 1.5, "xp": 3, "note": "some words to make the item longer"})";
  }
  text += R"(], "levels": [], "globals": {}, "expansion_prices": [], "missions": []})";
  platform::write_file_to_disk(root / "config" / "game_config_20120826.json", text);
  return root / "config" / "game_config_20120826.json";
}

std::string load_answer(FaultInjectionFiles& files, const fs::path& root,
                        game_config::ConfigWay way = game_config::ConfigWay::fastest) {
  game_config::load_game_config({root / "config", root / "config" / "patch", root, &files}, way);
  return std::string(*game_config::game_config_answer()) +
         json::dump_wire(boost::json::value(game_config::get_game_config()));
}

TEST(MapFaults, AFileThatCannotBeMappedIsReadInstead) {
  testing_support::TempFolder root;
  const fs::path file = write_large_config(root.path());
  FaultInjectionFiles files;
  files.count_only();
  const std::string mapped = load_answer(files, root.path());
  ASSERT_GT(files.calls(Call::map), 0u) << "the configuration was not mapped";
  for (const auto& [call, error] : {std::pair{Call::map, ENOMEM}, std::pair{Call::open, EMFILE}}) {
    SCOPED_TRACE(std::string(test_support::call_name(call)));
    files.arm({call, 1, error, false});
    EXPECT_FALSE(files.map_whole_file(file, "cut"));
    EXPECT_TRUE(files.fired());
    files.arm({call, 1, error, false});
    EXPECT_EQ(load_answer(files, root.path()), mapped);
    EXPECT_TRUE(files.fired());
  }
}

// The mapped text's pages go behind the reader; patches that change, copy and remove early items
// bring them back from the file, and the answer and kept parts are still the full document's.
// A second patch reaches all over the file, so that the pages it brings back go again while
// it runs and while the changed items' kept parts are made, and repeats ids the duplicate
// removal must find in changed items.
TEST(MapFaults, PatchesReachingBackIntoAMappedTextAnswerAsTheFullDocument) {
  testing_support::TempFolder root;
  write_large_config(root.path());
  platform::write_file_to_disk(root.path() / "config" / "patch" / "early.json", R"([
    {"op": "replace", "path": "/items/0/name", "value": "First"},
    {"op": "copy", "from": "/items/1", "path": "/items/-"},
    {"op": "remove", "path": "/items/2"},
    {"op": "add", "path": "/globals/note", "value": 1.25}])");
  std::string scattered = "[";
  for (int at = 24000; at > 0; at -= 1000) {
    const std::string item = "/items/" + std::to_string(at);
    scattered += R"({"op": "test", "path": ")" + item + R"(/cost", "value": 1.5}, )" +
                 R"({"op": "replace", "path": ")" + item + R"(/name", "value": "Changed"}, )";
  }
  scattered += R"({"op": "replace", "path": "/items/5000/id", "value": 7.0},
    {"op": "replace", "path": "/items/6000/id", "value": 8}])";
  platform::write_file_to_disk(root.path() / "config" / "patch" / "scattered.json", scattered);
  FaultInjectionFiles files;
  files.count_only();
  const std::string fastest = load_answer(files, root.path());
  ASSERT_GT(files.calls(Call::map), 0u) << "the configuration was not mapped";
  EXPECT_EQ(fastest, load_answer(files, root.path(), game_config::ConfigWay::full_document));
  EXPECT_NE(fastest.find("\"First\""), std::string::npos);
  EXPECT_NE(fastest.find("\"Changed\""), std::string::npos);
}

}  // namespace
}  // namespace tarnholm::faults_testing
