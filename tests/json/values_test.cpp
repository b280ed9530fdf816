/*
 * Pins how JSON values are read as integers, texts and flags, how two of them compare, and how
 * they are rendered. The inputs are mostly JSON texts put through parse_json, so each function
 * meets the number kinds the parser really produces; NaN, infinity and small unsigned integers
 * have no such text and are built directly. Expected results are written out in tables, except for
 * the renderings, where run_python supplies repr() and str() of the same documents and the test is
 * skipped if it returns nothing.
 */
#include "json/values.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "json/python_oracle.hpp"

namespace tarnholm::json {
namespace {

boost::json::value j(std::string_view text) { return parse_json(text); }

TEST(ReadAsInteger, Accepts) {
  // Fractions are cut toward zero, so 2.9 gives 2 and -0.5 gives 0. The double
  // -9.2233720368547748e18 is the nearest one above INT64_MIN, 1024 away from it, and must come
  // out exactly. Texts may carry blanks around the digits, a sign and leading zeros.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"7", 7},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"2.9", 2},
      {"-2.9", -2},
      {"-0.5", 0},
      {"1e3", 1000},
      {"-9.2233720368547748e18", -9223372036854774784},
      {R"("42")", 42},
      {R"("-42")", -42},
      {R"("+42")", 42},
      {R"("007")", 7},
      {R"(" \t\n 5 \r\n")", 5},
      {R"("-0")", 0},
      {R"("9223372036854775807")", INT64_MAX},
      {R"("-9223372036854775808")", INT64_MIN},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_as_integer(j(text)), expected);
    EXPECT_EQ(try_read_as_integer(j(text)), expected);
  }
}

TEST(ReadAsInteger, Rejects) {
  // A text must be a whole decimal integer: "1.0" is refused although the number 2.9 is accepted.
  // Booleans are refused too rather than read as 1 and 0. Infinity and NaN come last, built by
  // hand because JSON cannot spell them.
  const std::vector<boost::json::value> cases = {
      j("9223372036854775808"),  // uint64 beyond int64
      j("9.3e18"),               // double beyond int64
      j("-9.3e18"),
      j(R"("9223372036854775808")"),  // text beyond int64
      j(R"("-9223372036854775809")"),
      j(R"("")"),
      j(R"("   ")"),
      j(R"("+")"),
      j(R"("-")"),
      j(R"("1.0")"),
      j(R"("1e3")"),
      j(R"("0x10")"),
      j(R"("1 2")"),
      j(R"("+-1")"),
      j(R"("- 1")"),
      j(R"("12a")"),
      j(R"("\u0661")"),  // a digit, but not an ASCII one
      j("true"),
      j("false"),
      j("null"),
      j("[1]"),
      j(R"({"a": 1})"),
      boost::json::value(std::numeric_limits<double>::infinity()),
      boost::json::value(std::nan("")),
  };
  for (const auto& v : cases) {
    SCOPED_TRACE(quoted(v));
    EXPECT_EQ(try_read_as_integer(v), std::nullopt);
    // The two readers must refuse the same values, one with an empty optional and the other by
    // throwing.
    EXPECT_THROW(read_as_integer(v), RequestFailure);
  }
}

TEST(ReadAsInteger, MessageShowsTheValue) {
  try {
    read_as_integer(j(R"("abc")"));
    // Reached only if nothing was thrown; without it a reader that accepted the text would pass
    // unnoticed.
    FAIL();
  } catch (const RequestFailure& e) {
    EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos) << e.what();
  }
}

TEST(ReadAsText, TextsAndNumbers) {
  // Numbers take Python's spelling, not the one in the document: 1e-7 becomes 1e-07, with at least
  // two exponent digits, while 100.0 keeps its fraction.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a b")", "a b"}, {R"("")", ""},
      {"12", "12"},        {"-3", "-3"},
      {"2.5", "2.5"},      {"100.0", "100.0"},
      {"1e-7", "1e-07"},   {"18446744073709551615", "18446744073709551615"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_as_text(j(text)), expected);
  }
  for (const char* text : {"true", "null", "[]", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_as_text(j(text)), RequestFailure);
  }
}

TEST(IsTruthy, FollowsTheFlagConvention) {
  // Only the empty text is false, so "0" and "false" are true; containers count by whether they
  // have members, not by what the members are.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", false},
      {"0.0", false},
      {"-0.0", false},
      {"false", false},
      {"null", false},
      {R"("")", false},
      {"[]", false},
      {"{}", false},
      {"1", true},
      {"-1", true},
      {"0.1", true},
      {"true", true},
      {R"("0")", true},
      {R"("false")", true},
      {"[0]", true},
      {R"({"a": null})", true},
      {"18446744073709551615", true},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_truthy(j(text)), expected);
  }
  // NaN is not equal to zero, so it counts as true.
  EXPECT_TRUE(is_truthy(boost::json::value(std::nan(""))));
}

struct EqualityCase {
  std::string a;
  std::string b;
  bool equal;
};

