/*
 * Checks read_wire, which turns a text into its wire spelling and kept parts in one go, against
 * the slower route of parse_json followed by dump_wire and kept_parts_of. The reader may give up
 * on a text, but whatever it does read must match that route. Most tests feed
 * agrees_with_full_path, which makes the comparison and reports whether the reader managed alone;
 * each test then decides whether giving up is acceptable. The inputs run from hand-picked
 * documents through seeded random ones to texts with awkward bytes at every offset, and the last
 * test covers the progress hook and the recorded spans.
 */
#include "json/wire_reading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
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
  // Only a runtime_error counts as a refusal; an exception of another type escapes and fails the
  // running test.
  try {
    return parse_json(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// The reader either gives up or agrees with the full path exactly: the answer byte for byte, the
// kept parts value for value and kind for kind. Returns whether it read the text itself.
bool agrees_with_full_path(std::string_view text, const std::string& title) {
  // The result says only that the reader did not give up. A mismatch is recorded by the EXPECT
  // lines and fails the test by itself, so a caller may ignore the result and still have the
  // comparison.
  const std::optional<WireReading> fast = read_wire(text, parts);
  const std::optional<value> full = full_reading(text);
  if (!full) {
    // Accepting a text that the full path refuses is the one outcome that is wrong whatever the
    // caller expects.
    EXPECT_FALSE(fast.has_value()) << title << ": read a text that parse_json refuses";
    return false;
  }
  // Giving up is no failure here; callers that demand a reading wrap the call in EXPECT_TRUE.
  if (!fast) return false;
  EXPECT_EQ(std::string(*fast->wire), dump_wire(*full)) << title;
  const value kept = kept_parts_of(*full, parts);
  EXPECT_EQ(fast->kept, kept) << title;
  // Equality of boost::json values ignores the order of object members and takes -0.0 for 0.0. The
  // serialized texts differ in both cases, so they catch what the line above lets through.
  EXPECT_EQ(boost::json::serialize(fast->kept), boost::json::serialize(kept)) << title;
  return true;
}

// For example, nested(2, "[", "1", "]") gives [[1]].
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReadWire, ReadsAwkwardDocumentsExactlyAsTheFullPath) {
  // Valid documents that the reader must handle without giving up. They include the deepest
  // nesting it has to read, 32 levels: 32 arrays around a number, or 31 objects around an empty
  // one. The integers step over the limits of int64 and uint64, and the keys mix raw, escaped,
  // empty and multi-byte names whose order is easy to get wrong.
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
    // Agreement alone is not enough: a reader that gave up on everything would never disagree, so
    // this also demands that it reads the text.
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
    // False means that the reader returned nothing, whether or not parse_json accepts the text.
    EXPECT_FALSE(agrees_with_full_path(text, title)) << title << ": read by the fast reader";
  }
}

TEST(ReadWire, RefusesEveryInvalidText) {
  // Each text breaks one rule: the encoding, the grammar, the pairing of surrogates or the depth,
  // where 33 levels are one more than the 32 read above.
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
    // Checks the table itself first: a text that parse_json accepted would not belong in this
    // list.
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
  // No two of these spell the same key once unescaped, so comparing the spellings is enough to
  // keep repeated keys out of the generated objects. One key ends in an escaped quote, and "items"
  // may turn up below the root, where it must not be mistaken for the kept array.
  const std::array<std::string, 9> keys = {"id",       "name", "b",     "B",    "\xC3\xA9",
                                           "\\u00e9x", "",     "a\\\"", "items"};
  // A fixed seed makes a failing run repeatable.
  std::mt19937 random(20261215);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Kind 0 is a scalar, 1 an array and 2 an object. Past depth 4 only scalars are drawn, which
  // ends the recursion and keeps the nesting far below the reader's limit.
  std::function<std::string(int)> document = [&](int depth) -> std::string {
    const std::size_t kind = depth > 4 ? 0 : pick(3);
    if (kind == 0) return scalars[pick(scalars.size())];
    std::string text = kind == 1 ? "[" : "{";
    const std::size_t count = pick(5);
    std::vector<std::string> used;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string key = keys[pick(keys.size())];
      // A key already used is skipped before the comma is written, so no stray comma is left and
      // the object just gets fewer members. Arrays draw keys too, but use them only to know
      // whether an element came before.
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
      // Each change starts again from the intact text, so a corrupted document differs from it in
      // one byte at most.
      std::string changed = text;
      // One of the 13 characters or the literal's closing NUL byte: 14 in all.
      changed[pick(changed.size())] = "{}[]\",:\\ 0-e\xC3"[pick(14)];
      // The result is ignored because the changed text may still be valid, may be broken or may
      // now repeat a key; the comparison inside holds for all three.
      agrees_with_full_path(changed, changed);
    }
  }
  // The documents hold no repeated keys, so the reader reads every one itself.
  EXPECT_EQ(read_fast, 400);
}

