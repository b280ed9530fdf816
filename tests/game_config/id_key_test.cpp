// The duplicate removal's survivors, chosen from whole-number keys where it can, against the one
// rule every way must follow: for each id_key, the last element that has it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "game_config/id_key.hpp"
#include "json/json_text.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::value;

// Walks from the back, so the first time a key goes into the set is its last occurrence in the
// list. For the ids 1, 2, 1 the result is false, true, true.
std::vector<bool> expected_survivors(const std::vector<value>& ids) {
  std::vector<bool> keep(ids.size(), false);
  std::unordered_set<std::string> seen;
  // The test compares i before lowering it, so the unsigned index runs from the last element down
  // to 0 and an empty list never enters the loop.
  for (std::size_t i = ids.size(); i-- > 0;) keep[i] = seen.insert(id_key(ids[i])).second;
  return keep;
}

// Adapts a list of values to the pointers that last_of_each_id takes. They point into ids, which
// stays unchanged during the call, and the flags come back by position.
std::vector<bool> survivors(const std::vector<value>& ids) {
  std::vector<const value*> pointers;
  for (const value& id : ids) pointers.push_back(&id);
  return last_of_each_id(pointers);
}

// Numbers at the edges of each kind, the same number in several kinds, and texts that spell
// numbers: with texts in a list, the whole-number way cannot be taken.
const char* const tricky_ids[] = {"0",
                                  "-0.0",
                                  "0.0",
                                  "1",
                                  "1.0",
                                  "-1",
                                  "-1.0",
                                  "0.5",
                                  "-0.5",
                                  "7",
                                  "7e0",
                                  "70e-1",
                                  "9223372036854775807",
                                  "9223372036854775808",
                                  "9.223372036854776e18",
                                  "-9223372036854775808",
                                  "-9.223372036854776e18",
                                  "18446744073709551615",
                                  "1.8446744073709552e19",
                                  "1e300",
                                  "-1e300",
                                  "4294967296",
                                  "4294967296.0"};
// Ids of the kinds that are not numbers, including null, a boolean, an array and an object. The
// text "1" is here because it must stay apart from the number 1.
const char* const text_ids[] = {"\"1\"", "\"\"", "\"n1\"", "null", "true", "[1]", "{\"id\":1}"};

TEST(LastOfEachId, AgreesWithTheTextKeysOnRandomListsOfTrickyIds) {
  // The fixed seed gives the same lists on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    // Every fourth round may mix in ids that are not numbers; the other 300 rounds hold numbers
    // only, so both ways of choosing survivors get exercised.
    const bool with_texts = round % 4 == 3;
    // Up to 24 picks from 23 number spellings make repeats common, and a count of 0 covers the
    // empty list.
    const int count = std::uniform_int_distribution<int>(0, 24)(random);
    std::vector<value> ids;
    std::string trace;
    for (int k = 0; k < count; ++k) {
      const char* id = nullptr;
      if (with_texts && random() % 3 == 0) {
        id = text_ids[random() % std::size(text_ids)];
      } else {
        id = tricky_ids[random() % std::size(tricky_ids)];
      }
      ids.push_back(json::parse_json(id));
      trace += std::string(id) + " ";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(survivors(ids), expected_survivors(ids));
  }
}

TEST(IdsAllDistinct, FalseForARepeatedIdInAnyKindOrAnItemWithoutOne) {
  // Numbers are compared by exact value across kinds. 9.223372036854776e18 is exactly
  // 9223372036854775808, so that pair repeats, while 1.8446744073709552e19 is one more than
  // 18446744073709551615, so that pair is distinct. The number 1 and the text "1" are different
  // ids. An item with no "id", or one that is not an object, makes the answer false even when
  // nothing repeats.
  const struct {
    const char* items;
    bool distinct;
  } cases[] = {
      {R"([])", true},
      {R"([{"id": 1}, {"id": 2}, {"id": "1"}, {"id": 1.5}])", true},
      {R"([{"id": 1}, {"id": 1.0}])", false},
      {R"([{"id": 18446744073709551615}, {"id": 1.8446744073709552e19}])", true},
      {R"([{"id": 9223372036854775808}, {"id": 9.223372036854776e18}])", false},
      {R"([{"id": -0.0}, {"id": 0}])", false},
      {R"([{"id": "a"}, {"id": "a"}])", false},
      {R"([{"id": 1}, {"name": 2}])", false},
      {R"([{"id": 1}, 2])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(ids_all_distinct(json::parse_json(c.items).as_array()), c.distinct);
  }
}

}  // namespace
}  // namespace tarnholm::game_config
