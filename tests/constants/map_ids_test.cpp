#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constants/constants.hpp"
#include "table_views.hpp"

namespace tarnholm {
namespace {

using testing::group_entries;

bool is_map_id(std::string_view text) {
  return text.size() == 9 && text.starts_with("100000") &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

TEST(MapIds, TutorialNeighboursAreTheTextsOfTheirIds) {
  EXPECT_EQ(Constant::NEIGHBOUR_ARTHUR_GUINEVERE_1, "100000030");
  EXPECT_EQ(Constant::NEIGHBOUR_ARTHUR_GUINEVERE_2, "100000031");
  EXPECT_EQ(Constant::NEIGHBOUR_ARTHUR_GUINEVERE_3, "100000032");
}

TEST(MapIds, SingleMapIdsAreNineDigitsBeginning100000) {
  for (const char* prefix : {"QUEST_", "NEIGHBOUR_", "TOURNAMENT_", "FAKE_"})
    for (const auto& entry : group_entries(prefix)) {
      if (entry.name == "FAKE_NEIGHBOURS_USER1_MAP") continue;
      EXPECT_TRUE(is_map_id(entry.text)) << entry.name << " = " << entry.text;
    }
}

TEST(MapIds, FakeNeighbourListIsTheExactTextWithItsShortIdAndRepeat) {
  EXPECT_EQ(Constant::FAKE_NEIGHBOURS_USER1_MAP,
            "100000051,10000052,100000053,100000054,100000055,100000056,100000057,100000058,"
            "100000059,100000060,100000061,100000061,100000062,100000063,100000064,100000065,"
            "100000066,100000067,100000068,100000069,100000070,100000071,100000072,100000073,"
            "100000074,100000075,100000076,100000077,100000078,100000079,100000080");
  auto ids = split_commas(Constant::FAKE_NEIGHBOURS_USER1_MAP);
  ASSERT_EQ(ids.size(), 31u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i == 1) continue;
    EXPECT_TRUE(is_map_id(ids[i])) << i << ": " << ids[i];
  }
  EXPECT_EQ(ids[1], "10000052");
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), 30u);
}

TEST(MapIds, OnlyTheLastHardcoreAndFirstInfernoQuestsShareMaps) {
  const std::map<std::string_view, std::set<std::string_view>> expected = {
      {"100000046", {"QUEST_HARDCORE_6", "QUEST_INFERNO_1"}},
      {"100000047", {"QUEST_HARDCORE_7", "QUEST_INFERNO_2"}},
  };
  EXPECT_EQ(testing::shared_texts("QUEST_"), expected);
  EXPECT_EQ(testing::distinct_texts("QUEST_"), 42u);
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
