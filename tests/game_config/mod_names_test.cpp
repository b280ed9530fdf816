// Names in the mods list are the player's text: a mod is a file in the mods folder or below it,
// never one reached by a step up, a root or a drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST(ModNames, AModOutsideTheModsFolderIsSkippedWithAWarning) {
  testing_support::TempFolder folder("tarnholm-mod-names-");
  const fs::path root = folder.path();
  write(root / "config/game_config_20120826.json",
        R"({"items": [{"id": 1, "subcat_functional": 111}], "missions": [], "log": []})");
  fs::create_directories(root / "config/patch");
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

}  // namespace
}  // namespace tarnholm::game_config
