// Names in the mods list are the player's text: a mod is a file in the mods folder or below it,
// never one reached by a step up, a root or a drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "game_config/config_loading.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string log_patch(std::string_view text) {
  return R"([{"op": "add", "path": "/log/-", "value": ")" + std::string(text) + R"("}])";
}

// A configuration of one item and an empty patch folder under `root`, for mods to patch.
void write_small_config(const fs::path& root) {
  write(root / "config/game_config_20120826.json",
        R"({"items": [{"id": 1, "subcat_functional": 111}], "missions": [], "log": []})");
  fs::create_directories(root / "config/patch");
}

TEST(ModNames, AModOutsideTheModsFolderIsSkippedWithAWarning) {
  testing_support::TempFolder folder("tarnholm-mod-names-");
  const fs::path root = folder.path();
  write_small_config(root);
  write(root / "outside.json", log_patch("outside"));
  write(root / "mods/sub/inside.json", log_patch("inside"));
  write(root / "mods/con.json", log_patch("device"));
  const std::string absolute = (root / "outside").string();
  write(root / "mods/mods.txt",
        "../outside\n" + absolute + "\nsub/../../outside\ncon\nsub/inside\n");

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::string failure;
  try {
    load_game_config({root / "config", root / "config/patch", root / "mods"});
  } catch (const std::exception& e) {
    failure = e.what();
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(failure, "");

  EXPECT_EQ(printed, " [+] Applying config patches and mods...\n * Mod applied: sub/inside\n");
  const auto doc = json::parse_json(*game_config_answer());
  EXPECT_EQ(boost::json::serialize(doc.at("log")), R"(["inside"])");
  for (const std::string& name : {std::string("../outside"), absolute,
                                  std::string("sub/../../outside"), std::string("con")}) {
    EXPECT_NE(warnings.find("Warning: the mod '" + name + "' listed in "), std::string::npos)
        << name << "\n"
        << warnings;
  }
  EXPECT_NE(warnings.find("is not a file name inside the mods folder; it is skipped."),
            std::string::npos)
      << warnings;
}

// A mod listed twice is applied once with a warning; a list of more than 1,000 names or over
// 1 MiB stops start-up with a message that names the list and the bound, before any mod is read.
TEST(ModNames, TheModsListIsBoundedAndADuplicateIsAppliedOnce) {
  testing_support::TempFolder folder("tarnholm-mod-bounds-");
  const fs::path root = folder.path();
  write_small_config(root);
  write(root / "mods/a.json", log_patch("a"));
  write(root / "mods/b.json", log_patch("b"));
  const ConfigPaths paths{root / "config", root / "config/patch", root / "mods"};
  const auto load = [&](std::string list) {
    write(root / "mods/mods.txt", list);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    std::string failure;
    try {
      load_game_config(paths);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    return std::pair{failure, printed + ::testing::internal::GetCapturedStderr()};
  };

  std::string twice;
  for (int i = 0; i < 10000; ++i) twice += "a\n";
  auto [failure, output] = load(twice + "b\na.json\n");
  ASSERT_EQ(failure, "") << output;
  EXPECT_EQ(boost::json::serialize(json::parse_json(*game_config_answer()).at("log")),
            R"(["a","b"])");
  EXPECT_NE(output.find("Warning: the mod 'a' is listed again in "), std::string::npos) << output;

  std::string many;
  for (int i = 0; i < 1001; ++i) many += "m" + std::to_string(i) + "\n";
  std::tie(failure, output) = load(many);
  EXPECT_NE(failure.find("names more than 1,000 mods; the server applies at most 1,000."),
            std::string::npos)
      << failure;

  std::tie(failure, output) = load("a\n" + std::string(1024 * 1024, '#'));
  EXPECT_NE(failure.find("holds 1,048,578 bytes; a mods list may hold at most 1,048,576."),
            std::string::npos)
      << failure;
}

}  // namespace
}  // namespace tarnholm::game_config
