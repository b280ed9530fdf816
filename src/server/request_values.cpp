/*
 * Turns a request's target and body into two ordered lists of decoded pairs, one for the query and
 * one for the form, and looks values up in them. from_request() fills both, and the lookups then
 * scan them front to back, so list order decides which duplicate wins. URL-encoded text passes a
 * field cap before each pair is added, which bounds the work a request can cause. A missing
 * required value or a broken cap leaves as an exception that carries the refusal.
 */
#include "server/request_values.hpp"

#include "common/errors.hpp"
#include "common/text.hpp"
#include "server/http.hpp"
#include "server/multipart.hpp"

namespace tarnholm::server {
namespace {

// Values longer than this are cut in the console dump: a command batch runs to many kilobytes.
// A key is cut there too (no key of the client comes near it): with the field cap, the dump of
// any request stays within about 150 KB.
constexpr std::size_t kDumpValueMax = 120;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a blank and %XX a byte; a "%" not followed by two hex digits stays as it is.
std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      // For "%2B", 2 * 16 + 11 gives 43, a plus sign; it goes straight to the output, so it is not
      // read again as a blank.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The media type of a Content-Type header, lower case, without its parameters.
std::string media_type(std::string_view content_type) {
  return lower(trim(content_type.substr(0, content_type.find(';'))));
}

// Null means the key is absent, which callers tell apart from an empty value. The pointer reaches
// into `pairs` and holds only while that list is unchanged.
const std::string* find_in(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return &v;
  }
  return nullptr;
}

void dump_source(std::string& out, std::string_view label, const Pairs& pairs) {
  out += label;
  out += '{';
  bool first = true;
  for (const auto& [k, v] : pairs) {
    if (!first) out += ", ";
    first = false;
    out += console_value(k, kDumpValueMax);
    out += '=';
    if (v.size() <= kDumpValueMax) {
      out += v;
    } else {
      out.append(v, 0, kDumpValueMax);
      // The count is the full length: a value of 300 bytes shows its first 120, then "...(300
      // chars)".
      out += "...(" + std::to_string(v.size()) + " chars)";
    }
  }
  out += '}';
}

}  // namespace

void check_room_for_field(const Pairs& pairs) {
  // With 999 pairs one more may be added; with 1000 the next one throws.
  if (pairs.size() < request_fields_max) return;
  throw OverLimit(413, "The request holds more than " + with_thousands(request_fields_max) +
                           " form fields; this server takes at most " +
                           with_thousands(request_fields_max) + ".");
}

Pairs parse_urlencoded(std::string_view text) {
  Pairs pairs;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr() would return the same
    // text and the loop would never end.
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    // Empty pieces, as in "a&&b", make no field and do not count toward the cap.
    if (piece.empty()) continue;
    check_room_for_field(pairs);
    // The split comes before decoding, so "a%26b=1" stays one field with the key "a&b".
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_component(piece), std::string{});
    } else {
      pairs.emplace_back(decode_component(piece.substr(0, eq)),
                         decode_component(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

RequestValues RequestValues::from_request(const Request& req, std::string_view body) {
  Pairs query;
  std::string_view target = req.target;
  if (std::size_t q = target.find('?'); q != std::string_view::npos) {
    try {
      query = parse_urlencoded(target.substr(q + 1));
    } catch (const OverLimit&) {
      // The parser throws 413, which suits a body; here the address is too long, so the error is
      // replaced with a 414.
      throw OverLimit(414, "The request address holds more than " +
                               with_thousands(request_fields_max) +
                               " query values; this server takes at most " +
                               with_thousands(request_fields_max) + ".");
    }
  }
  Pairs form;
  if (req.method != "GET" && req.method != "HEAD") {
    // The header is kept whole beside `media`, which has lost its parameters and case: the
    // boundary is read from the original. Any other media type leaves the form empty.
    const std::string content_type = req.get_header_value("Content-Type");
    const std::string media = media_type(content_type);
    if (media == "multipart/form-data") {
      form = parse_multipart_form(body, multipart_boundary(content_type));
    } else if (media == "application/x-www-form-urlencoded") {
      form = parse_urlencoded(body);
    }
  }
  return RequestValues(std::move(query), std::move(form));
}

// A key present with an empty value in the query still hides the form's value.
std::optional<std::string> RequestValues::get(std::string_view key) const {
  if (const auto* v = find_in(query_, key)) return *v;
  if (const auto* v = find_in(form_, key)) return *v;
  return std::nullopt;
}

std::string RequestValues::required(std::string_view key) const {
  auto value = get(key);
  if (!value) throw BadRequest("missing request value '" + std::string(key) + "'");
  return std::move(*value);  // a value may be megabytes: one copy is enough
}

std::optional<std::string> RequestValues::form_value(std::string_view key) const {
  if (const auto* v = find_in(form_, key)) return *v;
  return std::nullopt;
}

std::string RequestValues::dump() const {
  std::string out;
  dump_source(out, "query", query_);
  out += ' ';
  dump_source(out, "form", form_);
  return out;
}

std::string read_client_identity(const RequestValues& values) {
  std::string userid = values.required("USERID");
  // Called only for its throw; the order of these calls decides which missing key is named.
  values.required("user_key");
  values.get("qzdebug");
  values.required("language");
  return userid;
}

}  // namespace tarnholm::server
