// Names and paths from outside joined onto their folder, under the rules of both systems. This
// program also runs under Wine (scripts/build-windows), where the system's own path reading is
// Windows's.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/file_names.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;
using Kind = NameProblem::Kind;

enum class Outcome { accepted, refused, refused_on_windows };

struct Case {
  std::string_view name;  // a relative path, entries separated by "/"
  Outcome outcome;
};

// Escapes, drives, devices and what Windows reads differently from what was asked.
const Case cases[] = {
    {"100000002"sv, Outcome::accepted},
    {"Tarnholm0926bsec.swf"sv, Outcome::accepted},
    {"ruffle/core.wasm"sv, Outcome::accepted},
    {"caf\xC3\xA9 \xD0\xA1\xD0\xB5\xD0\xBB\xD0\xBE.png"sv, Outcome::accepted},
    {".hidden"sv, Outcome::accepted},
    {"..a/b.."sv, Outcome::refused_on_windows},  // "b.." ends with a dot
    {"..a/b"sv, Outcome::accepted},
    {"console.log"sv, Outcome::accepted},
    {"nullable/auxiliary.json"sv, Outcome::accepted},
    {"com10"sv, Outcome::accepted},
    {"lpt0.txt"sv, Outcome::accepted},
    {"com"sv, Outcome::accepted},
    {"a\x7f"sv, Outcome::accepted},

    {""sv, Outcome::refused},
    {"."sv, Outcome::refused},
    {".."sv, Outcome::refused},
    {"../login.html"sv, Outcome::refused},
    {"a/../../x"sv, Outcome::refused},
    {"a/../b"sv, Outcome::refused},  // dot segments are resolved before, never here
    {"./a"sv, Outcome::refused},
    {"/etc/passwd"sv, Outcome::refused},
    {"//server/share/x"sv, Outcome::refused},
    {"a//b"sv, Outcome::refused},
    {"a/"sv, Outcome::refused},
    {"a\\b"sv, Outcome::refused},
    {"..\\x"sv, Outcome::refused},
    {"\\\\server\\share"sv, Outcome::refused},
    {"a\0b"sv, Outcome::refused},
    {"CON"sv, Outcome::refused},
    {"con.txt"sv, Outcome::refused},
    {"img/Nul.save.json"sv, Outcome::refused},
    {"aux"sv, Outcome::refused},
    {"PRN.tar.gz"sv, Outcome::refused},
    {"COM1"sv, Outcome::refused},
    {"com9.log"sv, Outcome::refused},
    {"LPT1"sv, Outcome::refused},
    {"lpt5.x"sv, Outcome::refused},
    {"COM\xC2\xB9"sv, Outcome::refused},
    {"lpt\xC2\xB3.txt"sv, Outcome::refused},
    {"CON .txt"sv, Outcome::refused},
    {"CONIN$"sv, Outcome::refused},
    {"conout$.x"sv, Outcome::refused},

    {"C:"sv, Outcome::refused_on_windows},
    {"Z:"sv, Outcome::refused_on_windows},
    {"C:/windows/win.ini"sv, Outcome::refused_on_windows},
    {"C:windows"sv, Outcome::refused_on_windows},
    {"x/C:/windows/win.ini"sv, Outcome::refused_on_windows},
    {"save.json:stream"sv, Outcome::refused_on_windows},
    {"a<b"sv, Outcome::refused_on_windows},
    {"a>b"sv, Outcome::refused_on_windows},
    {"a\"b"sv, Outcome::refused_on_windows},
    {"a|b"sv, Outcome::refused_on_windows},
    {"a?b"sv, Outcome::refused_on_windows},
    {"*.json"sv, Outcome::refused_on_windows},
    {"a\x01"sv, Outcome::refused_on_windows},
    {"a\tb"sv, Outcome::refused_on_windows},
    {"a\x1f"sv, Outcome::refused_on_windows},
    {"name."sv, Outcome::refused_on_windows},
    {"name "sv, Outcome::refused_on_windows},
    {"..."sv, Outcome::refused_on_windows},
    {"a./b"sv, Outcome::refused_on_windows},
    {"CON."sv, Outcome::refused},
    {"\xFF"sv, Outcome::refused_on_windows},
    {"\xC0\xAF"sv, Outcome::refused_on_windows},      // "/" in an overlong form
    {"\xED\xA0\x80"sv, Outcome::refused_on_windows},  // a lone surrogate
    {"caf\xC3"sv, Outcome::refused_on_windows},       // cut in the middle of a character
};

bool accepted_under(const Case& c, NameRules rules) {
  return c.outcome == Outcome::accepted ||
         (c.outcome == Outcome::refused_on_windows && rules == NameRules::posix);
}

std::string shown(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  return "\"" + out + "\"";
}

// `path` as UTF-8 with "/" between its entries on every system.
std::string generic_text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

