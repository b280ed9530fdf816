/*
 * Checks the JSON writers in three ways: against the output of Python's json module and repr,
 * against expected texts spelled out here, and by reading written text back through parse_json.
 * The Python comparisons hand one batch of inputs to test::run_python and pair the results with
 * the inputs by index, so both sides must keep the same order; they are skipped when no results
 * come back. The other tests run without Python and cover layout, key order, appending, refused
 * numbers and character escapes.
 */
#include "json/writers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "json/json_text.hpp"
#include "json/python_oracle.hpp"

namespace tarnholm::json {
namespace {

// Documents chosen for the ways a writer goes wrong: layout of empties, escapes, number forms,
// key order (including non-ASCII keys where UTF-16 order and code point order differ).
const std::vector<std::string> tricky_documents = {
    R"({})",
    R"([])",
    R"({"a": {}, "b": [], "c": [[]], "d": [{}], "e": {"f": {"g": []}}})",
    R"("top-level text")",
    R"(42)",
    R"(null)",
    R"([true, false, null])",
    R"({"name": "Caf\u00e9 \ud83d\ude00 \u4e2d", "raw": "Café 😀 中"})",
    R"("\u0000\u0001\u001f \b\f\n\r\t\u000b")",
    R"(["\u007f", "\u0080\u009f\u00a0\u00ff", "\u2028\u2029", "\uffff", "\udbff\udfff"])",
    R"("say \"hi\" \\ back / slash '")",
    R"([9223372036854775807, -9223372036854775808, 18446744073709551615, 9223372036854775808, 0, -1])",
    R"([0.1, 100.0, 1e-05, 0.0001, 0.00012, 1e16, 9999999999999998.0, 1.5e300, -0.0, 0.0,
        5e-324, 1e22, 123456789012345678.0, 2.5, 1.0, -1.5e-7, 1.7976931348623157e308,
        0.30000000000000004, 1e15, 123456.789, 2.2250738585072014e-308])",
    R"({"b": 1, "a": {"z": 1, "B": 2, "\u00e9": 3, "e": 4, "\ud83d\ude00": 5, "\uffff": 6,
        "\ue000": 7, "": 8, "aa": 9, "a": 10}, "A": [{"y": 1, "x": 2}, {"x": {"d": 0, "c": 1}}]})",
    R"({"a": 1, "b": 2, "a": 3})",
    R"({"version": "0.04a", "maps": [{"items": [[1, 2, 3, 0, 1345000000, 0, [5, 6]]],
        "name": "Main"}], "privateState": {"gifts": [0, 0, 2], "survivalMaps": {
        "0": {"ts": -1, "tp": 0}}}})",
};

// Gives two outputs for each input, the indented form and then the sorted compact form, so text i
// has its results at 2 * i and 2 * i + 1. A NUL can separate the texts because JSON writes that
// character as an escape, never raw. The line feed added to the second form is the one dump_wire
// ends with.
constexpr const char* python_dump_script = R"(
import sys, json
texts = open(sys.argv[1], 'rb').read().decode('utf-8').split('\0')
outs = []
for t in texts:
    d = json.loads(t)
    outs.append(json.dumps(d, indent=4, ensure_ascii=True))
    outs.append(json.dumps(d, sort_keys=True, separators=(",", ":"), ensure_ascii=True) + "\n")
sys.stdout.buffer.write('\0'.join(outs).encode('ascii'))
)";

// `from` must not be empty, or the search would match at every position without end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, because `to` may contain `from`. With "\n" to
  // "\r\n", "a\nb" matches at 1 and goes on from 3; resuming at 1 would find the same line feed
  // forever.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

TEST(Writers, MatchTheReferenceWriterOnTrickyDocuments) {
  const auto expected = test::run_python(python_dump_script, tricky_documents);
  if (expected.empty()) GTEST_SKIP() << "python3 not available";
  // Guards the indexing below: a script that printed too few results would otherwise be read past
  // its end.
  ASSERT_EQ(expected.size(), 2 * tricky_documents.size());
  for (std::size_t i = 0; i < tricky_documents.size(); ++i) {
    SCOPED_TRACE(tricky_documents[i]);
    const boost::json::value doc = parse_json(tricky_documents[i]);
    EXPECT_EQ(dump_save(doc), expected[2 * i]);
    // Windows line ends replace only the breaks between lines: texts never hold a raw line feed.
    EXPECT_EQ(dump_save(doc, "\r\n"), replace_all(expected[2 * i], "\n", "\r\n"));
    EXPECT_EQ(dump_wire(doc), expected[2 * i + 1]);
  }
}

TEST(Writers, SaveLayoutOfANestedRecord) {
  // Spelled out once so the layout rules are readable without the reference at hand.
  const auto doc = parse_json(R"({"a": [1, {"b": []}], "c": {}})");
  // Empty containers stay on one line, each level adds four spaces, and no line feed follows the
  // last brace, unlike dump_wire.
  EXPECT_EQ(dump_save(doc),
            "{\n"
            "    \"a\": [\n"
            "        1,\n"
            "        {\n"
            "            \"b\": []\n"
            "        }\n"
            "    ],\n"
            "    \"c\": {}\n"
            "}");
}

