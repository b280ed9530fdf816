/*
 * Builds the answers that handlers and the dispatcher send, and keeps the header list they are
 * written to. The answer_ functions set a status and hand their bytes to Response, which holds its
 * content in one of three forms: an own string, shared bytes or an open file. Each setter drops
 * the other two forms and replaces Content-Type, so the last call decides what is sent. Headers
 * set earlier stay until reset(). Text put into the error pages is escaped here, while answer_html
 * takes its markup as given.
 */
#include "server/http.hpp"

#include <algorithm>
#include <boost/json/value.hpp>

#include "common/text.hpp"
#include "json/writers.hpp"

namespace tarnholm::server {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";

struct DefaultPage {
  int status;
  const char* title;
  const char* text;
};

// Looked up by status in default_page_body; a status without a row gets its bare number as title
// and a general sentence.
constexpr DefaultPage kDefaultPages[] = {
    {400, "Bad Request", "The request lacks a value that this address needs, or is malformed."},
    {403, "Forbidden", "This server answers only the browser of this computer."},
    {404, "Not Found", "Nothing is served at this address."},
    {405, "Method Not Allowed", "This address does not take this request method."},
    {413, "Payload Too Large", "The request body is larger than this server accepts."},
    {414, "URI Too Long", "The request address is longer than this server accepts."},
    {431, "Request Header Fields Too Large",
     "The request's header fields are larger or more numerous than this server accepts."},
    {500, "Internal Server Error",
     "The server failed while handling this request; its console tells more."},
    {501, "Not Implemented", "The request's body is sent in a coding this server does not read."},
    {503, "Service Unavailable",
     "The server is too busy to answer this now; try again in a moment."},
};

// The name for browsers that ignore filename*: printable ASCII without quotes or backslashes.
std::string ascii_fallback(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores: "né.json"
    // gives "n__.json". A quote or backslash would break the quoted file name in the header.
    out.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
  }
  return out;
}

// Fit for element text and for attributes in double quotes; the single quote is left alone, so
// don't use it inside single-quoted attributes. Text that is already escaped would be escaped
// twice.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Another site's page must not show ours inside a frame and lure the player's clicks onto our
// buttons (a restore, a new village): browsers honour either header, old ones the first.
void forbid_framing(Response& res) {
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
}

}  // namespace

std::string request_header(const Exchange& ex, const std::string& name) {
  return ex.request.get_header_value(name);
}

// Removing first leaves exactly one field of this name, whatever its letter case was, and moves it
// to the end of the list.
void Headers::set(std::string_view name, std::string value) {
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& field) { return equal_ignoring_case(field.first, name); });
}

// The name ignores case but the prefix does not. Other fields of the same name stay, which matters
// for headers that may repeat, such as Set-Cookie.
void Headers::remove_starting_with(std::string_view name, std::string_view prefix) {
  std::erase_if(fields_, [&](const auto& field) {
    return equal_ignoring_case(field.first, name) && field.second.starts_with(prefix);
  });
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(),
                    [&](const auto& field) { return equal_ignoring_case(field.first, name); }));
}

std::string Headers::get(std::string_view name, std::size_t index) const {
  for (const auto& [n, v] : fields_) {
    // `index` counts down only on fields whose name matches, because && skips the right side
    // otherwise. With index 1, the first match lowers it to 0 and the second is returned.
    if (equal_ignoring_case(n, name) && index-- == 0) return v;
  }
  // An index past the last match gives an empty string, just as a field with an empty value does;
  // count() tells them apart.
  return {};
}

// Status and other headers are left alone, so a caller may set them before or after the content.
void Response::set_content(std::string bytes, std::string_view content_type) {
  body = std::move(bytes);
  shared_.reset();
  file_.reset();
  headers.set("Content-Type", std::string(content_type));
}

// Takes a share of the bytes instead of filling `body`, which is why `body` must be emptied.
void Response::set_shared_content(json::SharedBytes bytes, std::string_view content_type) {
  body.clear();
  shared_ = std::move(bytes);
  file_.reset();
  headers.set("Content-Type", std::string(content_type));
}

// `size` is taken from the caller and not measured here, so it has to belong to this open file.
void Response::set_file(std::shared_ptr<const platform::OpenFile> file, std::uint64_t size,
                        std::string_view content_type) {
  body.clear();
  shared_.reset();
  file_ = std::move(file);
  file_size_ = size;
  headers.set("Content-Type", std::string(content_type));
}

