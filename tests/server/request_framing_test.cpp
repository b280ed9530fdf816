// The framing rules the HTTP parser leaves to us: which Transfer-Encoding lists are read, and
// which chunk-line bytes end a request at once. The wire-level tests (http_connection_test.cpp)
// show the server applying them.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "server/request_framing.hpp"

namespace tarnholm::server {
namespace {

// Case and surrounding blanks do not matter. An unsupported coding gives 501, but a malformed
// list, or chunked anywhere but once at the end, gives 400 even beside an unsupported coding.
TEST(TransferCodingRefusal, OnlyNoCodingOrOneFinalChunkedIsRead) {
  struct Case {
    // Several entries are judged as one list: "gzip" then "chunked" fares like "gzip, chunked". No
    // entry is accepted, while one empty entry is a 400.
    std::vector<std::string_view> values;
    std::optional<int> status;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"chunked"}, std::nullopt},
      {{"Chunked"}, std::nullopt},
      {{" chunked\t"}, std::nullopt},
      {{"identity"}, 501},
      {{"xchunked"}, 501},
      {{"chunkedx"}, 501},
      {{"gzip"}, 501},
      {{"gzip, chunked"}, 501},
      {{"gzip", "chunked"}, 501},
      {{"chunked;q=1"}, 501},
      {{"chunked, identity"}, 400},
      {{"chunked", "identity"}, 400},
      {{"chunked, chunked"}, 400},
      {{"chunked", "chunked"}, 400},
      {{"chunked, gzip"}, 400},
      {{""}, 400},
      {{", chunked"}, 400},
      {{"chunked,"}, 400},
      {{"gzip,,chunked"}, 400},
  };
  for (const auto& c : cases) {
    // Brackets keep [gzip][chunked] apart from [gzip, chunked] in a failure message.
    std::string shown;
    for (auto v : c.values) shown += "[" + std::string(v) + "]";
    EXPECT_EQ(transfer_coding_refusal(c.values), c.status) << shown;
  }
}

TEST(BareLineFeed, OnlyCrLfEndsALine) {
  struct Case {
    std::string_view bytes;
    bool bare;
  };
  // In the last case the second CR pairs with the first LF, which leaves the final LF bare. An LF
  // at the very start counts as bare too, so the bytes passed must include its CR.
  const std::vector<Case> cases = {
      {"", false},
      {"5;x=a", false},
      {"\r\n5\r\n", false},
      {"0\r\nX-T: a\r\n\r\n", false},
      {"\r", false},
      {"\n", true},
      {"5\n", true},
      {"\r\n\n", true},
      {"0\r\nX-T: a\n", true},
      {"5\r\r\n\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_bare_line_feed(c.bytes), c.bare) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace tarnholm::server
