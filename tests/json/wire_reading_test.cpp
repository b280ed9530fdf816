#include "json/wire_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/json_text.hpp"
#include "json/writers.hpp"

namespace tarnholm::json {
namespace {

using boost::json::value;

constexpr std::string_view entry_members[] = {"id", "name", "é", "x"};
constexpr std::string_view whole_members[] = {"levels", "globals", "ok"};
constexpr KeptArray kept_arrays[] = {{"items", entry_members}};
constexpr KeptParts parts{whole_members, kept_arrays};

// What the full path makes of `text`: nullopt when parse_json refuses it.
std::optional<value> full_reading(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// The reader either gives up or agrees with the full path exactly: the answer byte for byte, the
// kept parts value for value and kind for kind. Returns whether it read the text itself.
bool agrees_with_full_path(std::string_view text, const std::string& title) {
  const std::optional<WireReading> fast = read_wire(text, parts);
  const std::optional<value> full = full_reading(text);
  if (!full) {
    EXPECT_FALSE(fast.has_value()) << title << ": read a text that parse_json refuses";
    return false;
  }
  if (!fast) return false;
  EXPECT_EQ(std::string(*fast->wire), dump_wire(*full)) << title;
  const value kept = kept_parts_of(*full, parts);
  EXPECT_EQ(fast->kept, kept) << title;
  EXPECT_EQ(boost::json::serialize(fast->kept), boost::json::serialize(kept)) << title;
  return true;
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReadWire, ReadsAwkwardDocumentsExactlyAsTheFullPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty object", "{}"},
      {"empty containers", R"({"a": {}, "b": [], "c": [{}, []], "items": [], "levels": {}})"},
      {"scalar root", " 12 "},
      {"array root", R"([1, "two", {"b": 1, "a": 2}, null, true, false])"},
      {"text root", R"("caf\u00e9")"},
      {"blanks everywhere", " \t\r\n{ \"b\" :\n[ 1 ,2 ] , \"a\"\t: { } }\r\n "},
      {"escapes", R"({"s": "q\" b\\ s\/ \b\f\n\r\t \u0000 \u001f \u007f \u00e9 \uFFFF"})"},
      {"non-ASCII raw", "{\"s\": \"T\xC3\xA5rn \xE2\x82\xAC \xF0\x9F\x90\x89 \x7F\"}"},
      {"surrogate pairs", R"({"s": "\ud83d\udc09 \uD800\uDC00 \udbff\udfff"})"},
      {"minus zero", R"([-0, -0.0, 0.0, 0e0, -0E-0])"},
      {"exponents", R"([1E2, 1e+2, 1e-7, 1.5e300, 2E-300, 1e15, 1e16, 1e-4, 1e-5, 5e0])"},
      {"17-digit fractions", R"([0.30000000000000004, 1.7976931348623157e308,
          -9.2233720368547748e18, 1.3927926388013963e-143, 2.2250738585072014e-308])"},
      {"integers at the edges", R"([9223372036854775807, -9223372036854775808,
          9223372036854775808, 18446744073709551615, 18446744073709551616,
          -9223372036854775809, 123456789012345678901234567890])"},
      {"keys that sort differently bytewise",
       "{\"b\": 1, \"B\": 2, \"\xC3\xA9\": 3, \"e\": 4, \"\": 5, \"a\\u0000\": 6, \"a\": 7, "
       "\"\\u00e9x\": 8, \"\xF0\x9F\x90\x89\": 9, \"\xEF\xBF\xBF\": 10, \"~\": 11, \"a b\": 12}"},
      {"escaped keys", R"({"\u0062": {"z\"": 1, "\t": 2}, "a\\": 3})"},
      {"kept parts", R"({"zeta": [1, {"b": 2}], "items": [{"x": [1, {"y": 2}], "id": 1,
          "cost": 2, "name": "n", "\u00e9": "kept"}, 5, [1], {"id": "two", "other": {}}],
          "levels": [{"exp_required": 0}], "globals": {"A": {"b": 1.5}},
          "missions": [{"id": 1}], "ok": true})"},
      {"kept array that is no array", R"({"items": {"id": 1, "other": 2}, "globals": 7})"},
      {"deep nesting", nested(32, "[", "1", "]")},
      {"deep objects", nested(31, "{\"k\": ", "{}", "}")},
      {"nested unsorted objects",
       R"({"z": {"y": {"b": [{"d": 1, "c": 2}], "a": 1}, "x": 0}, "a": 1})"},
  };
  for (const auto& [title, text] : cases) {
    EXPECT_TRUE(agrees_with_full_path(text, title)) << title << ": gave up";
  }
}

TEST(ReadWire, LeavesWhatNeedsCareToTheFullPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"repeated key", R"({"a": 1, "b": 2, "a": 3})"},
      {"repeated key in order", R"({"a": 1, "a": 3})"},
      {"repeated nested key", R"({"x": [{"k": 1, "j": 0, "k": 2}]})"},
      {"repeated key in a kept element", R"({"items": [{"id": 1, "id": 2}]})"},
      {"repeated escaped key", R"({"a": 1, "\u0061": 2})"},
      {"beyond the fraction range", "[1e400]"},
      {"long exponent", "[1e0001]"},
      {"long number", "[1.00000000000000000000000000000000000000001]"},
      {"underflow", "[1e-400]"},
  };
  for (const auto& [title, text] : cases) {
    EXPECT_FALSE(agrees_with_full_path(text, title)) << title << ": read by the fast reader";
  }
}