TEST(ReadWire, ReadsTheShippedConfigurationAsTheFullPath) {
  // The path starts at the source directory, so the test does not depend on where it is run from.
  const std::string text = read_text_file(std::string(TARNHOLM_SOURCE_DIR) +
                                          "/resources/config/game_config_20120826.json");
  EXPECT_TRUE(agrees_with_full_path(text, "shipped configuration"));
}

// Numbers in a kept member and in the answer, so that both the wire spelling and the value read
// are compared.
std::string numbers_document(const std::vector<std::string>& spellings) {
  // With the spelling 0.50 this gives {"items": [{"x": 0.50, "y": 0.50}]}. The member x is kept,
  // so its value is compared as well as its wire spelling; y is not kept and is seen in the wire
  // text only.
  std::string text = "{\"items\": [";
  for (std::size_t k = 0; k < spellings.size(); ++k) {
    if (k != 0) text += ", ";
    text += "{\"x\": " + spellings[k] + ", \"y\": " + spellings[k] + "}";
  }
  return text + "]}";
}

TEST(ReadWire, SpellsEveryShapeOfFractionAsTheFullPath) {
  // The values crowd around the points where a spelling has to change. Python's repr keeps 0.0001
  // but writes 0.00001 as 1e-05, and writes 1e15 as 1000000000000000.0 but 1e16 as 1e+16. Up to 15
  // significant digits survive a trip through a double; with 16 or 17 the shortest spelling may
  // differ from the one given, as 9.9999999999999999 reads as 10.0.
  const std::vector<std::string> spellings = {
      // Spelled as the wire spells them, or nearly.
      "0.0", "-0.0", "0.5", "-0.5", "1.0", "10.0", "100.0", "12300.0", "1.5", "0.1", "0.01",
      "0.001", "0.0001", "0.00010", "0.00001", "0.00012", "0.000123456789012345",
      "0.001234567890123", "0.0012345678901234", "123456789012345.0", "12345678901234.5",
      "1234567890123456.0", "999999999999999.0", "9999999999999998.0", "99999999999999.9",
      "1.23456789012345", "1.234567890123456", "1.2345678901234567", "0.30000000000000004", "0.3",
      "0.30", "1.50", "1.500000000000000000", "0.0000", "5.0000", "-0.000", "-0.0001", "-0.00001",
      "2.2250738585072014", "4.9406564584124654",
      // Leading zeros after the point and digits to 15 and past it.
      "0.000999999999999999", "0.100000000000001", "0.1000000000000001", "1.000000000000001",
      "1.0000000000000001", "9.999999999999999", "9.9999999999999999", "0.999999999999999",
      "0.9999999999999999", "0.99999999999999999", "123.456", "-987654321.125",
      // Exponents of every kind.
      "1e16", "1e15", "1E+15", "1.0e16", "9.999999999999999e15", "1e-4", "1e-5", "1.5e-4", "0.1e-3",
      "10e-6", "1e0", "1e-0", "0e5", "-0e-5", "5e-324", "4.9e-324", "2.2250738585072011e-308",
      "2.2250738585072014e-308", "1.7976931348623157e308", "123.456e3", "123.456e-3", "1.5e22",
      "1e23", "8.41e21", "9007199254740993.0", "9007199254740993e0", "0.1e1", "100e-2",
      // Whole numbers at the edges of the reader's kinds.
      "0", "-0", "1", "-1", "999999999999999999", "-999999999999999999", "1000000000000000000",
      "-1000000000000000000", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "18446744073709551615", "18446744073709551616",
      "99999999999999999999"};
  for (const std::string& spelling : spellings) {
    // One document for each spelling, so a failure names the number at fault.
    EXPECT_TRUE(agrees_with_full_path(numbers_document({spelling}), spelling)) << spelling;
  }
}

