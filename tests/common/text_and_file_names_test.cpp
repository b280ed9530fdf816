#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/file_names.hpp"
#include "common/text.hpp"

namespace tarnholm {
namespace {

using namespace std::string_view_literals;

TEST(PlainFileNames, OnlyNamesThatStayOneEntryOfTheirFolder) {
  for (std::string_view name : {"100000002"sv, "Tarnholm0926bsec.swf"sv, "..."sv, ".hidden"sv,
                                "a b"sv, "caf\xC3\xA9"sv}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/etc"sv, "a\\b"sv, "..\\x"sv,
                                "a\0b"sv}) {
    EXPECT_FALSE(is_plain_file_name(name)) << std::string(name);
  }
}

TEST(Text, LowerFoldsAsciiOnlyAndTrimTakesBlanksFromBothEnds) {
  EXPECT_EQ(lower("Content-TYPE: \xC3\x89t\xC3\xA9"), "content-type: \xC3\x89t\xC3\xA9");
  const struct {
    std::string_view in, out;
  } cases[] = {
      {" \t a b \r\n", "a b"}, {"\v\fmod\f", "mod"}, {"   ", ""}, {"", ""}, {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "[" << c.in << "]";
}

}  // namespace
}  // namespace tarnholm