TEST(ReadWire, RefusesEveryInvalidText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"only blanks", " \n "},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 byte", "{\"a\": \"\xFF\"}"},
      {"cut UTF-8", "[\"\xC3\"]"},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"overlong three bytes", "\"\xE0\x80\x80\""},
      {"UTF-8-encoded surrogate", "\"\xED\xA0\x80\""},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\""},
      {"stray continuation", "\"\x80\""},
      {"invalid UTF-8 in a key", "{\"\xC3\x28\": 1}"},
      {"trailing comma", "[1, 2,]"},
      {"trailing comma in object", "{\"a\": 1,}"},
      {"comment", "// note\n{}"},
      {"single quotes", "{'a': 1}"},
      {"NaN", "[NaN]"},
      {"two documents", "[1] [2]"},
      {"missing colon", "{\"a\" 1}"},
      {"number key", "{1: 2}"},
      {"raw tab in text", "\"tab\there\""},
      {"leading zero", "[01]"},
      {"mismatched bracket", "{\"a\": [1, 2}"},
      {"unclosed", "{\"items\": ["},
      {"unclosed text", "[\"abc"},
      {"bad escape", R"(["\x"])"},
      {"short unicode escape", R"(["\u12"])"},
      {"bad hex", R"(["\u12g4"])"},
      {"minus alone", "[-]"},
      {"dot without digits", "[1.]"},
      {"leading dot", "[.5]"},
      {"exponent without digits", "[1e]"},
      {"plus sign", "[+1]"},
      {"hex number", "[0x10]"},
      {"cut literal", "[tru]"},
      {"literal with a tail", "[nulls]"},
      {"upper-case literal", "[True]"},
      {"missing comma", "[1 2]"},
      {"comma first", "[,1]"},
      {"empty member", "{,}"},
      {"closing too much", "{}}"},
      {"too deep", nested(33, "[", "", "]")},
      {"too deep objects", nested(33, "{\"k\": ", "1", "}")},
      {"blank inside a number", "[1 .5]"},
      {"lone high surrogate", R"(["\ud800"])"},
      {"lone low surrogate", R"(["\udc00"])"},
      {"high surrogate and a letter", R"(["\ud800\u0041"])"},
  };
  for (const auto& [title, text] : cases) {
    EXPECT_FALSE(full_reading(text).has_value()) << title << ": the full path reads it";
    EXPECT_FALSE(read_wire(text, parts).has_value()) << title;
  }
}

// Random documents of awkward pieces, then the same with one byte changed: whatever the reader
// accepts must read as the full path reads it.
TEST(ReadWire, AgreesOnRandomDocumentsAndTheirCorruptions) {
  const std::array<std::string, 14> scalars = {"0",
                                               "-0",
                                               "-0.0",
                                               "1E2",
                                               "123456789012345678901",
                                               "0.1",
                                               "2.5e-8",
                                               "true",
                                               "null",
                                               "false",
                                               "\"plain\"",
                                               "\"\\u00e9\\n\\ud83d\\ude00\"",
                                               "\"\xC3\xA5\xE2\x82\xAC\"",
                                               "18446744073709551615"};
  const std::array<std::string, 9> keys = {"id",       "name", "b",     "B",    "\xC3\xA9",
                                           "\\u00e9x", "",     "a\\\"", "items"};
  std::mt19937 random(20261215);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::function<std::string(int)> document = [&](int depth) -> std::string {
    const std::size_t kind = depth > 4 ? 0 : pick(3);
    if (kind == 0) return scalars[pick(scalars.size())];
    std::string text = kind == 1 ? "[" : "{";
    const std::size_t count = pick(5);
    std::vector<std::string> used;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string key = keys[pick(keys.size())];
      if (kind == 2 && std::find(used.begin(), used.end(), key) != used.end()) continue;
      if (!used.empty()) text += pick(2) ? "," : " , ";
      used.push_back(key);
      if (kind == 2) text += "\"" + key + "\":";
      text += document(depth + 1);
    }
    return text + (kind == 1 ? "]" : "}");
  };
  int read_fast = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text =
        "{\"items\": [" + document(1) + "," + document(1) + "], \"z\": " + document(1) + "}";
    read_fast += agrees_with_full_path(text, text) ? 1 : 0;
    for (int change = 0; change < 5; ++change) {
      std::string changed = text;
      // One of the 13 characters or the literal's closing NUL byte: 14 in all.
      changed[pick(changed.size())] = "{}[]\",:\\ 0-e\xC3"[pick(14)];
      agrees_with_full_path(changed, changed);
    }
  }
  // The documents hold no repeated keys, so the reader reads every one itself.
  EXPECT_EQ(read_fast, 400);
}

TEST(ReadWire, ReadsTheShippedConfigurationAsTheFullPath) {
  const std::string text = read_text_file(std::string(TARNHOLM_SOURCE_DIR) +
                                          "/resources/config/game_config_20120826.json");
  EXPECT_TRUE(agrees_with_full_path(text, "shipped configuration"));
}

}  // namespace
}  // namespace tarnholm::json