// Random spellings of fractions (digits of every length, zeros where they matter most, with and
// without exponents) and random doubles written every common way, all within what the reader
// reads itself (normal doubles, 40 characters at most): each document must be read, and agree.
TEST(ReadWire, AgreesOnRandomFractions) {
  // The 64-bit generator matters: one draw fills all the bits of a double below.
  std::mt19937_64 random(20261216);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto digit_run = [&](std::size_t length, bool nonzero_first) {
    std::string run;
    // Zeros and nines are where spellings change: they come up often.
    for (std::size_t k = 0; k < length; ++k) run += "00099123456789"[below(14)];
    // JSON forbids a leading zero in a whole part, so the first digit is drawn again from 1 to 9.
    if (nonzero_first && run[0] == '0') run[0] = "123456789"[below(9)];
    return run;
  };
  const auto written = [&]() -> std::string {
    double number = 0;
    if (below(2) == 0) {
      // Random bits reach every magnitude a double has. Zeros, subnormals, infinities and NaN are
      // drawn again, since JSON cannot spell the last two and the reader may leave subnormals to
      // the full path.
      do {
        const std::uint64_t bits = random();
        std::memcpy(&number, &bits, sizeof number);
      } while (!std::isnormal(number));
    } else {
      // Shifting by 11 leaves 53 random bits, which ldexp scales into [0, 1). The power of ten
      // runs from -18 to 17, so these numbers stay below 1e17, where plain decimal notation is
      // common.
      number = std::ldexp(static_cast<double>(random() >> 11), -53) *
               std::pow(10.0, static_cast<double>(below(36)) - 18);
    }
    if (below(4) == 0) return float_repr(number);
    const bool small = std::fabs(number) < 1e18;
    const char* formats[] = {"%.15g", "%.16g", "%.17g", "%.1f", "%.6f", "%.3e"};
    char text[64];
    // The last three formats are used only below 1e18: %.1f of a number near 1e300 would need
    // about 300 digits and be cut off by the buffer.
    std::snprintf(text, sizeof text, formats[below(small ? 6 : 3)], number);
    std::string spelled = text;
    // The %g formats print 3.0 as "3"; the added ".0" keeps it a fraction instead of an integer.
    if (spelled.find_first_of(".e") == std::string::npos) spelled += ".0";
    return spelled;
  };
  const auto spelling = [&]() -> std::string {
    if (below(3) == 0) return written();
    std::string text = below(4) == 0 ? "-" : "";
    text += below(3) == 0 ? "0" : digit_run(1 + below(17), true);
    // One time in six there is no point, and without an exponent either the spelling is a whole
    // number.
    if (below(6) != 0) text += "." + digit_run(1 + below(18), false);
    if (below(5) == 0) {
      text += "eE"[below(2)];
      if (below(2) == 0) text += "+-"[below(2)];
      // Exponents stop at 249 so that the value stays a normal double. The smallest nonzero one is
      // 1e-18 times 1e-249, that is 1e-267, and the largest is below 1e17 times 1e249.
      text += std::to_string(below(250));
    }
    return text;
  };
  int read_fast = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> spellings;
    while (spellings.size() < 5000) {
      std::string next = spelling();
      // The pieces can add up to 42 characters: a sign, 17 digits, a point, 18 digits, and e-249
      // with its five. Such a spelling is dropped and another is drawn.
      if (next.size() <= 40) spellings.push_back(std::move(next));
    }
    read_fast +=
        agrees_with_full_path(numbers_document(spellings), "round " + std::to_string(round)) ? 1
                                                                                             : 0;
  }
  // A single spelling the reader gives up on loses the whole document of 5000, so 20 means that it
  // read every one.
  EXPECT_EQ(read_fast, 20);
}