TEST(JsonEqual, ComparesByValue) {
  // Integers and doubles are compared exactly: 9007199254740993 is 2^53 + 1, which a cast to
  // double would round to 2^53. Booleans never equal numbers, object member order is ignored while
  // array order counts, and texts are not Unicode-normalized, so é differs from e with a combining
  // accent.
  const std::vector<EqualityCase> cases = {
      {"2", "2.0", true},
      {"2", "2.5", false},
      {"-0.0", "0", true},
      {"1e2", "100", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "1.8446744073709552e19", false},   // the double is 2^64
      {"9223372036854775808", "9.223372036854775808e18", true},   // 2^63 as uint64 and double
      {"9223372036854775807", "9.223372036854775807e18", false},  // the double rounds up to 2^63
      {"9007199254740993", "9007199254740992.0", false},  // would be equal if cast to double
      {"-9223372036854775808", "-9.223372036854775808e18", true},
      {"5", "5", true},
      {"5", R"("5")", false},
      {R"("a")", R"("a")", true},
      {R"("a")", R"("A")", false},
      {R"("\u00e9")", R"("e\u0301")", false},
      {"true", "true", true},
      {"true", "1", false},
      {"false", "0", false},
      {"null", "null", true},
      {"null", "false", false},
      {"[1, [2, \"x\"]]", "[1.0, [2, \"x\"]]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1]", "[1, 1]", false},
      {"[]", "{}", false},
      {R"({"a": 1, "b": [2]})", R"({"b": [2.0], "a": 1})", true},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"({"a": 1, "b": 2})", R"({"a": 1, "c": 2})", false},
      {R"({"a": null})", "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(json_equal(j(c.a), j(c.b)), c.equal);
    // Swapped operands reach the comparison with the number kinds in the other order.
    EXPECT_EQ(json_equal(j(c.b), j(c.a)), c.equal);
  }
  const boost::json::value nan(std::nan(""));
  // The same object is passed twice, so a shortcut on identical addresses would fail here.
  EXPECT_FALSE(json_equal(nan, nan));
}

TEST(JsonEqual, MixedIntegerKindsBuiltByCode) {
  // The parser only yields uint64 above int64's range; code may build small ones.
  EXPECT_TRUE(
      json_equal(boost::json::value(std::uint64_t{5}), boost::json::value(std::int64_t{5})));
  EXPECT_FALSE(
      json_equal(boost::json::value(std::uint64_t{5}), boost::json::value(std::int64_t{-5})));
  EXPECT_TRUE(json_equal(boost::json::value(std::uint64_t{5}), boost::json::value(5.0)));
}

// Renderings checked against CPython's repr() and str() of the same parsed document.
TEST(Renderings, MatchPythonReprAndStr) {
  const std::vector<std::string> cases = {
      R"([1, "x"])",
      R"([10, 12, 1, 0])",
      R"([[1, [2.5, null]], {"k": true, "l": false}, {}, []])",
      R"({"k": {"nested": ["a", {"b": []}]}, "": 1})",
      R"(2.5)",
      R"(1.0)",
      R"(1e-05)",
      R"(1e16)",
      R"(-0.0)",
      R"(123456789012345678.0)",
      R"(true)",
      R"(false)",
      R"(null)",
      R"(-42)",
      R"(18446744073709551615)",
      R"("plain")",
      R"(["it's", "say \"hi\"", "both ' and \"", "back\\slash", "tab\there", "nl\nr\r"])",
      R"(["\u0000\u0007\u001f\u007f", "\u0080\u009f", "caf\u00e9", "\ud83d\ude00", "\u4e2d"])",
      R"({"it's": "x", "a\"b": ["'"]})",
  };
  // The cases travel separated by NUL bytes, so a case may hold a NUL only as an escape. The same
  // goes for the answers: str() of a bare text would print a NUL raw and split the output, whereas
  // inside a list repr() escapes it.
  const auto expected = test::run_python(R"(
import sys, json
texts = open(sys.argv[1], 'rb').read().decode('utf-8').split('\0')
outs = []
for t in texts:
    d = json.loads(t)
    outs.append(repr(d))
    outs.append(str(d))
sys.stdout.buffer.write('\0'.join(outs).encode('utf-8'))
)",
                                         cases);
  if (expected.empty()) GTEST_SKIP() << "python3 not available";
  // Case i has its repr() at 2 * i and its str() at 2 * i + 1; the size must hold before the loop
  // indexes by that rule.
  ASSERT_EQ(expected.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i]);
    EXPECT_EQ(quoted(j(cases[i])), expected[2 * i]);
    EXPECT_EQ(plain_text(j(cases[i])), expected[2 * i + 1]);
  }
}

TEST(Renderings, NoValueIsNone) {
  // The pointer form covers a value that may be absent: a null pointer renders as None, like a
  // JSON null in Python.
  EXPECT_EQ(plain_text(nullptr), "None");
  const auto v = j(R"("x")");
  EXPECT_EQ(plain_text(&v), "x");
}

}  // namespace
}  // namespace tarnholm::json
