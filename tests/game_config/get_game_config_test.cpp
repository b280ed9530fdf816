/*
 * Installs small configuration documents and checks what the lookups give back for ids,
 * attributes, levels and xp. The installed configuration is shared state that the lookups and
 * get_game_config read, so a test has to install its document before it looks anything up: the
 * fixture class does this in SetUp, the level tests in their bodies. Many checks compare addresses
 * rather than contents, which shows that a lookup hands out the stored element itself. The last
 * test covers documents that installing must reject.
 */
#include "game_config/get_game_config.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/errors.hpp"
#include "json/json_text.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::value;

// The positions in these arrays matter, since the tests name items by index. The ids 7 and "7" and
// the subcategories 74, "74" and 74.0 differ as JSON but read as the same integer, and the null
// "xp" and "reward" stand for attributes that are present without a value.
constexpr const char* fixture = R"({
  "items": [
    {"id": 12, "name": "Mill", "subcat_functional": 121, "cost": 5, "xp": null},
    {"id": 7, "name": "Seven as a number", "subcat_functional": 74},
    {"id": "7", "name": "Seven as a text", "subcat_functional": "74"},
    {"id": 3, "name": "Cow", "subcat_functional": 74.0}
  ],
  "missions": [
    {"id": 1, "title": "First steps", "reward": 100},
    {"id": "2", "title": "Second", "reward": null}
  ],
  "levels": [{"exp_required": 0}, {"exp_required": 100}, {"exp_required": 250}]
})";

class LookupTest : public ::testing::Test {
 protected:
  // Runs before every LookupTest case, so a document installed by another test does not leak in.
  void SetUp() override { install_game_config(json::parse_json(fixture)); }

  // Returns a reference into the installed document, so its address can be compared with a
  // lookup's result. The index fits the fixture only while installing keeps all four items in
  // order.
  static const value& item_at(std::size_t position) {
    return get_game_config().at("items").as_array()[position];
  }
};

TEST_F(LookupTest, ItemIdsAreReadAsIntegers) {
  // The raw strings carry JSON quotes, so both numbers and texts are tried. The number 12.9 is cut
  // to 12, and the spaces around a text's digits are ignored.
  for (const char* id : {"12", R"("12")", "12.9", R"(" 12 ")"}) {
    EXPECT_EQ(get_item_from_id(json::parse_json(id)), &item_at(0)) << id;
  }
  // An id that no item has gives a null pointer, not an exception.
  EXPECT_EQ(get_item_from_id(value(99)), nullptr);
}

TEST_F(LookupTest, LaterElementWinsForKeysThatReadAlike) {
  // 7 and "7" are different ids, so both stay, but they share the integer key.
  EXPECT_EQ(get_item_from_id(value(7)), &item_at(2));
  // The items at positions 1, 2 and 3 all read as subcategory 74, so the one at position 3 must
  // win, whether 74 is asked for as a number or as a text.
  for (const char* subcat : {"74", R"("74")"}) {
    EXPECT_EQ(get_item_from_subcat_functional(json::parse_json(subcat)), &item_at(3)) << subcat;
  }
  EXPECT_EQ(get_item_from_subcat_functional(value(999)), nullptr);
}

TEST_F(LookupTest, AttributesAreTheStoredValuesOrNothing) {
  const value* cost = get_attribute_from_item_id(value(12), "cost");
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost, &item_at(0).at("cost"));
  EXPECT_TRUE(cost->is_int64());
  // The text "3" reaches the item whose id is the number 3.
  EXPECT_EQ(get_name_from_item_id(value("3"))->as_string(), "Cow");

  EXPECT_EQ(get_attribute_from_item_id(value(12), "collect"), nullptr);  // member missing
  EXPECT_EQ(get_attribute_from_item_id(value(12), "xp"), nullptr);       // member null
  EXPECT_EQ(get_attribute_from_item_id(value(404), "cost"), nullptr);    // no such item
  EXPECT_EQ(get_name_from_item_id(value(404)), nullptr);

  // Mission ids are matched as integers as well: the number 2 finds the id stored as "2", and
  // below the text "1" finds the id stored as 1.
  EXPECT_EQ(get_attribute_from_mission_id(value(2), "title")->as_string(), "Second");
  EXPECT_EQ(get_attribute_from_mission_id(value("1"), "reward")->as_int64(), 100);
  EXPECT_EQ(get_attribute_from_mission_id(value(2), "reward"), nullptr);
  EXPECT_EQ(get_mission_from_id(value(3)), nullptr);
}

// The server keeps only the attributes its rules read: a lookup of any other would find nothing
// even where the configuration has it, so it must not pass unnoticed.
TEST_F(LookupTest, AttributesThatAreNotKeptFailLoudly) {
  for (const char* attribute : {"price", "note", "description"}) {
    EXPECT_THROW(get_attribute_from_item_id(value(12), attribute), std::logic_error) << attribute;
    // There is no item 404, yet the call must throw instead of returning null: an attribute that
    // is not kept is refused whether or not the item exists.
    EXPECT_THROW(get_attribute_from_item_id(value(404), attribute), std::logic_error) << attribute;
    EXPECT_THROW(get_attribute_from_mission_id(value(1), attribute), std::logic_error) << attribute;
  }
  // Items and missions have separate sets of kept attributes, so "cost" works for an item and
  // throws for a mission.
  EXPECT_THROW(get_attribute_from_mission_id(value(1), "cost"), std::logic_error);
}