// Texts with one awkward piece at every offset of the first three 8-byte blocks, as a value, as
// a kept value and as a key: the reader must agree or give up wherever the piece stands.
TEST(ReadWire, ReadsAwkwardBytesAtEveryOffsetOfATextAsTheFullPath) {
  // The flag speaks of the piece standing among letters. A lone backslash, for instance, is
  // invalid because it forms an escape with whatever follows it, be it a letter or the closing
  // quote.
  const std::vector<std::pair<std::string, bool>> pieces = {
      // The piece, and whether the text stays valid JSON with it.
      {"\"", false},
      {"\\\\", true},
      {"\\\"", true},
      {"\\n", true},
      {"\\u0001", true},
      {"\\u00e9", true},
      {"\\ud83d\\ude00", true},
      {"\\/", true},
      {"\x01", false},
      {"\x1f", false},
      {"\t", false},
      {"\x7f", true},
      {" ", true},
      {"~", true},
      {"\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x90\x89", true},
      {"\x80", false},
      {"\xc3", false},
      {"\xff", false},
      {"\\", false},
      {"\\x", false}};
  for (const auto& [piece, valid] : pieces) {
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        text.insert(at, piece);
        // The leading k keeps the changing key different from "items" at every length, so the
        // document never repeats a key.
        const std::string document =
            "{\"items\": [{\"name\": \"" + text + "\"}], \"k" + text + "\": \"" + text + "\"}";
        const std::string title = "piece at " + std::to_string(at) + " of " + document;
        if (valid && piece != "\"") {
          EXPECT_TRUE(agrees_with_full_path(document, title)) << title << ": gave up";
        } else {
          // For an invalid piece no outcome is demanded beyond agreement, which already fails the
          // test if the reader accepts what parse_json refuses.
          agrees_with_full_path(document, title);
        }
      }
    }
  }
}

// A text cut anywhere, its last byte a quote, a backslash or the start of a sequence, read from
// memory that ends exactly where the text does.
TEST(ReadWire, NeverReadsPastTheEndOfACutText) {
  const std::string whole =
      "{\"items\": [{\"name\": \"abcdefghijklmnop\\\\qrstu\\\"vwxyz\\u00e9\xc3\xa9 end of it\"}], "
      "\"z\": \"0123456789abcdef\", \"w\": 1.25, \"v\": [true, null]}";
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    for (const char last : {'"', '\\', '\xc3', 'a'}) {
      std::string cut = whole.substr(0, length);
      // The letter a stands for leaving the cut as it is; the other three replace its last byte,
      // so that a text, an escape or a two-byte sequence seems to begin right at the end.
      if (!cut.empty() && last != 'a') cut.back() = last;
      const auto exact = std::make_unique<char[]>(cut.size() + 1);
      std::memcpy(exact.get(), cut.data(), cut.size());
      // Nearly every cut is invalid, so the result is not checked; the comparison and the memory
      // access are what count.
      agrees_with_full_path(std::string_view(exact.get(), cut.size()), cut);
    }
  }
}

// Objects that repeat, or nearly repeat, the keys of the object before them at the same depth,
// where kept members of two tables differ: the reader remembers the last keys it sorted.
TEST(ReadWire, ReadsObjectsThatNearlyRepeatTheirNeighboursKeys) {
  static constexpr std::string_view id_only[] = {"id"};
  static constexpr std::string_view name_only[] = {"name"};
  // The two tables keep different members. An object in `shops` with the same keys in the same
  // order as the last one in `items` must therefore keep name and not id, even if the sorted order
  // is reused.
  static constexpr KeptArray two_tables[] = {{"items", id_only}, {"shops", name_only}};
  static constexpr KeptParts two_parts{{}, two_tables};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"same keys", R"({"items": [{"name": 1, "id": 2}, {"name": 3, "id": 4}]})"},
      {"same keys, other table", R"({"items": [{"name": 1, "id": 2}],
          "shops": [{"name": 3, "id": 4}, {"name": 5, "id": 6}]})"},
      {"one key more", R"({"items": [{"name": 1, "id": 2}, {"name": 3, "id": 4, "a": 5}]})"},
      {"one key fewer", R"({"items": [{"name": 1, "id": 2, "a": 0}, {"name": 3, "id": 4}]})"},
      {"a key longer", R"({"items": [{"name": 1, "id": 2}, {"name": 3, "idx": 4}]})"},
      {"a key shorter", R"({"items": [{"name": 1, "idx": 2}, {"name": 3, "id": 4}]})"},
      {"same keys reordered", R"({"items": [{"name": 1, "id": 2}, {"id": 4, "name": 3}]})"},
      {"sorted, then not", R"({"items": [{"a": 1, "b": 2}, {"b": 2, "a": 1}, {"a": 1}]})"},
      {"a long key", R"({"items": [{"name_of_the_thing_in_the_shop": 1, "id": 2},
          {"name_of_the_thing_in_the_shop": 3, "id": 4},
          {"name_of_the_thing_in_the_shoq": 3, "id": 4}]})"},
      {"nested shapes", R"({"items": [{"s": {"y": 1, "x": 2}, "id": 1},
          {"s": {"y": 1, "x": 2, "w": 3}, "id": 2}, {"s": {"x": 2, "y": 1}, "id": 3}]})"},
      {"escaped twins", R"({"items": [{"n\u0061me": 1, "id": 2}, {"name": 3, "id": 4}]})"},
  };
  for (const auto& [title, text] : cases) {
    // The comparison is written out here because agrees_with_full_path always uses the file's own
    // `parts`.
    const std::optional<WireReading> fast = read_wire(text, two_parts);
    ASSERT_TRUE(fast.has_value()) << title;
    const value full = parse_json(text);
    EXPECT_EQ(std::string(*fast->wire), dump_wire(full)) << title;
    EXPECT_EQ(fast->kept, kept_parts_of(full, two_parts)) << title;
  }
  // The second object starts like the first and then repeats a key. Matching the remembered keys
  // must not skip the check for repeats, either past their end or in the middle.
  const std::vector<std::pair<std::string, std::string>> repeated = {
      {"a repeat after the shape", R"({"items": [{"b": 1, "a": 2}, {"b": 1, "a": 2, "b": 3}]})"},
      {"a repeat inside the shape", R"({"items": [{"b": 1, "a": 2}, {"b": 1, "b": 2}]})"},
      {"a repeated kept key", R"({"items": [{"id": 1, "a": 2}, {"id": 1, "a": 2, "id": 3}]})"},
  };
  for (const auto& [title, text] : repeated) {
    EXPECT_FALSE(read_wire(text, two_parts).has_value()) << title;
  }
}

