/*
 * Checks how JSON text becomes values: which number kind is chosen, how fractions round, which
 * numbers each range refuses, and what an error message must tell. Most tests hand text straight
 * to the parser, often as a table of cases whose trace names the failing one. Refusals are
 * expected as std::runtime_error with a position in the message. The file-reading tests at the end
 * write their inputs to a temporary folder first and expect the path in the message too.
 */
#include "json/json_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "support/temp_folder.hpp"

namespace tarnholm::json {
namespace {

// The spelling decides the kind: 2 is an int64, while 2.0 and 1e2 are doubles though their values
// are whole. 18446744073709551615 is above the int64 maximum, so it becomes a uint64. Blanks
// before the document and a line end after it are accepted.
TEST(ParseJson, AcceptsStandardJsonAndKeepsKinds) {
  const auto doc = parse_json(
      " {\"i\": 2, \"f\": 2.0, \"e\": 1e2, \"u\": 18446744073709551615,"
      " \"n\": -9223372036854775808, \"s\": \"\\u00e9\"}\r\n");
  const auto& o = doc.as_object();
  EXPECT_TRUE(o.at("i").is_int64());
  EXPECT_TRUE(o.at("f").is_double());
  EXPECT_TRUE(o.at("e").is_double());
  EXPECT_TRUE(o.at("u").is_uint64());
  EXPECT_EQ(o.at("n").as_int64(), INT64_MIN);
  EXPECT_EQ(o.at("s").as_string(), "\xc3\xa9");
}

// The second "a" overwrites the value but not the position: the result is a=3, b=2, with two
// members.
TEST(ParseJson, DuplicateKeysKeepTheLastValueInTheFirstPlace) {
  const auto doc = parse_json(R"({"a": 1, "b": 2, "a": 3})");
  const auto& o = doc.as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->key(), "a");
  EXPECT_EQ(o.begin()->value(), 3);
}

TEST(ParseJson, FractionsAreReadCorrectlyRounded) {
  // Boost's own reading is one unit off on some of these; a save must keep its values exactly.
  std::vector<std::string> texts = {"-9.2233720368547748e18",
                                    "1.3927926388013963e-143",
                                    "9.1182607866091016e+22",
                                    "4.1363354811840788e-169",
                                    "0.1",
                                    "5e-324",
                                    "1.7976931348623157e308"};
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  char buf[40];
  for (int i = 0; i < 5000; ++i) {
    // Random bits rather than a random range, so that very small and very large exponents turn up
    // as well. Patterns that mean infinity or NaN have no JSON spelling and are skipped.
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    // One digit before the point and 16 after make 17 significant digits, enough to identify any
    // double exactly.
    std::snprintf(buf, sizeof buf, "%.16e", d);
    texts.emplace_back(buf);
  }
  for (const auto& text : texts) {
    const auto v = parse_json("[" + text + "]");
    // Exact equality is intended: a result one unit off in the last place must fail.
    ASSERT_EQ(v.as_array().at(0).as_double(), std::strtod(text.c_str(), nullptr)) << text;
  }
}

// This is the behaviour when no range is passed; the stricter ranges are tested below.
TEST(ParseJson, OutOfRangeFractionsSaturate) {
  EXPECT_EQ(parse_json("1e400").as_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_json("-1e400").as_double(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_json("1e-400").as_double(), 0.0);
}

// What each range accepts, for numbers at and beyond the edges of what a save holds.
TEST(ParseJson, NumberRanges) {
  // A plain integer with no exponent that is still beyond the largest double, about 1.8e308.
  const std::string digits_400(400, '9');
  const struct {
    std::string number;
    bool finite;    // accepted when only finite numbers are
    bool storable;  // accepted when only numbers a save holds are
  } cases[] = {
      {"1e400", false, false},
      {"-1e400", false, false},
      {"1.5e999999", false, false},
      {digits_400, false, false},
      {"-" + digits_400, false, false},
      {"18446744073709551616", true, false},  // 2^64: a double, but no 64-bit integer
      {"-9223372036854775809", true, false},  // one below the int64 range
      {"18446744073709551615", true, true},
      {"-9223372036854775808", true, true},
      {"1e-400", true, true},  // underflow is zero, not a loss
      {"1.7976931348623157e308", true, true},
      {"1e20", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Nested and split across members, so the refusal is seen wherever the number stands.
    const std::string text = R"({"a": [0, {"b": )" + c.number + "}]}";
    // With no range given, each of these numbers parses, even those that both ranges refuse.
    EXPECT_NO_THROW(parse_json(text));
    for (const auto& [range, accepted] :
         {std::pair{NumberRange::finite, c.finite}, std::pair{NumberRange::storable, c.storable}}) {
      if (accepted) {
        EXPECT_NO_THROW(parse_json(text, {}, range));
        continue;
      }
      try {
        parse_json(text, {}, range);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        // Position 0 means the message must begin with these words, not merely contain them. The
        // text has no line break, so the line is 1 for each case.
        EXPECT_EQ(std::string(e.what()).find("number out of range at line 1"), 0u) << e.what();
      }
    }
  }
}

// Only one whole mark at the very start goes: what a player's editor wrote, nothing more.
TEST(WithoutUtf8Bom, SkipsOneMarkAtTheStartOnly) {
  // Two of the mark's three bytes are not a mark and stay, and of two marks in a row the second
  // stays.
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF{}", "{}"},
      {"{}", "{}"},
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB{}", "\xEF\xBB{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
      {" \xEF\xBB\xBF{}", " \xEF\xBB\xBF{}"},
  };
  for (const auto& [text, left] : cases) EXPECT_EQ(without_utf8_bom(text), left) << text;
}

struct Rejected {
  std::string text;
  std::string why;
};

TEST(ParseJson, RejectsWithAMessage) {
  const std::vector<Rejected> cases = {
      {"", "empty"},
      {"   ", "only blanks"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{\"a\": \"\xff\"}", "invalid UTF-8 byte"},
      {"\"\xc0\xaf\"", "overlong UTF-8"},
      {"\"\xed\xa0\x80\"", "UTF-8-encoded surrogate"},
      {"[1, 2,]", "trailing comma"},
      {"{\"a\": 1,}", "trailing comma in object"},
      {"// note\n{}", "comment"},
      {"{'a': 1}", "single quotes"},
      {"[NaN]", "NaN literal"},
      {"[1] [2]", "two documents"},
      {"{\"a\" 1}", "missing colon"},
      {"\"tab\there\"", "raw control character in text"},
      {"[01]", "leading zero"},
      {"{\"a\": [1, 2}", "mismatched bracket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Even empty and blank texts must be refused with a position, not just a bare message.
      EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
    }
  }
}

TEST(ParseJson, ErrorNamesLineAndColumn) {
  try {
    parse_json("{\n  \"a\": 1,\n  \"b\": ]\n}");
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    // Both counts start at 1: on the third line two blanks, "b", the colon and a blank fill
    // columns 1 to 7, so the stray bracket is at column 8.
    EXPECT_NE(std::string(e.what()).find("line 3 column 8"), std::string::npos) << e.what();
  }
}

class TempDir : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    return folder_.write(name, bytes);
  }
  // Must stay declared before dir_, which is initialised from it; members are initialised in the
  // order of declaration.
  const testing_support::TempFolder folder_{"tarnholm-json-text-"};
  const std::filesystem::path dir_ = folder_.path();
};

TEST_F(TempDir, ReadTextFileKeepsEveryByte) {
  // The length is given because the text holds a zero byte; without it the string would end after
  // "b". The line ends and the byte 0xff, invalid as UTF-8, must also come back unchanged.
  const std::string bytes("a\r\nb\0c\xff\r\n", 9);
  EXPECT_EQ(read_text_file(write("bytes.bin", bytes)), bytes);
  EXPECT_EQ(read_text_file(write("empty.txt", "")), "");
}

TEST_F(TempDir, ReadFailuresNameTheFile) {
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {dir_ / "missing.json", "missing file"},
      {dir_, "a folder"},
      {write("broken.json", "{\"a\": }"), "invalid JSON"},
      {write("bom.json", "\xEF\xBB\xBF{}"), "byte-order mark"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(why);
    try {
      read_json_file(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Holds for failures to read and failures to parse alike, so the path must be added to the
      // parser's messages as well.
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(read_json_file(write("ok.json", "[1, 2.5]")), parse_json("[1,2.5]"));
}

}  // namespace
}  // namespace tarnholm::json
