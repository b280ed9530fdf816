// Reading one connection's requests from the bytes that arrive, without the socket: the read
// buffer and its cap, the HTTP parser and its limits, the rules a head must pass before its body
// is read (the head's own limits, then the route table's refusals) and the framing rules of a
// chunked body. The connection code (http_server.cpp) does the reads, the timeouts and the
// writes around it; the HTTP fuzz target drives the same reader from memory. One reader per
// connection, used by one thread (or strand) at a time.
#pragma once
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/http.hpp"
#include "server/request_framing.hpp"

namespace tarnholm::server {

// What one request may bring. Every byte a client sends counts toward one of them, so a
// connection never holds more than they allow.
struct ReadLimits {
  std::size_t head_max = request_head_max;    // 431 beyond
  std::size_t fields_max = 100;               // 431 beyond
  std::size_t target_max = 8 * 1024;          // 414 beyond
  std::uint64_t body_max = request_body_max;  // 413 beyond
  // What the parser does not count: a chunked body's size lines, extensions and trailer fields.
  // One chunk-size line, or the trailer section, holds at most as much as a head (400 beyond);
  // all of them together add at most framing_max to the body limit (413 beyond).
  std::size_t chunk_line_max = 64 * 1024;
  std::uint64_t framing_max = 4ull * 1024 * 1024;
  // The first read of a request, the most one read of a head takes, and of a body.
  std::size_t first_read = 16 * 1024;
  std::size_t head_read = 64 * 1024;
  std::size_t body_read = 64 * 1024;
  // The read buffer holds only what the parser has not taken yet: a head, or a chunk-size line
  // or trailer section, and one read beyond it. The limits above keep it below this; this cap
  // holds on its own if one of them is ever set past it (a head or a line that fills the buffer
  // is refused like one over its own limit).
  std::size_t read_buffer_max = head_max + body_read;
};

class RequestReader {
 public:
  using Head = boost::beast::http::request_header<>;

  // What parsing what has arrived came to.
  struct Progress {
    enum Kind {
      need_more,  // read more (into prepare_*()) and parse again
      refused,    // answer `status` and close: the request cannot be read
      done,       // parse_head: the head is whole; parse_body: the request is whole
    } kind;
    int status = 0;
  };

  // What to do with a request whose head is whole, before its body is read.
  struct HeadVerdict {
    enum Kind {
      refuse_status,  // answer `status` with the server's page (a limit or framing rule)
      refuse_answer,  // answer `answer`: the route table refuses `request`
      answer_now,     // the request has no body: take_request() and serve it
      read_body,      // read the body (after a 100 Continue when `send_continue`)
    } kind;
    int status = 0;
    std::optional<Response> answer;
    Request request;  // the head as handlers see it (refuse_answer, for the access log)
    bool send_continue = false;
  };

  explicit RequestReader(const ReadLimits& limits = {});
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Begins the next request; bytes already here (a pipelined request) stay and are read first.
  void start();
  std::size_t buffered() const { return buffer_.size(); }

  // Where the next read goes, by phase: the first read of a request, a head's read, a body's.
  // Never empty: parse_head and parse_body refuse a request whose unread bytes fill the buffer.
  boost::asio::mutable_buffer prepare_first();
  boost::asio::mutable_buffer prepare_head();
  boost::asio::mutable_buffer prepare_body();
  void commit(std::size_t n) { buffer_.commit(n); }
  // Drops what has arrived: bytes after a connection's last answer, which nothing reads.
  void discard() { buffer_.clear(); }

  Progress parse_head();
  // After parse_head is done: the head's limits, its framing, then the route table's refusals
  // for `port` (which also sets up reading a chunked body).
  HeadVerdict judge_head(const std::vector<Route>& routes, int port, const std::string& remote);
  Progress parse_body();
  // The bytes of the body that have arrived, framing included: what its deadline is earned by.
  std::uint64_t body_bytes_received() const { return body_wire_bytes_ + buffer_.size(); }

  // After the request is whole: the request as handlers see it, and how to answer it.
  Request take_request(const std::string& remote);
  bool keep_alive() const { return keep_alive_; }
  bool http_10() const { return http_10_; }
  bool head_only() const { return head_only_; }

  // The access-log line's request for a refusal at any point: "-" before the head is whole.
  Request refused_request(const std::string& remote) const;
  bool refused_head_only() const;

 private:
  Progress failed(boost::beast::error_code ec) const;
  std::optional<int> head_refusal(const Head& head) const;
  std::optional<int> framing_refusal() const;
  boost::asio::mutable_buffer prepare(std::size_t most);

  ReadLimits limits_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::size_t head_fields_ = 0;
  // The request's bytes that the parser has taken since its head.
  std::uint64_t body_wire_bytes_ = 0;
  // Whether the bytes the parser has not taken yet are a chunk-size line or the trailer section,
  // nothing of a chunk's data: set between chunks by the parser's callbacks below.
  bool in_chunk_line_ = false;
  using ChunkHeaderSeen = void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&);
  using ChunkDataSeen = std::size_t(std::uint64_t, boost::beast::string_view,
                                    boost::beast::error_code&);
  std::function<ChunkHeaderSeen> chunk_header_seen_;
  std::function<ChunkDataSeen> chunk_data_seen_;
  bool keep_alive_ = false;
  bool http_10_ = false;
  bool head_only_ = false;
};

}  // namespace tarnholm::server
