/*
 * Checks arithmetic on JSON numbers, the growing and trimming of gift counts, and the lookup of
 * array positions and item entries, then the cost and collect rules on a loaded save. The first
 * tests call free functions on small values and need no store. ResourceRules runs on the engine
 * fixture with its own item table and changes the save in memory directly. Arithmetic results are
 * compared as serialized text where the kind of number matters as well as its amount, and bad
 * input has to surface as RequestFailure.
 */
#include <gtest/gtest.h>

#include "command_engine/balances.hpp"
#include "command_engine/gift_counts.hpp"
#include "command_engine/item_entries.hpp"
#include "common/errors.hpp"
#include "engine_fixture.hpp"
#include "json/arithmetic.hpp"
#include "json/checked_access.hpp"

namespace tarnholm::command_engine {
namespace {

using boost::json::parse;
using boost::json::value;

// serialize tells 0 from 0.0, which equality of values does not.
std::string kind_and_value(const value& v) { return boost::json::serialize(v); }

// Rows are JSON text, so parsing gives "0.0" and "0" different kinds. The plain result keeps a
// fraction, 10 - 0.5 = 9.5, while the truncated one is whole 9. A negative difference becomes
// whole 0 even from fractional input, as in 5.5 - 10, but 0.0 - 0 is not negative and stays 0.0.
// The last row goes one past the signed 64-bit maximum and must still come out whole.
TEST(FlooredChange, KeepsTheKindOfTheDifferenceAndGivesWhole0WhenNegative) {
  const struct {
    const char* balance;
    const char* amount;
    const char* plain;
    const char* truncated;
  } cases[] = {
      {"5.5", "10", "0", "0"},
      {"10", "0.5", "9.5", "9"},
      {"100", "250", "0", "0"},
      {"30", "7", "23", "23"},
      {"0.0", "0", "0.0", "0"},
      {"-8", "0", "0", "0"},
      {"10.5", "7", "3.5", "3"},
      {"0.5", "1", "0", "0"},
      {"9223372036854775807", "-1", "9223372036854775808", "9223372036854775808"},
  };
  for (const auto& c : cases) {
    const value balance = parse(c.balance);
    const value amount = parse(c.amount);
    EXPECT_EQ(kind_and_value(json::reduced_not_below_zero(balance, amount)),
              kind_and_value(parse(c.plain)))
        << c.balance << " - " << c.amount;
    EXPECT_EQ(kind_and_value(json::reduced_truncated_not_below_zero(balance, amount)),
              kind_and_value(parse(c.truncated)))
        << c.balance << " - " << c.amount << " truncated";
  }
}

TEST(NumberArithmetic, WholeStaysWholeAndFractionsSpread) {
  EXPECT_EQ(kind_and_value(json::add_numbers(value(2), value(3))), "5");
  // The expected text is made from value(5.0), so the check does not depend on how the library
  // spells a double.
  EXPECT_EQ(kind_and_value(json::add_numbers(value(2), value(3.0))), kind_and_value(value(5.0)));
  EXPECT_EQ(kind_and_value(json::subtract_numbers(value(-9223372036854775807 - 1), value(-1))),
            "-9223372036854775807");
  for (const char* not_a_number : {R"("2")", "true", "null", "[]"}) {
    EXPECT_THROW(json::add_numbers(value(1), parse(not_a_number)), RequestFailure) << not_a_number;
  }
  // One below the signed 64-bit minimum must fail instead of wrapping round. In the same way the
  // next sum, 3.4e308, is past the largest double and must not become infinity.
  EXPECT_THROW(json::subtract_numbers(value(-9223372036854775807 - 1), value(1)), RequestFailure);
  EXPECT_THROW(json::add_numbers(value(1.7e308), value(1.7e308)), RequestFailure);
}

TEST(NumberArithmetic, ComparisonIsExactAcrossKinds) {
  EXPECT_EQ(json::compare_numbers(value(2), value(2.0)), 0);
  EXPECT_LT(json::compare_numbers(value(2), value(2.5)), 0);
  // Cutting -2.5 to -2 before comparing would give a tie here.
  EXPECT_GT(json::compare_numbers(value(-2), value(-2.5)), 0);
  // 2^53 + 1 is not representable as a double; a conversion would call them equal.
  EXPECT_GT(json::compare_numbers(value(9007199254740993), value(9007199254740992.0)), 0);
  EXPECT_LT(json::compare_numbers(value(9007199254740992.0), value(9007199254740993)), 0);
  // The left value is above the signed 64-bit range; taken as signed it would turn negative and
  // reverse the result.
  EXPECT_GT(json::compare_numbers(value(std::uint64_t{18446744073709551615u}), value(1e19)), 0);
  // On a tie the first operand is kept, kind included.
  EXPECT_EQ(kind_and_value(json::larger_number(value(0), value(0.0))), "0");
}

// Fractions are cut toward zero: -0.05 * 250 = -12.5 gives -12, and -0.05 * 10 = -0.5 gives 0.
TEST(Scaling, ExactForWholeMultipliersTruncatedForFractions) {
  const struct {
    const char* multiplier;
    std::int64_t base;
    std::int64_t scaled;
  } cases[] = {
      {"1", 250, 250}, {"1.5", 250, 375}, {"-0.05", 250, -12}, {"-0.05", 10, 0},
      {"3", -7, -21},  {"0", 99, 0},      {"0.1", 30, 3},      {"2.9999", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::scaled_amount(parse(c.multiplier), c.base), c.scaled)
        << c.multiplier << " * " << c.base;
  }
  EXPECT_THROW(json::scaled_amount(value("2"), 10), RequestFailure);
  // 2^62 * 4 = 2^64 does not fit the signed 64-bit result, so it has to fail rather than wrap.
  EXPECT_THROW(json::scaled_amount(value(4611686018427387904), 4), RequestFailure);
}

// The id is a position in the array, negative ids counting from the end. Taking 1 at position 3 of
// [0,2,0,1] leaves zeros at the end, which are dropped down to [0,2]. Adding pads with zeros up to
// the position instead and keeps existing trailing zeros. A count may go below zero, but taking
// from a position outside the array fails.
TEST(GiftCounts, IncrementGrowsAndDecrementTrims) {
  const struct {
    const char* before;
    bool increment;
    const char* id;
    const char* after;  // nullptr: the operation fails
  } cases[] = {
      {"[0,2,0,1]", false, "3", "[0,2]"}, {"[0,1]", false, "1", "[]"},
      {"[0,2]", false, "0", "[-1,2]"},    {"[1,0,1]", false, "-1", "[1]"},
      {"[0,2]", false, "2", nullptr},     {"[]", false, "-1", nullptr},
      {"[0,2]", false, "1.0", nullptr},   {"[0,2]", false, "\"1\"", nullptr},
      {"[0,2,0]", true, "1", "[0,3,0]"},  {"[]", true, "2", "[0,0,1]"},
      {"[0,2]", true, "-2", "[1,2]"},     {"[]", true, "-1", nullptr},
      {"[1.5]", true, "0", "[2.5]"},      {"[]", true, "100001", nullptr},
  };
  for (const auto& c : cases) {
    auto gifts = parse(c.before).as_array();
    const value id = parse(c.id);
    auto apply = [&] { c.increment ? gift_increment(gifts, id) : gift_decrement(gifts, id); };
    const std::string what = std::string(c.before) + (c.increment ? " +1 at " : " -1 at ") + c.id;
    if (!c.after) {
      EXPECT_THROW(apply(), RequestFailure) << what;
      continue;
    }
    apply();
    EXPECT_EQ(kind_and_value(gifts), kind_and_value(parse(c.after))) << what;
  }
}

// Valid indexes run from -size to size - 1, so an empty array has none, not even 0.
TEST(ArrayPositions, NegativeCountsFromTheEnd) {
  EXPECT_EQ(json::array_position(3, 0), 0u);
  EXPECT_EQ(json::array_position(3, -1), 2u);
  EXPECT_EQ(json::array_position(3, -3), 0u);
  EXPECT_THROW(json::array_position(3, 3), RequestFailure);
  EXPECT_THROW(json::array_position(3, -4), RequestFailure);
  EXPECT_THROW(json::array_position(0, 0), RequestFailure);
}

TEST(MatchingEntries, ComparesAsJsonValuesAndSkipsShortEntries) {
  const auto items = parse(R"([[1, 2], "x", [1, 2.0, 3], [1, 2, 3], ["1", 2, 3]])").as_array();
  const value id = 1;
  EXPECT_EQ(first_matching_entry(items, &id, value(2), value(3)), 2u);
  // A null id pointer leaves the id out of the comparison.
  EXPECT_EQ(first_matching_entry(items, nullptr, value(2.0), value(3)), 2u);
  const value text_id = "1";
  EXPECT_EQ(first_matching_entry(items, &text_id, value(2), value(3)), 4u);
  // The array's size is the answer when nothing matches, so callers must check for it before
  // indexing.
  EXPECT_EQ(first_matching_entry(items, &id, value("2"), value(3)), items.size());
}

// The resource rules read every attribute before changing anything.
class ResourceRules : public testing_support::EngineTest {
 protected:
  // The base SetUp installs its own configuration, so this one must be installed after it. The
  // save loaded there stays in use.
  void SetUp() override {
    EngineTest::SetUp();
    game_config::install_game_config(parse(R"({
      "items": [
        {"id": 1, "cost": 250, "cost_type": "G", "collect": 5, "collect_type": "w", "subcat_functional": 1},
        {"id": 2, "cost": 4, "collect": 5, "collect_xp": "2", "subcat_functional": 1},
        {"id": 3, "cost": "x", "cost_type": "g", "collect": 5, "collect_type": "c", "collect_xp": 1,
         "subcat_functional": 1}
      ],
      "missions": []})"));
  }
  boost::json::object& map() { return save().at_pointer("/maps/1").as_object(); }
  boost::json::object& info() { return save().at_pointer("/playerInfo").as_object(); }
};

TEST_F(ResourceRules, UpperCaseLettersAndMissingTypesNameNoBalance) {
  const auto before = save();
  apply_cost(info(), map(), value(1), value(1));
  apply_cost(info(), map(), value(2), value(1));
  EXPECT_EQ(save(), before);
  // Without a collect_type the 5 collected go nowhere, yet xp still rises from 0 to 2. The text
  // "2" counts as a number, and the multiplier 3 does not apply to xp.
  apply_collect(info(), map(), value(2), value(3));
  EXPECT_EQ(map().at("xp"), value(2));
}

TEST_F(ResourceRules, FailuresComeBeforeAnyChange) {
  const auto before = save();
  EXPECT_THROW(apply_collect(info(), map(), value(1), value(1)), RequestFailure);  // no collect_xp
  EXPECT_THROW(apply_cost(info(), map(), value(3), value(1)), RequestFailure);     // cost "x"
  EXPECT_THROW(apply_cost(info(), map(), value(99), value(1)), RequestFailure);    // unknown item
  EXPECT_THROW(apply_collect_xp(map(), value("one")), RequestFailure);
  EXPECT_EQ(save(), before);
}

TEST_F(ResourceRules, CashGoesToThePlayerFromAnyMap) {
  // 5 * -2.5 = -12.5 is cut to -12, so the player's cash goes from 100 to 88, while the xp goes to
  // map 1.
  apply_collect(info(), map(), value(3), value(-2.5));
  EXPECT_EQ(info().at("cash"), value(88));
  EXPECT_EQ(map().at("xp"), value(1));
}

}  // namespace
}  // namespace tarnholm::command_engine
