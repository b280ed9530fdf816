/*
 * Answers GET requests for files on disk, with revalidation. The route handlers at the end pick a
 * folder or one fixed file from the installed settings. Those that take a URL remainder go through
 * send_contained_file, which turns it into a path below that folder, or answers 404, before
 * send_file sees it. send_file opens the file, builds the validators from the open file's status,
 * and then ends in a 304, a 200 that hands the open file to the response, or an error page. There
 * is no shared mutable state here: handlers read the settings and write only to their own
 * exchange.
 */
#include "server/static_files.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/file_names.hpp"
#include "common/text.hpp"
#include "platform/calendar.hpp"
#include "platform/paths.hpp"
#include "platform/serving.hpp"
#include "server/handlers.hpp"
#include "server/settings.hpp"

namespace tarnholm::server {

namespace {

struct ContentType {
  // Written in lower case with the leading dot, because content_type_for lowers the file's
  // extension, dot included, and compares for equality. An entry in upper case would never match.
  std::string_view extension;
  std::string_view type;
};

// Ruffle needs application/wasm to compile its core while streaming; the movies must not go out
// as text.
constexpr std::array<ContentType, 20> content_types{{
    {".swf", "application/x-shockwave-flash"},
    {".wasm", "application/wasm"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".map", "application/json"},
    {".css", "text/css"},
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".xml", "application/xml"},
    {".json", "application/json"},
    {".mp3", "audio/mpeg"},
    {".txt", "text/plain; charset=utf-8"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
}};

// The names come from fixed tables because HTTP dates are English whatever the locale, which
// strftime would follow. tm_mon counts from 0 and tm_year from 1900, hence the bare index and the
// addition. For t = 0 the result is "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::time_t t) {
  const std::tm tm = platform::utc_time(t);
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Size and modification time in hex, inside the quotes that are part of the tag: 4096 bytes
// changed exactly one second after the epoch give "1000-3b9aca00". Nanoseconds let two writes
// within the same second yield different tags where the file system records them.
std::string entity_tag(const platform::FileStatus& st) {
  char text[64];
  const long long mtime_ns =
      static_cast<long long>(st.mtime_seconds) * 1000000000LL + st.mtime_nanoseconds;
  std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(st.size),
                static_cast<unsigned long long>(mtime_ns));
  return text;
}

// Weak comparison: a W/ prefix on either side does not matter for a GET.
bool etag_listed(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    // Without a comma, find gives npos and substr takes the whole rest as the last tag. Splitting
    // on commas suits the tags made by entity_tag, which hold only hex digits, a dash and quotes.
    // For the header W/"a-1", "b-2" and the tag "b-2", the first round fails and the second
    // matches.
    const std::size_t comma = header.find(',');
    std::string_view tag = trim(header.substr(0, comma));
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// If-None-Match decides when present; If-Modified-Since only without it.
bool not_modified(const Request& req, const std::string& etag, std::time_t mtime) {
  // Returns even when no tag matches, so a date that would still fit cannot turn a changed file
  // into a 304.
  if (req.has_header("If-None-Match"))
    return etag_listed(req.get_header_value("If-None-Match"), etag);
  if (req.has_header("If-Modified-Since")) {
    const auto since = platform::parse_http_date(req.get_header_value("If-Modified-Since"));
    // Both sides are whole seconds, so a client that sends back our Last-Modified value compares
    // equal and gets the 304. A date that cannot be parsed leaves since empty, and the file is
    // sent in full.
    return since && mtime <= *since;
  }
  return false;
}

void not_found(Exchange& ex) { answer_default_page(ex.response, 404); }

void busy(Exchange& ex) {
  answer_default_page(ex.response, 503);
  ex.response.set_header("Retry-After", "1");
}

}  // namespace

std::optional<std::string> contained_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  // The explicit length 2 is needed: built from the literal alone, the view would end at the NUL
  // and only the backslash would be looked for.
  if (path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::nullopt;
  // Works on the text alone, keeping a stack of the segments accepted so far. "a/./b/../c.png"
  // pushes a, skips the dot, pushes b, pops it and pushes c.png, giving "a/c.png". Empty segments
  // are dropped, so "a//b/" becomes "a/b".
  std::vector<std::string_view> segments;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment == "..") {
      // Nothing left to pop means the path climbs above its folder at this point. It is refused at
      // once, even if later segments would lead back in.
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (segments.empty()) return std::nullopt;
  std::string joined;
  for (const auto segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

std::string_view content_type_for(std::string_view file_name) {
  // The folder part is cut off first so that a dot in a folder name is not taken for an extension:
  // "v1.2/readme" has none and falls through to the default type.
  const std::size_t slash = file_name.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = lower(base.substr(dot));
    for (const auto& entry : content_types) {
      if (entry.extension == extension) return entry.type;
    }
  }
  return "application/octet-stream";
}

void send_file(Exchange& ex, platform::FileSystem& files, const std::filesystem::path& file) {
  platform::OpenFailure failure = platform::OpenFailure::not_found;
  auto open_file = files.open_for_reading(file, &failure);
  if (!open_file) {
    // Out of descriptors says nothing about the file: "not found" would be cached as an answer.
    if (failure == platform::OpenFailure::out_of_descriptors) return busy(ex);
    return not_found(ex);
  }
  // Asked of the open file rather than of the path, so the size and validators describe the very
  // file that is sent, even if the path is replaced meanwhile. The check for a regular file also
  // turns folders away.
  const auto st = files.status_of(*open_file);
  if (!st || !st->regular) return not_found(ex);

  const std::string etag = entity_tag(*st);
  Response& res = ex.response;
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", http_date(static_cast<std::time_t>(st->mtime_seconds)));
  // The client files may be swapped by the player at any time: cache, but always ask first.
  res.set_header("Cache-Control", "no-cache");
  // Comes after the three headers are set, so a 304 carries the same validators and caching rule
  // as a full answer.
  if (not_modified(ex.request, etag, static_cast<std::time_t>(st->mtime_seconds))) {
    res.status = 304;
    return;
  }
  res.status = 200;
  // The HTTP layer sends the open file itself, inside the kernel where it can.
  res.set_file(std::move(open_file), st->size,
               content_type_for(platform::utf8_text(file.filename())));
}

void send_contained_file(Exchange& ex, platform::FileSystem& files,
                         const std::filesystem::path& folder, std::string_view path) {
  const auto relative = contained_path(path);
  if (!relative) return not_found(ex);
  // contained_path has judged only the text; path_inside makes the actual join to the folder and
  // may still refuse it.
  const auto file = path_inside(folder, *relative, Reach::subfolders);
  if (!file) return not_found(ex);
  send_file(ex, files, *file);
}

void crossdomain(Exchange& ex, platform::FileSystem& files) {
  send_file(ex, files, settings().STUB_DIR / "crossdomain.xml");
}

// This route and the two below name subfolders of the templates folder, so a remainder cannot
// climb to the page templates beside them.
void images(Exchange& ex, platform::FileSystem& files) {
  send_contained_file(ex, files, settings().TEMPLATES_DIR / "img", ex.path_param);
}

void css(Exchange& ex, platform::FileSystem& files) {
  send_contained_file(ex, files, settings().TEMPLATES_DIR / "css", ex.path_param);
}

void scripts(Exchange& ex, platform::FileSystem& files) {
  send_contained_file(ex, files, settings().TEMPLATES_DIR / "js", ex.path_param);
}

// This handler and the next two ignore the request's path and answer one fixed movie each.
void similar_05122012_projectiles(Exchange& ex, platform::FileSystem& files) {
  send_file(ex, files, settings().ASSETS_DIR / "swf" / "20130417_projectiles.swf");
}

void similar_05122012_magicParticles(Exchange& ex, platform::FileSystem& files) {
  send_file(ex, files, settings().ASSETS_DIR / "swf" / "20131010_magicParticles.swf");
}

void similar_05122012_dynamic(Exchange& ex, platform::FileSystem& files) {
  send_file(ex, files, settings().ASSETS_DIR / "swf" / "120608_dynamic.swf");
}

void static_assets_loader(Exchange& ex, platform::FileSystem& files) {
  send_contained_file(ex, files, settings().ASSETS_DIR, ex.path_param);
}

}  // namespace tarnholm::server