// Returns to a fresh 200 without headers or content. answer_failure counts on this to wipe a
// half-built answer, so a new field of Response has to be cleared here too.
void Response::reset() {
  status = 200;
  headers = {};
  body.clear();
  shared_.reset();
  file_.reset();
  file_size_ = 0;
  replaced_ = {};
}

void answer_json(Response& res, const boost::json::value& doc) {
  answer_json_bytes(res, json::dump_wire(doc));
}

// Sets the status back to 200, so a caller that wants another must set it afterwards.
void answer_json_bytes(Response& res, std::string bytes) {
  res.status = 200;
  res.set_content(std::move(bytes), kJson);
}

void answer_empty(Response& res, int status) {
  res.status = status;
  res.set_content(std::string{}, kHtml);
}

void redirect(Response& res, const std::string& location) {
  res.status = 302;
  // The location goes into the header unchanged; the caller has to encode it.
  res.set_header("Location", location);
  res.set_content(std::string{}, kHtml);
}

// For pages with buttons to press: the framing ban goes on here, so a page sent through
// set_content directly would lack it.
void answer_html(Response& res, std::string body) {
  res.status = 200;
  res.set_content(std::move(body), kHtml);
  forbid_framing(res);
}

void answer_attachment(Response& res, std::string bytes, std::string_view file_name) {
  res.status = 200;
  // Two forms of one name: browsers that know filename* prefer it and get the full UTF-8 name,
  // others fall back to the plain ASCII one.
  res.set_header("Content-Disposition", "attachment; filename=\"" + ascii_fallback(file_name) +
                                            "\"; filename*=UTF-8''" + percent_encode(file_name));
  res.set_content(std::move(bytes), kJson);
}

// A non-empty `given_text` replaces the table's sentence but not its title, so a 413 keeps "413
// Payload Too Large" above a more exact explanation.
std::string default_page_body(int status, std::string_view given_text) {
  std::string title = std::to_string(status);
  std::string text = "The server cannot answer this request.";
  for (const auto& page : kDefaultPages) {
    if (page.status == status) {
      title += std::string(" ") + page.title;
      text = page.text;
    }
  }
  if (!given_text.empty()) text = given_text;
  // Escaped once up front because the title is used twice, in the head and in the heading; `text`
  // is escaped where it is inserted.
  title = html_escaped(title);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title +
         "</title>\n<link rel=\"icon\" href=\"/img/icon.png\">\n"
         "<link rel=\"stylesheet\" href=\"/css/pages.css\">\n</head>\n<body>\n"
         "<header class=\"bar\"><h1>Tarnholm</h1></header>\n<main class=\"card error\">\n<h2>" +
         title + "</h2>\n<p>" + html_escaped(text) +
         "</p>\n<p><a class=\"button\" href=\"/\">Back to your villages</a></p>\n</main>\n"
         "</body>\n</html>\n";
}

void answer_default_page(Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(default_page_body(status, text), kHtml);
  forbid_framing(res);
}

void answer_refused_browser(Response& res, std::string_view own_address, Refusal why) {
  // The address lands both inside a double-quoted href and in visible text; this one escaping
  // serves both.
  const std::string address = html_escaped(own_address);
  const std::string_view what =
      why == Refusal::other_site
          ? "Another website tried to use this game server from your browser, for example to "
            "change a village or to make a new one. The server refused: none of your villages "
            "was read or changed."
          : "This page was opened under another name than this computer's own address. The "
            "server answers only the browser of this computer at its own address, so it refused: "
            "none of your villages was read or changed.";
  res.status = 403;
  // The site's colours inline: no stylesheet may be fetched under a stranger's name.
  res.set_content(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>403 Refused</title>\n<style>body{margin:0;background:#f6efe1;color:#2b241d;"
      "font:16px/1.45 system-ui,sans-serif}header{padding:.8rem 1.5rem;background:#4a3523;"
      "color:#fffaf0}header p{margin:0;font-size:1.5rem;font-weight:700;letter-spacing:.06em}"
      "main{width:min(34rem,calc(100% - 2rem));margin:2.5rem auto;padding:1.5rem 1.75rem;"
      "background:#fffaf0;border:1px solid #e2d5bd;border-radius:12px}h1{margin-top:0;"
      "font-size:1.4rem}a{color:#3c5f2c;font-weight:600}</style>\n</head>\n<body>\n"
      "<header><p>Tarnholm</p></header>\n<main>\n<h1>403: Refused, nothing changed</h1>\n<p>" +
          std::string(what) + "</p>\n<p>To play, open <a href=\"" + address + "\">" + address +
          "</a> in your browser.</p>\n</main>\n</body>\n</html>\n",
      kHtml);
  forbid_framing(res);
}

}  // namespace tarnholm::server