TEST(PathInside, AcceptsNamesThatStayInsideAndRefusesTheRestUnderBothRules) {
  const fs::path folder = platform::path_from_utf8("served/img");
  for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
    const char* system = rules == NameRules::posix ? "posix" : "windows";
    for (const Case& c : cases) {
      const auto joined = path_inside(folder, c.name, Reach::subfolders, rules);
      if (!accepted_under(c, rules)) {
        EXPECT_EQ(joined, std::nullopt) << system << ": " << shown(c.name);
        continue;
      }
      // The posix rules on Windows: Windows's own reading may still see a drive and refuse.
      const bool host_may_refuse =
          rules != platform::native_name_rules() && c.outcome == Outcome::refused_on_windows;
      if (!joined && host_may_refuse) continue;
      ASSERT_TRUE(joined) << system << ": " << shown(c.name);
      // Inside the folder, and exactly the entries that were asked for.
      const fs::path relative = joined->lexically_relative(folder);
      EXPECT_EQ(generic_text(relative), c.name) << system << ": " << shown(c.name);
      EXPECT_EQ(platform::utf8_text(folder / relative), platform::utf8_text(*joined));
    }
  }
}

// The second check: whatever the rules let through, an entry that the system reads as a drive,
// a root or a step up is refused.
TEST(PathInside, TheSystemsOwnReadingRefusesDrivesWhateverTheRules) {
#ifdef _WIN32
  for (std::string_view name : {"C:"sv, "Z:"sv, "C:/windows/win.ini"sv, "x/C:windows"sv}) {
    EXPECT_EQ(path_inside("saves", name, Reach::subfolders, NameRules::posix), std::nullopt)
        << name;
  }
#else
  EXPECT_TRUE(path_inside("saves", "C:", Reach::one_entry, NameRules::posix))
      << "a plain name here";
#endif
}

TEST(PathInside, OneEntryRefusesEverySeparator) {
  for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
    EXPECT_TRUE(path_inside("saves", "100000002.save.json", Reach::one_entry, rules));
    for (std::string_view name : {"a/b"sv, "history/p"sv, "a\\b"sv, "../p"sv, "/p"sv}) {
      EXPECT_EQ(path_inside("saves", name, Reach::one_entry, rules), std::nullopt) << name;
    }
  }
}

TEST(FileNameProblem, NamesTheRuleThatFailed) {
  struct Expected {
    std::string_view name;
    NameRules rules;
    Kind kind;
    unsigned char character;
  };
  const Expected table[] = {
      {""sv, NameRules::posix, Kind::empty_or_dot, 0},
      {".."sv, NameRules::windows, Kind::empty_or_dot, 0},
      {"a/b"sv, NameRules::posix, Kind::forbidden_character, '/'},
      {"a\\b"sv, NameRules::posix, Kind::forbidden_character, '\\'},
      {"a\0b"sv, NameRules::posix, Kind::forbidden_character, 0},
      {"C:"sv, NameRules::windows, Kind::forbidden_character, ':'},
      {"a\x07"sv, NameRules::windows, Kind::forbidden_character, 7},
      {"nul.save.json"sv, NameRules::posix, Kind::device_name, 0},
      {"Com3"sv, NameRules::windows, Kind::device_name, 0},
      {"a "sv, NameRules::windows, Kind::trailing_dot_or_space, 0},
      {"a."sv, NameRules::windows, Kind::trailing_dot_or_space, 0},
      {"\xFE"sv, NameRules::windows, Kind::not_utf8, 0},
  };
  for (const auto& e : table) {
    const auto problem = file_name_problem(e.name, e.rules);
    ASSERT_TRUE(problem) << shown(e.name);
    EXPECT_EQ(problem->kind, e.kind) << shown(e.name);
    if (e.kind == Kind::forbidden_character) {
      EXPECT_EQ(problem->character, e.character) << shown(e.name);
    }
  }
  EXPECT_EQ(file_name_problem("a:b", NameRules::posix), std::nullopt);
  EXPECT_EQ(file_name_problem("a.", NameRules::posix), std::nullopt);
}

// The rules of the system the program was built for are the default, and what they refuse is
// refused by the system's own reading of a real folder too.
TEST(PathInside, TheDefaultRulesAreThisSystemsOwn) {
#ifdef _WIN32
  EXPECT_EQ(platform::native_name_rules(), NameRules::windows);
#else
  EXPECT_EQ(platform::native_name_rules(), NameRules::posix);
#endif
  testing_support::TempFolder temp;
  const fs::path folder = temp.path() / "img";
  fs::create_directories(folder / "sub");
  const auto inside = path_inside(folder, "sub/f\xC3\xA9.png", Reach::subfolders);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->parent_path().parent_path(), folder);
  for (std::string_view name :
       {"C:/windows/win.ini"sv, "C:"sv, "x/C:/windows/win.ini"sv, "NUL"sv, "../img"sv, "/"sv}) {
    if (platform::native_name_rules() == NameRules::posix && name.find(':') != name.npos) continue;
    EXPECT_EQ(path_inside(folder, name, Reach::subfolders), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace tarnholm