// The hook hears of every element of the root's arrays and every root member as they end, in
// order, and changes nothing of the reading.
TEST(ReadWire, TellsWhereItIsDoneWithTheText) {
  const std::string text =
      R"( {"b": [1, {"id": 2, "x": [3]} , "t"], "items": [{"id": 1}, 2],
  "a": {"c": [4, 5]}, "e": []} )";
  std::vector<std::size_t> offsets;
  // The offset passed is one past the last byte of the value that has just ended.
  const std::function<void(std::size_t)> passed = [&](std::size_t at) { offsets.push_back(at); };
  const std::optional<WireReading> heard = read_wire(text, parts, {}, passed);
  const std::optional<WireReading> quiet = read_wire(text, parts);
  ASSERT_TRUE(heard.has_value());
  ASSERT_TRUE(quiet.has_value());
  EXPECT_EQ(std::string(*heard->wire), std::string(*quiet->wire));
  EXPECT_EQ(heard->kept, quiet->kept);
  // The same ends are rebuilt from the spans in the result: a member's elements come first and the
  // member itself after them, because its closing bracket is read last.
  std::vector<std::size_t> ends;
  for (const RootMemberSpans& member : heard->root_members) {
    for (const ValueSpan& element : member.elements) ends.push_back(element.text_end);
    ends.push_back(member.value.text_end);
  }
  EXPECT_EQ(offsets, ends);
  // The last character of each reported value, in order: three elements of b and b itself, two of
  // items and items, then a and e. The inner arrays [3] and [4, 5] are not reported, nor are
  // elements of e, which is empty.
  const std::vector<std::string_view> before = {"1", "}", "\"", "]", "}", "2", "]", "}", "]"};
  ASSERT_EQ(offsets.size(), before.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    EXPECT_EQ(text.substr(offsets[k] - 1, 1), before[k]) << k;
    if (k != 0) {
      EXPECT_LT(offsets[k - 1], offsets[k]) << k;
    }
  }

  offsets.clear();
  const std::string array_root = "[1, [2, 3], {\"a\": [4]}]";
  ASSERT_TRUE(read_wire(array_root, parts, {}, passed).has_value());
  // In an array root its elements are reported: 1 ends at 2, [2, 3] at 10 and the object at 22.
  // The end of the root itself, 23, is not.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{2, 10, 22}));

  // A text the reader gives up on: what it heard before giving up still only grows.
  offsets.clear();
  EXPECT_FALSE(read_wire(R"({"a": [1, 2], "b": [3, 1e999]})", parts, {}, passed).has_value());
  // The elements 1 and 2 end at 8 and 11, the member a at 12 and the element 3 at 21. The reader
  // gives up at 1e999, so neither that element nor b is reported.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{8, 11, 12, 21}));
}

}  // namespace
}  // namespace tarnholm::json
