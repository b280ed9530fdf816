// How two names compare on each system (the one rule for ids, save names, history folders and mod
// names), under both systems' rules. This program also runs under Wine (scripts/build-windows),
// where the native rules are Windows's and the letters are the system's own upper case.
#include <gtest/gtest.h>

#include <string_view>

#include "common/file_names.hpp"

namespace tarnholm {
namespace {

using namespace std::string_view_literals;

struct Pair {
  std::string_view a;
  std::string_view b;
  bool same_on_windows;  // on POSIX only byte-equal names are the same
};

const Pair pairs[] = {
    {"93bd1803-5f2a-4c1e-9b7d-0a6f1e2c3d4e"sv, "93BD1803-5F2A-4C1E-9B7D-0A6F1E2C3D4E"sv, true},
    {"100000030"sv, "100000030"sv, true},
    {"H\xC3\xA4user"sv, "h\xC3\xA4user"sv, true},  // Häuser, häuser
    {"H\xC3\xA4user"sv, "H\xC3\x84USER"sv, true},  // HÄUSER
    {"\xD0\xA1\xD0\xB5\xD0\xBB\xD0\xBE"sv, "\xD0\xA1\xD0\x95\xD0\x9B\xD0\x9E"sv, true},  // Село
    {"\xCE\xB1\xCE\xB2"sv, "\xCE\x91\xCE\x92"sv, true},  // αβ, ΑΒ
    {"\xC3\xBF"sv, "\xC5\xB8"sv, true},                  // ÿ, Ÿ
    {"\xEF\xBD\x81"sv, "\xEF\xBC\xA1"sv, true},          // fullwidth a, A
    {"stra\xC3\x9F\x65"sv, "STRASSE"sv, false},          // ß has no one-letter capital
    {"\xE2\x84\xAA"sv, "k"sv, false},                    // the Kelvin sign is not the letter K
    {"a"sv, "b"sv, false},
    {"abc"sv, "abc "sv, false},
    {"a\xFF"sv, "A\xFF"sv, false},  // not UTF-8: compared as bytes
    {"\xFF"sv, "\xFF"sv, true},
    {""sv, ""sv, true},
};

TEST(NameCase, TwoNamesAreOneFileExactlyWhenTheSystemComparesThemEqual) {
  for (const auto& p : pairs) {
    const bool equal_bytes = p.a == p.b;
    EXPECT_EQ(same_name(p.a, p.b, NameRules::posix), equal_bytes) << p.a << " / " << p.b;
    EXPECT_EQ(same_name(p.a, p.b, NameRules::windows), p.same_on_windows) << p.a << " / " << p.b;
    EXPECT_EQ(same_name(p.b, p.a, NameRules::windows), p.same_on_windows) << p.b << " / " << p.a;
    // The key is what a table of names is keyed by: equal keys exactly for the same name.
    EXPECT_EQ(name_key(p.a, NameRules::windows) == name_key(p.b, NameRules::windows),
              p.same_on_windows)
        << p.a << " / " << p.b;
    EXPECT_EQ(name_key(p.a, NameRules::posix), p.a);
  }
}

TEST(NameCase, ASuffixEndsANameAsTheSystemComparesNames) {
  const struct {
    std::string_view name;
    bool on_posix;
    bool on_windows;
  } table[] = {
      {"x.save.json"sv, true, true},
      {"X.SAVE.JSON"sv, false, true},
      {"93BD1803.Save.Json"sv, false, true},
      {".save.json"sv, true, true},
      {"x.save.jso"sv, false, false},
      {"x.save.json.tmp"sv, false, false},
      {"save.json"sv, false, false},
      {"\xC3.SAVE.JSON"sv, false, false},  // the rest of the name is not UTF-8
  };
  for (const auto& c : table) {
    EXPECT_EQ(name_ends_with(c.name, ".save.json", NameRules::posix), c.on_posix) << c.name;
    EXPECT_EQ(name_ends_with(c.name, ".save.json", NameRules::windows), c.on_windows) << c.name;
  }
}

// The rules this program runs under are its system's: case counts on POSIX only.
TEST(NameCase, TheNativeRuleIsTheSystems) {
#ifdef _WIN32
  EXPECT_TRUE(same_name("F9358E2B-x.save.json", "f9358e2b-X.SAVE.JSON"));
  EXPECT_TRUE(same_name("H\xC3\xA4user", "H\xC3\x84USER"));
#else
  EXPECT_FALSE(same_name("F9358E2B-x.save.json", "f9358e2b-X.SAVE.JSON"));
#endif
}

}  // namespace
}  // namespace tarnholm
