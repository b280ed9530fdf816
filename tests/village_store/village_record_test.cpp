// The record module as the one home of the village fields: its field accessors and the balance
// changes the rules share, checked on small records; and a scan of src/ showing that no file but
// the save schema and the record module spells a member name of the schema.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "village_store/village_record.hpp"

namespace tarnholm::village_store {
namespace {

using boost::json::parse;
using boost::json::value;

// serialize tells 0 from 0.0 (written 0E0), which equality of values does not.
std::string text(const value& v) { return boost::json::serialize(v); }

value small_record() {
  return parse(R"({"version":"0.04a",
                   "playerInfo":{"pid":"1","cash":10,"default_map":0,"map_names":["Home"]},
                   "maps":[{"coins":100,"wood":1,"stone":2,"food":3,"xp":40,"level":2,"items":[]}],
                   "privateState":{}})");
}

TEST(VillageRecord, EachBalanceIsReachedWhereTheGameKeepsIt) {
  const struct {
    Balance which;
    const char* expected;
  } cases[] = {{Balance::cash, "10"},
               {Balance::coins, "100"},
               {Balance::wood, "1"},
               {Balance::stone, "2"},
               {Balance::food, "3"}};
  for (const auto& c : cases) {
    value record = small_record();
    auto& held = balance(player_info(record), map_at(record, 0), c.which);
    EXPECT_EQ(text(held), c.expected) << balance_name(c.which);
    held = 7;  // the reference is the record's own member
    EXPECT_EQ(text(balance(player_info(record), map_at(record, 0), c.which)), "7");
  }
  value record = small_record();
  EXPECT_EQ(text(cash(record)), "10");
  EXPECT_EQ(text(map_balance(map_at(record, 0), Balance::coins)), "100");
  EXPECT_THROW(map_balance(map_at(record, 0), Balance::cash), RequestFailure);
}

TEST(VillageRecord, ChargeRaiseAndTruncatedChargeAreTheFlooredChangeAndThePayout) {
  const struct {
    const char* held;
    const char* amount;
    const char* charged;
    const char* charged_truncated;
    const char* raised;
  } cases[] = {
      {"10", "3", "7", "7", "13"},           {"10", "25", "0", "0", "35"},
      {"10.5", "3", "7.5E0", "7", "1.35E1"}, {"-4", "0", "0", "0", "-4"},
      {"0.0", "0", "0E0", "0", "0E0"},
  };
  for (const auto& c : cases) {
    value charged = parse(c.held);
    charge(charged, parse(c.amount));
    value truncated = parse(c.held);
    charge_truncated(truncated, parse(c.amount));
    value raised = parse(c.held);
    raise(raised, parse(c.amount));
    EXPECT_EQ(text(charged), c.charged) << c.held << " - " << c.amount;
    EXPECT_EQ(text(truncated), c.charged_truncated) << c.held << " - " << c.amount;
    EXPECT_EQ(text(raised), c.raised) << c.held << " + " << c.amount;
  }
}

TEST(VillageRecord, AMissingFieldFailsTheReadAndASetterAppendsIt) {
  value record = parse(R"({"playerInfo":{},"maps":[{}],"privateState":{}})");
  EXPECT_THROW(cash(record), RequestFailure);
  EXPECT_THROW(pid_of(record), RequestFailure);
  EXPECT_THROW(xp(map_at(record, 0)), RequestFailure);
  EXPECT_THROW(level(map_at(record, 0)), RequestFailure);
  EXPECT_EQ(version_of(record), nullptr);

  set_version(record, "0.04a");
  set_pid(record, "42");
  set_xp(map_at(record, 0), 5);
  set_level(map_at(record, 0), 1);
  EXPECT_EQ(text(record), R"({"playerInfo":{"pid":"42"},"maps":[{"xp":5,"level":1}],)"
                          R"("privateState":{},"version":"0.04a"})");
  EXPECT_EQ(text(*version_of(record)), R"("0.04a")");
  EXPECT_EQ(version_of(value(3)), nullptr);
}

TEST(VillageRecord, TheFirstMapsCountsReachPlayerInfoOneAtATime) {
  value record = small_record();
  copy_first_map_counts_to_player_info(record);
  EXPECT_EQ(text(player_info(record)),
            R"({"pid":"1","cash":10,"default_map":0,"map_names":["Home"],)"
            R"("coins":100,"xp":40,"level":2,"stone":2,"wood":1,"food":3})");

  // A map without stone: what came before it stays copied.
  value partial = parse(R"({"playerInfo":{},"maps":[{"coins":1,"xp":2,"level":3,"wood":4}]})");
  EXPECT_THROW(copy_first_map_counts_to_player_info(partial), RequestFailure);
  EXPECT_EQ(text(player_info(partial)), R"({"coins":1,"xp":2,"level":3})");
}

TEST(VillageRecord, TheSummaryShowsTheDefaultMapAndNamesTheVillageWhenItCannot) {
  value record = small_record();
  EXPECT_EQ(text(village_summary("7", record)),
            R"({"userid":"7","name":"Home","xp":40,"level":2})");
  EXPECT_EQ(describe_village("7", record), "Home (level 2, 40 XP)");
  const value broken = parse(R"({"playerInfo":{"default_map":3,"map_names":[]},"maps":[]})");
  EXPECT_EQ(describe_village("7", broken), "The village '7'");
  try {
    village_summary("7", broken);
    ADD_FAILURE() << "a record without its default map was summarised";
  } catch (const RequestFailure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("The village '7': ", 0), 0u) << e.what();
  }
}

