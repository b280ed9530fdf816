#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/file_names.hpp"
#include "common/text.hpp"

namespace tarnholm {
namespace {

using namespace std::string_view_literals;

TEST(PlainFileNames, OnlyNamesThatStayOneEntryOfTheirFolder) {
  for (std::string_view name :
       {"100000002"sv, "Tarnholm0926bsec.swf"sv, "..."sv, ".hidden"sv, "a b"sv, "caf\xC3\xA9"sv}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  for (std::string_view name :
       {""sv, "."sv, ".."sv, "a/b"sv, "/etc"sv, "a\\b"sv, "..\\x"sv, "a\0b"sv}) {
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

// Texts from files and requests end up in cookies and pages: a cut never splits a character.
TEST(Text, ShortenedCutsOnACharacterBoundary) {
  const struct {
    std::string_view in;
    std::size_t limit;
    std::string_view out;
  } cases[] = {
      {"0.04a", 5, "0.04a"},
      {"abcdef", 3, "abc..."},
      {"ab\xC3\xA9", 3, "ab..."},    // the limit falls inside the two bytes of U+00E9
      {"a\xE2\x82\xAC", 3, "a..."},  // inside the three bytes of U+20AC
      {"a\xE2\x82\xAC"
       "b",
       4, "a\xE2\x82\xAC..."},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortened(std::string(c.in), c.limit), c.out) << c.in << " / " << c.limit;
  }
}

// A console value is cut only past its bound, on a character boundary, and says how many bytes
// it left out; anything up to the bound (every value of normal play) is printed as it came.
TEST(Text, ConsoleValueCutsOnlyPastItsBoundAndCountsWhatItLeftOut) {
  const struct {
    std::string in;
    std::size_t limit;
    std::string out;
  } cases[] = {
      {"Oakfield", 8, "Oakfield"},
      {"Oakfields", 8, "Oakfield\u2026(1 bytes)"},
      {"ab\xC3\xA9z", 3, "ab\u2026(3 bytes)"},  // the bound falls inside U+00E9
      {"", 0, ""},
      {std::string(1234567, 'x'), 0, "\u2026(1,234,567 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_value(c.in, c.limit), c.out) << c.limit;
  }
  const std::string huge(10 * 1024 * 1024 + console_value_max, 'n');
  EXPECT_EQ(console_value(huge), std::string(console_value_max, 'n') + "\u2026(10,485,760 bytes)");
  EXPECT_EQ(console_value(std::string(console_value_max, 'n')),
            std::string(console_value_max, 'n'));
  EXPECT_EQ(with_thousands(0), "0");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(1000), "1,000");
  EXPECT_EQ(with_thousands(67108864), "67,108,864");
}

}  // namespace
}  // namespace tarnholm