TEST(Writers, CompactKeepsDocumentOrderInTheWireSpelling) {
  const auto doc = parse_json(R"({"userid": "u\u00e9", "name": "<b>", "xp": 1.5,
                                  "level": {"z": [1, {"b": 2, "a": null}], "a": true}})");
  // The text already in `out` must survive, which shows that the compact writer appends.
  std::string out = "x=";
  dump_compact_to(doc, out);
  EXPECT_EQ(
      out,
      R"(x={"userid":"u\u00e9","name":"<b>","xp":1.5,"level":{"z":[1,{"b":2,"a":null}],"a":true}})");
  // The same document as an answer: sorted at every depth.
  EXPECT_EQ(
      dump_wire(doc),
      R"({"level":{"a":true,"z":[1,{"a":null,"b":2}]},"name":"<b>","userid":"u\u00e9","xp":1.5})"
      "\n");
}

// No JSON reader takes Infinity or NaN back: a save holding one would be lost at the next load.
TEST(Writers, NonFiniteNumbersAreRefusedByBothWriters) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double d : {inf, -inf, std::nan("")}) {
    // float_repr spells non-finite values too, so it can label the trace; the refusal belongs to
    // the writers.
    SCOPED_TRACE(float_repr(d));
    // The bad number sits below the top level, behind a valid one, so the writers have to find it
    // while walking the document.
    const boost::json::value nested = {{"a", boost::json::array{1, d}}};
    EXPECT_THROW(dump_save(nested), NonFiniteNumber);
    EXPECT_THROW(dump_wire(nested), NonFiniteNumber);
    std::string out;
    EXPECT_THROW(dump_wire_to(nested, out), NonFiniteNumber);
  }
}

TEST(Writers, WireToAppendsWithoutLineFeed) {
  std::string out = R"({"answer":)";
  dump_wire_to(parse_json(R"({"b": [2, 1], "a": "x"})"), out);
  // The outer brace is still open: without a line feed the caller can go on and close the object
  // itself.
  EXPECT_EQ(out, R"({"answer":{"a":"x","b":[2,1]})");
}

TEST(Writers, MalformedUtf8BuiltByOurOwnCodeStillGivesValidJson) {
  // The parser never yields these, but texts assembled from request values could.
  const std::vector<std::string> texts = {
      "a\xff"
      "b",
      "\xe2\x82",
      "\xc0\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "x\xc3"};
  // In order: a byte that is never valid, a three-byte sequence cut short, an overlong form of the
  // slash, an encoded surrogate, a value above U+10FFFF, and a lead byte at the very end with
  // nothing after it.
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const boost::json::value doc = boost::json::string(text);
    for (const std::string& written : {dump_save(doc), dump_wire(doc)}) {
      // Asks for at least one replacement character, not for a certain number per malformed
      // sequence.
      EXPECT_NE(written.find("\\ufffd"), std::string::npos);
      EXPECT_NO_THROW(parse_json(written));
    }
  }
}

TEST(Writers, EveryCodePointEscapesAndReadsBack) {
  // One text with every scalar value: the escapes must decode to the same text.
  std::string all;
  // Starts at 1; U+0000 is covered by tricky_documents instead.
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values and have no valid UTF-8 form; included, they would not read
    // back as the same bytes.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x80) {
      all.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Two bytes: U+00E9 becomes C3 A9.
      all.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      all.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes: U+20AC becomes E2 82 AC.
      all.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      all.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      all.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Four bytes: U+1F600 becomes F0 9F 98 80. In the JSON it has to be a surrogate pair, which
      // the parser joins again.
      all.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      all.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      all.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      all.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  const boost::json::value doc = boost::json::string(all);
  const std::string written = dump_wire(doc);
  // Plain ASCII is required, DEL escaped as well; the line feed is allowed for the one at the end.
  // Bytes above 0x7F fail whether char is signed or not.
  for (char c : written) ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || c == '\n') << int(c);
  EXPECT_EQ(parse_json(written).get_string(), all);
}

// Hexadecimal floats carry the exact bits to Python's float.fromhex, so no decimal rounding on the
// way can blur which double is being compared.
std::string hex_float(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

TEST(FloatRepr, MatchesPythonReprOnChosenAndRandomDoubles) {
  std::vector<double> values = {0.1,
                                100.0,
                                1e-05,
                                1e-4,
                                9.999e-5,
                                1e16,
                                1e15,
                                9999999999999998.0,
                                1.5e300,
                                -0.0,
                                0.0,
                                5e-324,
                                1e22,
                                123456789012345678.0,
                                2.5,
                                1.0,
                                -2.5e-7,
                                1e100,
                                1e-100,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::nan("")};
  // The fixed seed lets a failing value turn up again on the next run.
  std::mt19937_64 random(20120826);
  for (int i = 0; i < 3000; ++i) {
    // Arbitrary bit patterns reach every exponent; short decimals test the digit choice.
    const double any = std::bit_cast<double>(random());
    // Random NaNs are dropped; the single NaN in the list above covers that spelling.
    if (!std::isnan(any)) values.push_back(any);
    // A whole number below 2000000 over a power of ten from 0 to 24, such as 1234567 / 1000 =
    // 1234.567.
    values.push_back(static_cast<double>(random() % 2000000) / std::pow(10.0, random() % 25));
  }
  std::vector<std::string> inputs;
  for (double d : values) inputs.push_back(hex_float(d));
  const auto expected = test::run_python(R"(
import sys
hexes = open(sys.argv[1]).read().split('\0')
sys.stdout.write('\0'.join(repr(float.fromhex(h)) for h in hexes))
)",
                                         inputs);
  if (expected.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Compares text rather than numbers, so -0.0 and 0.0 stay distinct and NaN can match; the hex
    // input in the message names the exact double.
    EXPECT_EQ(float_repr(values[i]), expected[i]) << inputs[i];
  }
}

}  // namespace
}  // namespace tarnholm::json
