#include "server/multipart.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/errors.hpp"
#include "common/text.hpp"

namespace tarnholm::server {
namespace {

constexpr std::size_t kBoundaryMax = 70;
constexpr std::string_view kCrlf = "\r\n";
// The Content-Disposition parameters that name a form field and mark a file.
constexpr std::string_view kFieldNameParameter = "name";
constexpr std::string_view kFileNameParameter = "filename";

[[noreturn]] void malformed(const std::string& why) { throw BadRequest("multipart body: " + why); }

bool is_boundary_char(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("'()+_,-./:=? ").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// "type; a=b; c=\"d;e\"" → the parameters after the type, quoted values unescaped. One pass:
// a parameter's "=" is looked for only up to the next ";", never to the end of the value, so
// a value of many ";" without "=" costs no more than its length.
std::vector<Parameter> parameters(std::string_view header_value) {
  std::vector<Parameter> out;
  std::size_t i = header_value.find(';');
  while (i != std::string_view::npos && i < header_value.size()) {
    ++i;  // past ';'
    while (i < header_value.size() && (header_value[i] == ' ' || header_value[i] == '\t')) ++i;
    const std::size_t semi = header_value.find(';', i);
    const std::size_t eq = header_value.substr(0, semi).find('=', i);
    if (eq == std::string_view::npos) {
      i = semi;
      continue;
    }
    Parameter p{lower(trim(header_value.substr(i, eq - i))), {}};
    i = eq + 1;
    while (i < header_value.size() && (header_value[i] == ' ' || header_value[i] == '\t')) ++i;
    if (i < header_value.size() && header_value[i] == '"') {
      for (++i; i < header_value.size() && header_value[i] != '"'; ++i) {
        if (header_value[i] == '\\' && i + 1 < header_value.size()) ++i;
        p.value += header_value[i];
      }
      if (i >= header_value.size()) malformed("a quoted parameter is not closed");
      i = header_value.find(';', i);
    } else {
      const std::size_t end = header_value.find(';', i);
      p.value =
          std::string(trim(header_value.substr(i, end == std::string_view::npos ? end : end - i)));
      i = end;
    }
    out.push_back(std::move(p));
  }
  return out;
}

const std::string* find_parameter(const std::vector<Parameter>& params, std::string_view name) {
  for (const auto& p : params) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

// Where the delimiter line that ends the part starting at `from` begins (at its CRLF): CRLF,
// "--", the boundary, then "--" or blanks and CRLF. A boundary-like text followed by anything
// else belongs to the value.
std::size_t next_delimiter(std::string_view body, std::string_view dash_boundary,
                           std::size_t from) {
  const std::string needle = std::string(kCrlf) + std::string(dash_boundary);
  for (std::size_t at = body.find(needle, from); at != std::string_view::npos;
       at = body.find(needle, at + 1)) {
    std::size_t after = at + needle.size();
    if (body.substr(after, 2) == "--") return at;
    while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
    if (body.substr(after, 2) == kCrlf) return at;
  }
  malformed("no closing delimiter");
}

struct PartHeaders {
  std::optional<std::string> name;
  bool is_file = false;
};

PartHeaders read_part_headers(std::string_view block) {
  PartHeaders out;
  while (!block.empty()) {
    const std::size_t end = block.find(kCrlf);
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) malformed("a header field without a name");
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); })) {
      malformed("a header field name that is not a token");
    }
    if (lower(name) != "content-disposition") continue;
    const std::string_view value = trim(line.substr(colon + 1));
    if (lower(trim(value.substr(0, value.find(';')))) != "form-data") continue;
    const auto params = parameters(value);
    if (const auto* n = find_parameter(params, kFieldNameParameter)) out.name = *n;
    out.is_file = find_parameter(params, kFileNameParameter) != nullptr;
  }
  return out;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
  const auto params = parameters(content_type);
  const std::string* boundary = find_parameter(params, "boundary");
  if (boundary == nullptr || boundary->empty()) malformed("no boundary");
  if (boundary->size() > kBoundaryMax) malformed("a boundary longer than 70 characters");
  if (!std::all_of(boundary->begin(), boundary->end(),
                   [](unsigned char c) { return is_boundary_char(c); }) ||
      boundary->back() == ' ') {
    malformed("a boundary with a character it may not hold");
  }
  return *boundary;
}

Pairs parse_multipart_form(std::string_view body, std::string_view boundary) {
  const std::string dash_boundary = "--" + std::string(boundary);
  // The first delimiter opens the body or follows a preamble that is ignored.
  std::size_t at = 0;
  if (!body.starts_with(dash_boundary)) {
    at = next_delimiter(body, dash_boundary, 0) + kCrlf.size();
  }
  Pairs fields;
  while (true) {
    at += dash_boundary.size();
    if (body.substr(at, 2) == "--") return fields;  // the close delimiter; the epilogue is ignored
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (body.substr(at, 2) != kCrlf) malformed("a delimiter line with text after the boundary");
    at += kCrlf.size();

    const std::size_t end = next_delimiter(body, dash_boundary, at);
    // The part runs from `at` to `end`: header fields, a blank line, the value.
    const std::string_view part = body.substr(at, end - at);
    std::size_t blank;
    std::string_view header_block;
    if (part.starts_with(kCrlf)) {
      blank = 0;
    } else {
      blank = part.find("\r\n\r\n");
      if (blank == std::string_view::npos)
        malformed("a part without a blank line after its header fields");
      header_block = part.substr(0, blank);
      blank += kCrlf.size();
    }
    const std::string_view value = part.substr(blank + kCrlf.size());
    const PartHeaders headers = read_part_headers(header_block);
    if (!headers.name) malformed("a part without a form-data name");
    if (!headers.is_file) {
      check_room_for_field(fields);
      fields.emplace_back(*headers.name, std::string(value));
    }
    at = end + kCrlf.size();
  }
}

}  // namespace tarnholm::server
