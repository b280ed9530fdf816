// The configuration we ship: it must load through the real stage and hold every member the
// server reads, in the form the rules expect, for every item the shipped villages place.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "game_config/config_loading.hpp"
#include "game_config/get_game_config.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "json/wire_reading.hpp"
#include "json/writers.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;
using boost::json::value;

const fs::path source_dir = TARNHOLM_SOURCE_DIR;

// The configuration is loaded once for the whole suite and the tests only read it, so their order
// does not matter.
class ShippedConfigTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No mods: a folder without "mods.txt".
    const testing_support::TempFolder no_mods("tarnholm-shipped-config-");
    ::testing::internal::CaptureStdout();
    // The capture has to start before the load and end after it, since what the load prints is the
    // evidence for the test on duplicates.
    load_game_config(
        {source_dir / "resources/config", source_dir / "resources/config/patch", no_mods.path()});
    printed_ = ::testing::internal::GetCapturedStdout();
  }

  // A missing member makes `at` throw, which fails the calling test. The reference points into the
  // loaded configuration, not a copy.
  static const boost::json::array& array_member(std::string_view name) {
    return get_game_config().at(name).as_array();
  }

  // Static because GoogleTest builds a new fixture object for each test, while the text is written
  // once by the suite's set-up.
  static inline std::string printed_;
};

TEST_F(ShippedConfigTest, LoadsWithoutDuplicates) {
  EXPECT_EQ(printed_.find("duplicate"), std::string::npos) << printed_;
}

// The stage reads the shipped text in one pass; the full path must make the same of it.
TEST_F(ShippedConfigTest, OnePassReadingEqualsTheFullPath) {
  const value whole =
      json::read_json_file(source_dir / "resources/config/game_config_20120826.json");
  // Compared as text, so a difference in member order shows here; Boost's equality of objects,
  // used on the next line, ignores order.
  EXPECT_EQ(std::string(*game_config_answer()), json::dump_wire(whole));
  EXPECT_EQ(value(get_game_config()), json::kept_parts_of(whole, kept_config_parts()));
  // The comparisons above see only the result, not which reader made it, so the one-pass reader is
  // also called directly.
  const std::optional<json::WireReading> reading = json::read_wire(
      json::read_text_file(source_dir / "resources/config/game_config_20120826.json"),
      kept_config_parts());
  ASSERT_TRUE(reading.has_value()) << "the one-pass reader gave up on the shipped configuration";
}

TEST_F(ShippedConfigTest, ItemsHoldWhatTheRulesRead) {
  const std::set<std::string> letters = {"w", "g", "c", "s", "f"};
  std::set<std::string> cost_types;
  for (const value& entry : array_member("items")) {
    const auto& item = entry.as_object();
    SCOPED_TRACE(boost::json::serialize(entry));
    EXPECT_TRUE(item.at("name").is_string());
    for (const char* whole : {"id", "subcat_functional", "xp", "cost", "collect", "collect_xp"}) {
      EXPECT_TRUE(json::try_read_as_integer(item.at(whole)).has_value()) << whole;
    }
    for (const char* letter : {"cost_type", "collect_type"}) {
      EXPECT_EQ(letters.count(std::string(item.at(letter).as_string())), 1u) << letter;
    }
    cost_types.insert(std::string(item.at("cost_type").as_string()));
  }
  // Each cost letter was already checked to be one of the five, so this fails when one of them is
  // the cost of no item at all.
  EXPECT_EQ(cost_types, letters);
}

TEST_F(ShippedConfigTest, MissionsLevelsExpansionsAndGlobalsHaveTheirShape) {
  for (const value& mission : array_member("missions")) {
    EXPECT_TRUE(mission.at("title").is_string());
    EXPECT_TRUE(json::try_read_as_integer(mission.at("reward")).has_value());
  }
  const auto& levels = array_member("levels");
  ASSERT_FALSE(levels.empty());
  // An integer zero is required: Boost does not count the double 0.0 as equal to it.
  EXPECT_EQ(levels[0].at("exp_required"), value(0));
  // Starts at 1 because each level is compared with the one before. The rise must be strict: two
  // levels with the same experience fail.
  for (std::size_t i = 1; i < levels.size(); ++i) {
    EXPECT_LT(levels[i - 1].at("exp_required").to_number<double>(),
              levels[i].at("exp_required").to_number<double>())
        << "level " << i;
  }
  // Without this check an empty list would pass, as the loop below would have nothing to test.
  ASSERT_FALSE(array_member("expansion_prices").empty());
  for (const value& price : array_member("expansion_prices")) {
    EXPECT_TRUE(price.at("coins").is_number());
    EXPECT_TRUE(price.at("cash").is_number());
  }
  const value& potions = get_game_config().at("globals").at("GRAVEYARD_POTIONS");
  EXPECT_TRUE(potions.at("amount").is_number());
  EXPECT_TRUE(potions.at("price").at("c").is_number());
}

TEST_F(ShippedConfigTest, KnowsEveryItemTheShippedVillagesPlace) {
  for (const auto& entry : fs::recursive_directory_iterator(source_dir / "resources/villages")) {
    if (entry.path().extension() != ".json") continue;
    value village = json::read_json_file(entry.path());
    // Files without "maps", and maps without "items", place nothing and are skipped rather than
    // failed.
    const value* maps = village.as_object().if_contains("maps");
    if (!maps) continue;
    for (const value& map : maps->as_array()) {
      const value* items = map.as_object().if_contains("items");
      if (!items) continue;
      for (const value& placed : items->as_array()) {
        // The first element of a placed entry is the item's id. EXPECT lets the loop go on, so one
        // run lists every unknown item with its file.
        EXPECT_NE(get_item_from_id(placed.as_array().at(0)), nullptr)
            << entry.path().filename() << " places " << boost::json::serialize(placed);
      }
    }
  }
}

}  // namespace
}  // namespace tarnholm::game_config
