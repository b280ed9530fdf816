// Our multipart/form-data reading: an accept table and a table of hostile bodies, each refused
// with BadRequest (400) rather than read wrongly.
#include "server/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.hpp"

namespace tarnholm::server {
namespace {

// Builds one part of a body, ending in CRLF. The reader counts that CRLF towards the next
// delimiter and not the value, so a case can append another part or the closing "--B--" directly:
// part("a", "1") + "--B--" reads back as the value "1" with no line end.
std::string part(std::string_view name, std::string_view value, std::string_view boundary = "B") {
  return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" +
         std::string(name) + "\"\r\n\r\n" + std::string(value) + "\r\n";
}

TEST(MultipartBoundary, TakesTheParameterAndRefusesBadOnes) {
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
  // The parameter's name matches in any letter case, a parameter before it is skipped, and the
  // quotes come off while the blank and the colon inside them stay.
  EXPECT_EQ(multipart_boundary("multipart/form-data; charset=x; BOUNDARY=\"a b:c\""), "a b:c");
  EXPECT_EQ(multipart_boundary("multipart/form-data;boundary=" + std::string(70, 'z')),
            std::string(70, 'z'));
  // The 71-character boundary is the nearest neighbour of the 70 accepted above, the longest the
  // MIME standard allows. The quoted rows fail on their content: a blank at the end, an escaped
  // quote, no end quote, a semicolon.
  const std::vector<std::string> refused = {
      "multipart/form-data",
      "multipart/form-data; boundary=",
      "multipart/form-data; boundary=\"\"",
      "multipart/form-data; boundary=" + std::string(71, 'z'),
      "multipart/form-data; boundary=\"ends in a blank \"",
      "multipart/form-data; boundary=\"a\\\"b\"",
      "multipart/form-data; boundary=\"unclosed",
      "multipart/form-data; boundary=\"a;b\"",
  };
  for (const auto& content_type : refused) {
    EXPECT_THROW(multipart_boundary(content_type), BadRequest) << content_type;
  }
}

TEST(MultipartForm, ReadsPlainFieldsInOrderAndLeavesFilesOut) {
  struct Case {
    const char* name;
    std::string body;
    Pairs expected;
  };
  const std::string file_part =
      "--B\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"s.json\"\r\n"
      "Content-Type: application/json\r\n\r\n{}\r\n";
  // The explicit length keeps the inner NUL, at which a plain C string would stop. Six characters
  // and the literal's own terminator make 7, so the value also ends in a NUL.
  const std::string bytes("x\r\ny\0z", 7);
  // The order of the pairs counts, and a repeated key gives two pairs. In the boundary-like row,
  // other text follows "--B" on each of the three lines, so none of them ends the value.
  const std::vector<Case> cases = {
      {"two fields, repeated key kept",
       part("a", "1") + part("a", "2") + "--B--\r\n",
       {{"a", "1"}, {"a", "2"}}},
      {"file left out",
       part("a", "1") + file_part + part("b", "2") + "--B--",
       {{"a", "1"}, {"b", "2"}}},
      {"preamble and epilogue ignored",
       "junk\r\n" + part("a", "1") + "--B--\r\nmore junk",
       {{"a", "1"}}},
      {"empty value", part("a", "") + "--B--", {{"a", ""}}},
      {"value with CRLF and bytes", part("a", bytes) + "--B--", {{"a", bytes}}},
      {"boundary-like text inside a value",
       part("a", "--B is not at a line start\r\n--Bx\r\n--B-") + "--B--",
       {{"a", "--B is not at a line start\r\n--Bx\r\n--B-"}}},
      {"blanks after a delimiter",
       "--B  \r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--B--",
       {{"a", "v"}}},
      {"other header fields ignored",
       "--B\r\nX-Other: 1\r\ncontent-disposition: form-data; name=\"a;b\"\r\n\r\nv\r\n--B--",
       {{"a;b", "v"}}},
      {"no parts", "--B--\r\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_multipart_form(c.body, "B"), c.expected) << c.name;
  }
}

TEST(MultipartForm, RefusesHostileBodies) {
  struct Case {
    const char* name;
    std::string body;
  };
  // "--Bx" stays text inside a value in the table above, but here it stands where the opening
  // delimiter belongs, and the body is refused.
  const std::vector<Case> cases = {
      {"no closing delimiter", part("a", "1")},
      {"closing delimiter cut short", part("a", "1") + "--B-"},
      {"no delimiter at all", "a=1"},
      {"empty body", ""},
      {"header field without a name", "--B\r\n: form-data; name=a\r\n\r\nv\r\n--B--"},
      {"header line without a colon", "--B\r\nContent-Disposition form-data\r\n\r\nv\r\n--B--"},
      {"part without a blank line", "--B\r\nContent-Disposition: form-data; name=a\r\nv\r\n--B--"},
      {"part without a name", "--B\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B--"},
      {"part without header fields or blank line", "--B\r\n--B--"},
      {"text after the boundary on its line",
       "--Bx\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--B--"},
      {"unclosed quoted name", "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--B--"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(parse_multipart_form(c.body, "B"), BadRequest) << c.name;
  }
}

TEST(MultipartForm, ReadsALargePartWhole) {
  // Far beyond any real form field; the body limit of the HTTP layer (64 MB) bounds it.
  const std::string value(48 * 1024 * 1024, 'v');
  // Only the sizes are compared, so a failure prints two numbers instead of two 48 MB strings.
  const Pairs fields = parse_multipart_form(part("data", value) + "--B--\r\n", "B");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].second.size(), value.size());
}

}  // namespace
}  // namespace tarnholm::server
