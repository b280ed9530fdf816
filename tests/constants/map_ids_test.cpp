/*
 * Checks that no quest map id turns up in the neighbour, tournament or fake groups, whose texts
 * are split at commas first.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;

// Returns at least one part: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
// The parts are views, so the characters behind text must outlive them.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto comma = text.find(',', start);
    // Without a further comma the length is npos - start, which substr clamps to the rest of the
    // text.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// A quest map that another group also names would be served as two different things.
TEST(MapIds, QuestMapsAreNoNeighbourTournamentOrFakeMap) {
  std::set<std::string_view> others;
  for (const char* prefix : {"NEIGHBOUR_", "TOURNAMENT_", "FAKE_"})
    for (const auto& entry : group_entries(prefix))
      for (auto id : split_commas(entry.text)) others.insert(id);
  for (const auto& entry : group_entries("QUEST_"))
    EXPECT_FALSE(others.count(entry.text)) << entry.name << " = " << entry.text;
}

}  // namespace
}  // namespace tarnholm