// The member names the save schema owns, and the summary's, quoted as a literal would quote them.
std::set<std::string> owned_field_literals() {
  std::set<std::string> literals;
  for (const auto& row : save_schema()) literals.insert("\"" + std::string(row.name) + "\"");
  for (auto key : {summary_key::userid, summary_key::name, summary_key::xp, summary_key::level}) {
    literals.insert("\"" + std::string(key) + "\"");
  }
  return literals;
}

// Lines outside the record module that may spell one of them, each for a reason of its own:
// the file, and the whole line as it stands.
const std::set<std::pair<std::string, std::string>> allowed_lines{
    // The configuration's item attributes, which share names with map members.
    {"command_engine/balances.cpp", R"(  raise_xp_by_attribute(map, id, "xp");)"},
    {"command_engine/names_in_messages.cpp",
     R"(  return json::plain_text(json::member(item, "name"));)"},
    // What the client calls an expansion's payment in cash.
    {"command_engine/rules_map_items.cpp", R"(constexpr std::string_view paid_in_cash = "cash";)"},
    // Names that other formats give: a page variable and a multipart parameter.
    {"server/templates.hpp", R"(inline constexpr const char* version_variable = "version";)"},
    {"server/multipart.cpp", R"(constexpr std::string_view kFieldNameParameter = "name";)"},
    {"server/setup_check.cpp", R"(    data.set("userid", userid);)"},
    {"server/pages.cpp", R"(  data.set("userid", userid);)"},
    {"server/pages.cpp", R"(  data.set("userid", outcome.userid);)"},
};

TEST(VillageRecord, NoOtherSourceSpellsAFieldTheRecordOwns) {
  const std::filesystem::path src = std::filesystem::path(TARNHOLM_SOURCE_DIR) / "src";
  const auto literals = owned_field_literals();
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto& path = entry.path();
    // The configuration is a document of its own, whose item attributes share some names.
    if (path.parent_path().filename() == "game_config") continue;
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    if (path.stem() == "village_record" || path.stem() == "save_schema") continue;
    const std::string relative = path.lexically_relative(src).generic_string();
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      for (const auto& literal : literals) {
        if (line.find(literal) == std::string::npos) continue;
        if (allowed_lines.contains({relative, line})) continue;
        found.push_back(relative + ":" + std::to_string(number) + ": " + line);
      }
    }
  }
  EXPECT_TRUE(found.empty()) << "spelled outside village_record: "
                             << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace tarnholm::village_store