TEST_F(LookupTest, ArgumentsThatAreNotWholeNumbersFail) {
  // A text must spell a whole number, so "1.5" in quotes is refused although a bare fraction such
  // as 12.9 is cut to an integer.
  for (const char* argument : {R"("abc")", "null", R"("1.5")", "true", "[]"}) {
    value id = json::parse_json(argument);
    EXPECT_THROW(get_item_from_id(id), RequestFailure) << argument;
    EXPECT_THROW(get_mission_from_id(id), RequestFailure) << argument;
    EXPECT_THROW(get_item_from_subcat_functional(id), RequestFailure) << argument;
    EXPECT_THROW(get_xp_from_level(id), RequestFailure) << argument;
    EXPECT_THROW(get_level_from_xp(id), RequestFailure) << argument;
  }
}

TEST_F(LookupTest, XpFromLevelCountsPositionsFromZeroOrFromTheEnd) {
  // With the requirements 0, 100 and 250, level -1 is the last position and gives 250, while -3
  // reaches back to the first and gives 0. Level 1.7 is cut to 1 and gives 100.
  struct Case {
    const char* level;
    std::int64_t xp;
  } cases[] = {{"0", 0}, {"1", 100}, {R"("2")", 250}, {"-1", 250}, {"-3", 0}, {"1.7", 100}};
  for (const auto& c : cases) {
    const value& xp = get_xp_from_level(json::parse_json(c.level));
    EXPECT_EQ(xp.as_int64(), c.xp) << c.level;
  }
  EXPECT_EQ(&get_xp_from_level(value(1)),
            &get_game_config().at("levels").as_array()[1].at("exp_required"));
  // Three levels allow positions -3 to 2, so 3 and -4 are the nearest misses on either side.
  for (int past : {3, 100, -4})
    EXPECT_THROW(get_xp_from_level(value(past)), RequestFailure) << past;
}

// The top level is reached at and beyond the last requirement (not level 0).
TEST(LevelFromXp, CountsTheRequirementsReached) {
  // The level is the count of requirements reached from the start: 99.9 reaches only 0 and gives
  // 1, 100 reaches two and gives 2. Requirements are not rounded, so 100 falls short of 100.5. The
  // last two cases hold requirements beyond the signed 64-bit range: 18446744073709551615 taken as
  // signed would become -1, count as reached and give 2 instead of 1.
  struct Case {
    const char* levels;
    const char* xp;
    std::int64_t level;
  } cases[] = {
      {"[0, 100, 250]", "-5", 0},
      {"[0, 100, 250]", "0", 1},
      {"[0, 100, 250]", "99", 1},
      {"[0, 100, 250]", "99.9", 1},
      {"[0, 100, 250]", "100", 2},
      {"[0, 100, 250]", R"("249")", 2},
      {"[0, 100, 250]", "250", 3},
      {"[0, 100, 250]", "1000000", 3},
      {"[]", "50", 0},
      {"[0, 100.5]", "100", 1},
      {"[0, 100.5]", "101", 2},
      {"[0, 18446744073709551615]", "9223372036854775807", 1},
      {"[0, 1e300]", "5", 1},
  };
  for (const auto& c : cases) {
    boost::json::array levels;
    value requirements = json::parse_json(c.levels);
    for (const value& requirement : requirements.as_array()) {
      levels.push_back(boost::json::object{{"exp_required", requirement}});
    }
    // The empty items and missions have to be there, because installing refuses a document that
    // lacks either.
    install_game_config(boost::json::object{
        {"items", boost::json::array()}, {"missions", boost::json::array()}, {"levels", levels}});
    EXPECT_EQ(get_level_from_xp(json::parse_json(c.xp)), c.level) << c.levels << " xp " << c.xp;
  }
}

TEST(LevelFromXp, FailsOnARequirementThatIsNotANumber) {
  // Installing accepts the text "100" as a requirement, so the error appears only when a lookup
  // gets that far: 500 passes the 0 and then meets it.
  install_game_config(json::parse_json(
      R"({"items": [], "missions": [], "levels": [{"exp_required": 0}, {"exp_required": "100"}]})"));
  EXPECT_THROW(get_level_from_xp(value(500)), RequestFailure);
  // A walk that stops before the bad element never meets it.
  EXPECT_EQ(get_level_from_xp(value(-1)), 0);
}

TEST(InstallGameConfig, RefusesDocumentsThatCannotBeIndexed) {
  struct Case {
    const char* doc;
    // Text that the error message must contain, so that the message points to the part of the
    // document at fault.
    const char* names;
  } cases[] = {
      {R"([])", "object"},
      {R"({"missions": []})", "\"items\""},
      {R"({"items": []})", "\"missions\""},
      {R"({"items": [{"id": 1}], "missions": []})", "\"subcat_functional\""},
      {R"({"items": [{"id": "one", "subcat_functional": 1}], "missions": []})", "\"id\""},
      {R"({"items": [{"id": 1, "subcat_functional": null}], "missions": []})",
       "\"subcat_functional\""},
      {R"({"items": [], "missions": [{"title": "x"}]})", "\"missions\""},
  };
  for (const auto& c : cases) {
    try {
      install_game_config(json::parse_json(c.doc));
      // Records the failure without leaving the test, so the remaining documents are still tried.
      ADD_FAILURE() << "accepted " << c.doc;
    } catch (const StartupFailure& error) {
      EXPECT_NE(std::string(error.what()).find(c.names), std::string::npos)
          << c.doc << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace tarnholm::game_config
