#include "server/request_reader.hpp"

#include <algorithm>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "server/dispatch.hpp"

namespace tarnholm::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Head = RequestReader::Head;
using Progress = RequestReader::Progress;

std::size_t field_count(const Head& head) {
  return static_cast<std::size_t>(std::distance(head.begin(), head.end()));
}

std::vector<std::string_view> values_of(const Head& head, http::field name) {
  std::vector<std::string_view> values;
  for (auto [at, end] = head.equal_range(name); at != end; ++at) values.push_back(at->value());
  return values;
}

// The request as handlers see it, without its body. Only the first `fields` header fields count:
// the parser appends a chunked body's trailer fields after the head's, and a trailer must not
// pass for a header field the head's checks never saw.
Request request_of(const Head& head, const std::string& remote, std::size_t fields) {
  Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  req.path = decoded_path(req.target);
  req.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  req.remote_addr = remote;
  for (auto field = head.begin(); field != head.end() && fields > 0; ++field, --fields) {
    req.headers.emplace(std::string(field->name_string()), std::string(field->value()));
  }
  return req;
}

// An HTTP/1.0 client does not know 100 Continue; it sends its body without waiting for one.
bool waits_for_continue(const Head& head) {
  return head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
}

}  // namespace

RequestReader::RequestReader(const ReadLimits& limits)
    : limits_(limits), buffer_(limits.read_buffer_max) {
  chunk_header_seen_ = [this](std::uint64_t size, beast::string_view, beast::error_code&) {
    if (size != 0) in_chunk_line_ = false;
  };
  chunk_data_seen_ = [this](std::uint64_t remain, beast::string_view data, beast::error_code&) {
    parser_->get().body().append(data.data(), data.size());
    if (data.size() == remain) in_chunk_line_ = true;  // the chunk's last bytes
    return data.size();
  };
}

void RequestReader::start() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits_.head_max));
  parser_->body_limit(limits_.body_max);
  head_fields_ = 0;
  body_wire_bytes_ = 0;
  in_chunk_line_ = false;
}

boost::asio::mutable_buffer RequestReader::prepare(std::size_t most) {
  return buffer_.prepare(std::min(most, limits_.read_buffer_max - buffer_.size()));
}

boost::asio::mutable_buffer RequestReader::prepare_first() { return prepare(limits_.first_read); }

// As the HTTP library's own reads of a head: at least the free room of what is allocated.
boost::asio::mutable_buffer RequestReader::prepare_head() {
  return prepare(beast::read_size(buffer_, limits_.head_read));
}

boost::asio::mutable_buffer RequestReader::prepare_body() { return prepare(limits_.body_read); }

// A request that could not be parsed, refused with the status of the limit or rule it broke.
Progress RequestReader::failed(beast::error_code ec) const {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return {Progress::refused, 431};
  }
  if (ec == http::error::body_limit) return {Progress::refused, 413};
  return {Progress::refused, 400};
}

Progress RequestReader::parse_head() {
  while (!parser_->is_header_done()) {
    beast::error_code ec = http::error::need_more;
    std::size_t used = 0;
    if (buffer_.size() > 0) {
      try {
        used = parser_->put(buffer_.data(), ec);
      } catch (const std::length_error&) {
        // A field longer than the library takes, which only a head limit past it lets through.
        return {Progress::refused, 431};
      }
      buffer_.consume(used);
    }
    if (ec && ec != http::error::need_more) return failed(ec);
    if (parser_->is_header_done()) break;
    if (ec == http::error::need_more || used == 0) {
      if (buffer_.size() >= limits_.read_buffer_max) return {Progress::refused, 431};
      return {Progress::need_more};
    }
  }
  return {Progress::done};
}

