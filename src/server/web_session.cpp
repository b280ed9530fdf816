/*
 * Keeps the session in a signed cookie, so the server stores nothing between requests. Reading
 * finds the cookie, verifies its signature and only then parses the JSON inside; writing
 * serializes the entries, signs the encoded text and replaces the Set-Cookie header. The changed
 * flag links the two: it is raised by edits and by a rejected cookie, and without it nothing is
 * written. Reading and writing must use the same key.
 */
#include "server/web_session.hpp"

#include <algorithm>
#include <array>
#include <boost/json.hpp>

#include "json/values.hpp"
#include "platform/crypto.hpp"
#include "server/http.hpp"

namespace tarnholm::server {
namespace {

// A character's position is its 6-bit value, from A = 0 to _ = 63, and both directions rely on
// this order.
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for anything outside the alphabet, including the padding sign "=", which the encoder
// never writes.
int sextet_of(char c) {
  auto at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

using Mac = platform::Sha256Mac;

Mac sign(std::string_view text, std::string_view key) { return platform::hmac_sha256(key, text); }

// Only a view of the bytes: the Mac must outlive it.
std::string_view as_text(const Mac& mac) {
  return {reinterpret_cast<const char*>(mac.data()), mac.size()};
}

std::optional<WebSession> session_from_payload(std::string_view payload_json) {
  boost::system::error_code ec;
  boost::json::value payload = boost::json::parse(payload_json, ec);
  if (ec || !payload.is_object()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& member : payload.as_object()) {
    // One member that is not a text rejects the whole payload rather than being skipped.
    if (!member.value().is_string()) return std::nullopt;
    const auto& text = member.value().get_string();
    entries.emplace_back(std::string(member.key()), std::string(text.data(), text.size()));
  }
  return WebSession(std::move(entries));
}

// The session cookie's value from every Cookie header, or nothing when the browser sent none.
std::optional<std::string> cookie_value(const Request& req) {
  for (std::size_t i = 0, n = req.headers.count("Cookie"); i < n; ++i) {
    const std::string header = req.headers.get("Cookie", i);
    std::string_view rest = header;
    while (!rest.empty()) {
      auto end = rest.find(';');
      std::string_view pair = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      auto eq = pair.find('=');
      // The name must match in full, and the first match across the headers wins.
      if (eq == std::string_view::npos || pair.substr(0, eq) != web_session_cookie_name) continue;
      std::string_view value = pair.substr(eq + 1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WebSession::get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void WebSession::set(std::string_view key, std::string value) {
  // Raised without comparing values, so setting a key to the text it already has also leads to a
  // new cookie.
  changed_ = true;
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

void WebSession::remove(std::string_view key) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  if (it == entries_.end()) return;
  entries_.erase(it);
  changed_ = true;
}

std::string WebSession::describe() const {
  boost::json::object shown;
  for (const auto& [k, v] : entries_) shown[k] = v;
  return json::quoted(shown);
}

// Collects bytes in a bit buffer and takes six bits at a time from the top. "M" (01001101) gives
// 010011 = T, and the remaining 01 is filled up with zeros to 010000 = Q, so the result is "TQ".
// Old bits left high in the buffer are masked off or shifted out.
std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // A single character left over after groups of four carries 6 bits, too few for a byte, so no
  // encoder output has this length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int sextet = sextet_of(c);
    if (sextet < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(sextet);
    bits += 6;
    // "TQ" brings 12 bits: eight make "M" and four zeros remain. "TR" would give the same byte but
    // leaves 0001, so it is refused below.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero: one byte string has exactly one spelling.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string encode_web_session(const WebSession& session, std::string_view key) {
  boost::json::object payload;
  for (const auto& [k, v] : session.entries()) payload[k] = v;
  // The signature covers the encoded text, not the JSON, so decoding can verify it before parsing
  // anything.
  std::string signed_part = base64url_encode(boost::json::serialize(payload));
  Mac mac = sign(signed_part, key);
  return signed_part + "." + base64url_encode(as_text(mac));
}

std::optional<WebSession> decode_web_session(std::string_view cookie_value, std::string_view key) {
  // The alphabet has no dot, so the first one is the separator; a second would land in the
  // signature part and fail to decode.
  auto dot = cookie_value.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view signed_part = cookie_value.substr(0, dot);
  auto given_mac = base64url_decode(cookie_value.substr(dot + 1));
  if (!given_mac || given_mac->size() != Mac{}.size()) return std::nullopt;
  Mac expected = sign(signed_part, key);
  const std::span given(reinterpret_cast<const unsigned char*>(given_mac->data()),
                        given_mac->size());
  // The comparison's duration does not reveal how many leading bytes agree.
  if (!platform::equal_in_constant_time(expected, given)) return std::nullopt;
  auto payload = base64url_decode(signed_part);
  if (!payload) return std::nullopt;
  return session_from_payload(*payload);
}

WebSession read_web_session(const Request& req, std::string_view key) {
  auto value = cookie_value(req);
  if (!value) return {};
  if (auto session = decode_web_session(*value, key)) return *session;
  WebSession rejected;
  // Makes write_web_session send a fresh cookie over the rejected one. A request with no cookie
  // returns an unchanged session above and causes no header.
  rejected.mark_changed();
  return rejected;
}

void write_web_session(Response& res, const WebSession& session, std::string_view key) {
  if (!session.needs_writing()) return;
  const std::string prefix = std::string(web_session_cookie_name) + "=";
  // The prefix ends in "=", so a cookie whose longer name merely starts the same way is kept.
  res.headers.remove_starting_with("Set-Cookie", prefix);
  res.headers.emplace(
      "Set-Cookie", prefix + encode_web_session(session, key) + "; Path=/; HttpOnly; SameSite=Lax");
}

}  // namespace tarnholm::server
