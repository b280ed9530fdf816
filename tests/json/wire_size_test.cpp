#include "json/wire_size.hpp"

#include <gtest/gtest.h>

#include "json/json_text.hpp"
#include "json/writers.hpp"

namespace tarnholm::json {
namespace {

// The counted length must be the written length exactly: the size bound of the configuration
// is kept by counting, and both ways of patching must reach the bound at the same operation.
TEST(WireSize, CountsWhatTheWireWriterWrites) {
  const char* cases[] = {
      "null",
      "true",
      "false",
      "0",
      "-0",
      "-9223372036854775808",
      "18446744073709551615",
      "0.1",
      "-0.0",
      "1e16",
      "1e-05",
      "123456789.125",
      "1.7976931348623157e308",
      "5e-324",
      R"("")",
      R"("plain")",
      R"("quote\" back\\ slash/")",
      R"("\u0000\u001f\u007f\t\n")",
      R"("é, 日本, \ud83d\ude00")",
      "[]",
      "{}",
      "[1,[2,[3,{}]]]",
      R"({"b":1,"a":{"é":[null,true,"x"]},"\u0001":2})",
  };
  for (const char* text : cases) {
    const boost::json::value v = parse_json(text);
    EXPECT_EQ(wire_size(v) + 1, dump_wire(v).size()) << text;
  }
}

TEST(WireSize, ANumberWithoutAWireFormIsCountedAsPythonSpellsIt) {
  EXPECT_EQ(wire_size(parse_json("1e999")), 3u);
  EXPECT_EQ(wire_size(parse_json("[-1e999]")), 6u);
}

}  // namespace
}  // namespace tarnholm::json