namespace {

// The limits and framing rules a head must pass before anything else looks at it, in order;
// the first it breaks refuses it. Two Host fields could name two hosts, and the checks on the
// host would read only one of them.
struct HeadRule {
  int status;
  bool (*broken)(const Head& head, const ReadLimits& limits);
};
constexpr HeadRule kHeadRules[] = {
    {431, [](const Head& h, const ReadLimits& l) { return field_count(h) > l.fields_max; }},
    {414, [](const Head& h, const ReadLimits& l) { return h.target().size() > l.target_max; }},
    {400, [](const Head& h, const ReadLimits&) { return h.count(http::field::host) > 1; }},
};

}  // namespace

std::optional<int> RequestReader::head_refusal(const Head& head) const {
  for (const auto& rule : kHeadRules) {
    if (rule.broken(head, limits_)) return rule.status;
  }
  return transfer_coding_refusal(values_of(head, http::field::transfer_encoding));
}

RequestReader::HeadVerdict RequestReader::judge_head(const std::vector<Route>& routes, int port,
                                                     const std::string& remote) {
  HeadVerdict verdict{};
  const Head& head = parser_->get();
  head_fields_ = field_count(head);
  if (const auto status = head_refusal(head)) {
    verdict.kind = HeadVerdict::refuse_status;
    verdict.status = *status;
    return verdict;
  }
  if (parser_->is_done()) {
    verdict.kind = HeadVerdict::answer_now;
    return verdict;
  }
  verdict.request = request_of(head, remote, head_fields_);
  if (auto refused = refusal_of_head(routes, port, verdict.request)) {
    verdict.kind = HeadVerdict::refuse_answer;
    verdict.answer = std::move(refused);
    return verdict;
  }
  if (parser_->chunked()) {
    in_chunk_line_ = true;
    parser_->on_chunk_header(chunk_header_seen_);
    parser_->on_chunk_body(chunk_data_seen_);
  }
  verdict.kind = HeadVerdict::read_body;
  verdict.send_continue = waits_for_continue(head);
  return verdict;
}

// The body is parsed here rather than by the library's read loop, which reads on until a
// chunk-size line is whole: the bytes of an unfinished line are checked as they come.
Progress RequestReader::parse_body() {
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::length_error&) {
      // A trailer field longer than a field can be (64 KiB) that arrived whole before the
      // line's cap saw it: the parser throws instead of failing. Refused as the cap refuses it.
      return {Progress::refused, 400};
    }
    buffer_.consume(used);
    body_wire_bytes_ += used;
    if (ec == http::error::need_more) break;
    if (ec) return failed(ec);
  }
  if (parser_->is_done()) return {Progress::done};
  if (const auto status = framing_refusal()) return {Progress::refused, *status};
  // Only an unfinished chunk-size line or trailer stays unparsed: a full buffer is one too long.
  if (buffer_.size() >= limits_.read_buffer_max) return {Progress::refused, 400};
  return {Progress::need_more};
}

// The bytes of a chunked body that the parser's limits do not count.
std::optional<int> RequestReader::framing_refusal() const {
  const std::uint64_t framing = body_wire_bytes_ + buffer_.size() - parser_->get().body().size();
  if (framing > limits_.framing_max) return 413;
  if (!in_chunk_line_) return std::nullopt;
  const std::string_view pending(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (pending.size() > limits_.chunk_line_max || has_bare_line_feed(pending)) return 400;
  return std::nullopt;
}

Request RequestReader::take_request(const std::string& remote) {
  http::request<http::string_body> message = parser_->release();
  keep_alive_ = message.keep_alive();
  head_only_ = message.method() == http::verb::head;
  http_10_ = message.version() == 10;
  Request req = request_of(message, remote, head_fields_);
  req.body = std::move(message.body());
  return req;
}

Request RequestReader::refused_request(const std::string& remote) const {
  Request req;
  if (parser_->is_header_done()) {
    req.method = std::string(parser_->get().method_string());
    req.target = std::string(parser_->get().target());
  } else {
    req.method = req.target = "-";
  }
  req.remote_addr = remote;
  return req;
}

bool RequestReader::refused_head_only() const {
  return parser_->is_header_done() && parser_->get().method() == http::verb::head;
}

}  // namespace tarnholm::server
