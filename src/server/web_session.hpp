// The browser's web session: a few named texts (USERID, GAMEVERSION) kept by the browser in one
// cookie signed with HMAC-SHA256 under the server's key. Only the page handlers use it.
// Pure functions and per-request values: any thread may call.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnholm::server {

struct Request;
class Response;

inline constexpr std::string_view web_session_cookie_name = "tarnholm_session";

// The session's keys in the order they were first set.
class WebSession {
 public:
  WebSession() = default;
  // A session as a request brought it: not changed yet. Keys are expected to be distinct.
  explicit WebSession(std::vector<std::pair<std::string, std::string>> entries)
      : entries_(std::move(entries)) {}

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  // Removing an absent key is no error and changes nothing.
  void remove(std::string_view key);

  bool empty() const { return entries_.empty(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // True once the contents differ from what the request brought, or when the request brought a
  // cookie that had to be rejected (so the browser's bad cookie gets replaced).
  bool needs_writing() const { return changed_; }
  void mark_changed() { changed_ = true; }

  // "{'USERID': '...', 'GAMEVERSION': '...'}", for the console.
  std::string describe() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  bool changed_ = false;
};

// The cookie value for `session`: base64url(JSON object of texts) "." base64url(HMAC-SHA256).
std::string encode_web_session(const WebSession& session, std::string_view key);

// The session held by a cookie value, or nothing when the value is malformed or its signature
// does not verify under `key`.
std::optional<WebSession> decode_web_session(std::string_view cookie_value, std::string_view key);

// The session of the request's cookie under `key`; an empty session when there is none or it
// does not verify.
WebSession read_web_session(const Request& req, std::string_view key);

// Sets the session cookie on `res` (replacing one set earlier on the same response) when the
// session needs writing. Call after every change, so that an answer cut short by a failure still
// carries the session as it stood.
void write_web_session(Response& res, const WebSession& session, std::string_view key);

// Helpers shared with the tests.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tarnholm::server
