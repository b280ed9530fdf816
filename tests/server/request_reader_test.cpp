// The connection's reader without a socket: each cap refuses what is past it with its status,
// however the bytes are cut into reads, and the read buffer's own cap holds when the caps in
// front of it are set past it (a cap that nothing can reach is one that nothing tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/request_reader.hpp"

namespace tarnholm::server {
namespace {

constexpr int kPort = 5050;
const std::string kHost = "Host: 127.0.0.1:5050\r\n";

std::vector<Route> upload_route() {
  return {{{"POST"}, "/up", false, "up", [](Exchange&) {}}};
}

struct Outcome {
  int status = -1;            // 0: read whole; -1: the bytes ended first
  std::size_t most_held = 0;  // the most the read buffer held
  bool read_with_no_room = false;
};

// Reads `bytes` as the connection does, at most `read_size` bytes a read.
Outcome read_request(const ReadLimits& limits, const std::string& bytes, std::size_t read_size) {
  RequestReader reader(limits);
  Outcome out;
  std::size_t at = 0;
  const auto receive = [&](boost::asio::mutable_buffer room) {
    if (room.size() == 0) out.read_with_no_room = true;
    const std::size_t n = std::min({room.size(), read_size, bytes.size() - at});
    std::memcpy(room.data(), bytes.data() + at, n);
    at += n;
    reader.commit(n);
    out.most_held = std::max(out.most_held, reader.buffered());
    return n > 0 && !out.read_with_no_room;
  };
  const auto ended = [&](int status) {
    out.status = status;
    return out;
  };
  using Progress = RequestReader::Progress;
  using Verdict = RequestReader::HeadVerdict;
  reader.start();
  if (!receive(reader.prepare_first())) return out;
  Progress progress = reader.parse_head();
  for (; progress.kind == Progress::need_more; progress = reader.parse_head()) {
    if (!receive(reader.prepare_head())) return out;
  }
  if (progress.kind == Progress::refused) return ended(progress.status);
  const Verdict verdict = reader.judge_head(upload_route(), kPort, "127.0.0.1");
  if (verdict.kind == Verdict::refuse_status) return ended(verdict.status);
  if (verdict.kind == Verdict::refuse_answer) return ended(verdict.answer->status);
  if (verdict.kind == Verdict::read_body) {
    progress = reader.parse_body();
    for (; progress.kind == Progress::need_more; progress = reader.parse_body()) {
      if (!receive(reader.prepare_body())) return out;
    }
    if (progress.kind == Progress::refused) return ended(progress.status);
  }
  return ended(0);
}

std::string chunked(const std::string& chunks) {
  return "POST /up HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
}

const std::string kLong(300 * 1024, 'a');
// Past the head and chunk-line caps (64 KiB), within the read buffer's (128 KiB).
const std::string kPastItsCap(80 * 1024, 'a');

struct Case {
  const char* what;
  std::string bytes;
  int status;                   // 0: read whole; -1: waits for more
  int status_buffer_cap_first;  // the same with the caps in front set past the buffer's
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a whole chunked upload", chunked("3\r\nabc\r\n0\r\n\r\n"), 0, 0},
      {"a head that never ends", "GET / HTTP/1.1\r\nX: " + kLong, 431, 431},
      {"a chunk-size line that never ends", chunked("1;x=" + kLong), 400, 400},
      {"a trailer that never ends", chunked("1\r\na\r\n0\r\nX: " + kLong), 400, 400},
      {"a chunk-size line with a bare line feed", chunked("1\na\r\n0\r\n\r\n"), 400, 400},
      // Refused by their own caps, which the read buffer's would not yet refuse.
      {"an unfinished head past its cap", "GET / HTTP/1.1\r\nX: " + kPastItsCap, 431, -1},
      {"an unfinished chunk-size line past its cap", chunked("1;x=" + kPastItsCap), 400, -1},
      {"an unfinished trailer past its cap", chunked("0\r\nX: " + kPastItsCap), 400, -1},
  };
  return all;
}

// However the bytes come, each is refused with its status, and the buffer stays under its cap.
TEST(RequestReader, EachCapRefusesWhatIsPastIt) {
  for (const std::size_t read_size : {std::size_t{1} << 20, std::size_t{4096}}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(read_size));
      const ReadLimits limits;
      const Outcome out = read_request(limits, c.bytes, read_size);
      EXPECT_EQ(out.status, c.status);
      EXPECT_FALSE(out.read_with_no_room);
      EXPECT_LE(out.most_held, limits.read_buffer_max);
    }
  }
}

// The read buffer's cap is under the head and chunk-line caps and never reached through them;
// with those set past it, it is what refuses: with the same statuses, without holding more and
// without a read that has no room (which would spin instead of refusing).
TEST(RequestReader, TheReadBufferCapHoldsOnItsOwn) {
  const ReadLimits buffer_first{
      .head_max = 1024 * 1024, .chunk_line_max = 1024 * 1024, .read_buffer_max = 128 * 1024};
  for (const Case& c : cases()) {
    for (const std::size_t read_size : {std::size_t{1} << 20, std::size_t{5000}}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(read_size));
      const Outcome out = read_request(buffer_first, c.bytes, read_size);
      EXPECT_EQ(out.status, c.status_buffer_cap_first);
      EXPECT_FALSE(out.read_with_no_room);
      EXPECT_LE(out.most_held, buffer_first.read_buffer_max);
    }
  }
}

}  // namespace
}  // namespace tarnholm::server
