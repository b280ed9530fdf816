// A small blocking HTTP/1.1 client for the tests, on plain POSIX sockets: whole requests built
// from a method, a path, header fields and a body (URL-encoded or multipart forms included), and
// answers read by Content-Length or to the end of the connection. RawConnection sends bytes
// exactly as given, for framing and timeout tests. One object per thread.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnholm::test_support {

using Headers = std::multimap<std::string, std::string>;
using Params = std::multimap<std::string, std::string>;

struct MultipartItem {
  std::string name;
  std::string content;
  std::string filename;  // set: an uploaded file
  std::string content_type;
};
using MultipartItems = std::vector<MultipartItem>;

struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t get_header_value_count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers) n += same_name(k, name);
    return n;
  }
  std::string get_header_value(std::string_view name, std::size_t index = 0) const {
    for (const auto& [k, v] : headers) {
      if (same_name(k, name) && index-- == 0) return v;
    }
    return {};
  }
  bool has_header(std::string_view name) const { return get_header_value_count(name) > 0; }

  static bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  }
};
// Empty when no answer came (refused or closed connection, timeout, garbage).
using Result = std::optional<Answer>;

inline std::string url_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 0xF]};
    }
  }
  return out;
}

inline std::string encode_form(const Params& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += url_encode(k) + "=" + url_encode(v);
  }
  return out;
}

inline constexpr std::string_view kTestBoundary = "----tarnholm-test-7MA4YWxkTrZu0gW";

inline std::string encode_multipart(const MultipartItems& items) {
  std::string out;
  for (const auto& item : items) {
    out += "--" + std::string(kTestBoundary) + "\r\nContent-Disposition: form-data; name=\"" +
           item.name + "\"";
    if (!item.filename.empty()) out += "; filename=\"" + item.filename + "\"";
    out += "\r\n";
    if (!item.content_type.empty()) out += "Content-Type: " + item.content_type + "\r\n";
    out += "\r\n" + item.content + "\r\n";
  }
  out += "--" + std::string(kTestBoundary) + "--\r\n";
  return out;
}

// One TCP connection to 127.0.0.1:`port`, bytes in and out exactly as given.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) {
      int on = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(RawConnection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

  // False when the server has closed or reset the connection meanwhile.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void shutdown_sending() { ::shutdown(fd_, SHUT_WR); }

  // Drops the connection with a reset instead of a close (SO_LINGER 0), as a crashed client or a
  // lost network does: the server's next read or write on it fails with ECONNRESET.
  void reset() {
    if (fd_ < 0) return;
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
  }

  // Receives at least `bytes` more (kept for read_answer); false when the stream ended or
  // `timeout` passed first.
  bool receive(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::size_t want = pending_.size() + bytes;
    while (pending_.size() < want) {
      if (!fill(deadline)) return false;
    }
    return true;
  }

  // One answer; `head_request`: the answer to a HEAD has no body whatever its length says.
  // A 100 Continue before it is skipped unless `keep_interim`.
  Result read_answer(bool head_request = false,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30),
                     bool keep_interim = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) return std::nullopt;
    }
    Answer answer;
    const std::string head = pending_.substr(0, head_end);
    pending_.erase(0, head_end + 4);
    if (!head.starts_with("HTTP/1.") || head.size() < 12) return std::nullopt;
    answer.status = std::stoi(head.substr(9, 3));
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        answer.headers.emplace_back(line.substr(0, colon), value);
      }
      at = next;
    }
    if (answer.status == 100 && !keep_interim) return read_answer(head_request, timeout);
    if (answer.status == 100) return answer;
    const bool bodyless = head_request || answer.status == 304 || answer.status == 204;
    const std::string length = answer.get_header_value("Content-Length");
    if (bodyless) return answer;
    if (!length.empty()) {
      const std::size_t want = std::stoull(length);
      while (pending_.size() < want) {
        if (!fill(deadline)) return std::nullopt;
      }
      answer.body = pending_.substr(0, want);
      pending_.erase(0, want);
    } else {
      while (fill(deadline)) {
      }
      answer.body = std::move(pending_);
      pending_.clear();
    }
    return answer;
  }

  // Bytes received but not yet taken by read_answer.
  std::size_t unread_bytes() const { return pending_.size(); }

  // True when the server closes the connection (end of stream or reset) within `timeout`;
  // bytes that come first are kept for read_answer.
  bool closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!fill(deadline)) return std::chrono::steady_clock::now() < deadline;
    }
    return false;
  }

 private:
  // Reads more into pending_; false at the end of the stream, on an error or at the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
};

// A request per connection ("Connection: close"), Host filled in unless given.
class HttpClient {
 public:
  HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

  Result send(const std::string& method, const std::string& path, const Headers& headers = {},
              std::string_view body = {}, std::string_view content_type = {}) const {
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (headers.find("Host") == headers.end())
      request += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n";
    for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
    if (!content_type.empty()) request += "Content-Type: " + std::string(content_type) + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT") {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    RawConnection connection(port_);
    if (!connection.connected()) return std::nullopt;
    // A server that refuses early may close before the whole body is sent: its answer counts.
    connection.send(request);
    connection.send(body);
    return connection.read_answer(method == "HEAD");
  }

  Result Get(const std::string& path, const Headers& headers = {}) const {
    return send("GET", path, headers);
  }
  Result Head(const std::string& path, const Headers& headers = {}) const {
    return send("HEAD", path, headers);
  }
  Result Options(const std::string& path, const Headers& headers = {}) const {
    return send("OPTIONS", path, headers);
  }
  Result Delete(const std::string& path, const Headers& headers = {}) const {
    return send("DELETE", path, headers);
  }
  Result Post(const std::string& path, std::string_view body, std::string_view content_type) const {
    return send("POST", path, {}, body, content_type);
  }
  Result Post(const std::string& path, const Headers& headers, std::string_view body,
              std::string_view content_type) const {
    return send("POST", path, headers, body, content_type);
  }
  Result Put(const std::string& path, const Headers& headers, std::string_view body,
             std::string_view content_type) const {
    return send("PUT", path, headers, body, content_type);
  }
  Result Post(const std::string& path, const Params& params) const {
    return send("POST", path, {}, encode_form(params), "application/x-www-form-urlencoded");
  }
  Result Post(const std::string& path, const MultipartItems& items) const {
    return send("POST", path, {}, encode_multipart(items),
                "multipart/form-data; boundary=" + std::string(kTestBoundary));
  }

 private:
  std::string host_;
  int port_;
};

}  // namespace tarnholm::test_support
