// The store's table under both systems' rules for names: an id names a save file and a history
// folder, so where the file system ignores case (Windows) two ids that differ only in case are
// one village, found under either spelling and replaced in its place; on POSIX they are two.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "village_store/store_tables.hpp"

namespace tarnholm::village_store {
namespace {

std::vector<std::string> ids(const VillageTable& table) {
  std::vector<std::string> out;
  for (const auto& entry : table.entries()) out.push_back(entry.first);
  return out;
}

class VillageTableTest : public ::testing::TestWithParam<NameRules> {
 protected:
  std::uint64_t stamps_ = 0;
  VillageTable table_{stamps_, GetParam()};
  bool windows() const { return GetParam() == NameRules::windows; }
};

TEST_P(VillageTableTest, AnIdInOtherCaseIsTheSameVillageExactlyWhereNamesIgnoreCase) {
  table_.store("first", boost::json::value(0));
  table_.store("f9358e2b-aa", boost::json::value(1));
  table_.store("last", boost::json::value(2));

  EXPECT_EQ(table_.contains("F9358E2B-AA"), windows());
  EXPECT_EQ(table_.read("F9358E2B-AA") != nullptr, windows());
  EXPECT_EQ(table_.change_stamp("F9358E2B-AA") != 0, windows());
  if (windows()) {
    EXPECT_EQ(*table_.read("F9358E2B-AA"), boost::json::value(1));
  }

  // An import of the same village under its capitals: in its place, under the spelling of the
  // record it now holds, never a second entry beside it.
  table_.store("F9358E2B-AA", boost::json::value(3));
  if (windows()) {
    EXPECT_EQ(ids(table_), (std::vector<std::string>{"first", "F9358E2B-AA", "last"}));
    EXPECT_EQ(*table_.read("f9358e2b-aa"), boost::json::value(3));
  } else {
    EXPECT_EQ(ids(table_),
              (std::vector<std::string>{"first", "f9358e2b-aa", "last", "F9358E2B-AA"}));
    EXPECT_EQ(*table_.read("f9358e2b-aa"), boost::json::value(1));
  }
  EXPECT_EQ(*table_.find("F9358E2B-AA"), boost::json::value(3));

  // The last entry taken back under the other spelling, as a failed first write does.
  EXPECT_EQ(table_.drop_last("LAST"), windows());
  EXPECT_EQ(table_.contains("last"), !windows());
}

std::string system_name(const ::testing::TestParamInfo<NameRules>& param) {
  return param.param == NameRules::posix ? "posix" : "windows";
}

INSTANTIATE_TEST_SUITE_P(BothSystems, VillageTableTest,
                         ::testing::Values(NameRules::posix, NameRules::windows), system_name);

}  // namespace
}  // namespace tarnholm::village_store
