// The parsers of a request's values in memory, fast enough to fuzz (the socket target runs a few
// dozen inputs a second): URL-encoded forms and query strings, multipart bodies and their
// boundary parameter, cookies and the percent-decoded path. The input is "prefix NUL unit NUL
// suffix": the text parsed is the prefix, the unit repeated to 512 KiB, and the suffix, so that
// a shape that costs more than linear time at that size runs past the low -timeout scripts/attack
// gives this target (a quadratic parse of 512 KiB took 8 s). Without a NUL the input is
// parsed as it is.
//   - Every parser answers or refuses (BadRequest, OverLimit); nothing else escapes.
//   - No source yields more than request_fields_max fields, and the fields of a body hold no
//     more bytes than the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.hpp"
#include "fuzz_support.hpp"
#include "server/dispatch.hpp"
#include "server/http.hpp"
#include "server/multipart.hpp"
#include "server/request_values.hpp"
#include "server/web_session.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using server::Pairs;

constexpr std::size_t kGrown = 512 * 1024;
constexpr std::size_t kTargetMax = 8 * 1024;

std::string grown(std::string_view input) {
  if (input.find('\0') == std::string_view::npos) return std::string(input);
  const auto [prefix, rest] = fuzzing::split_at_nul(input);
  const auto [unit, suffix] = fuzzing::split_at_nul(rest);
  std::string text(prefix);
  if (!unit.empty()) {
    while (text.size() + unit.size() + suffix.size() <= kGrown) text += unit;
  }
  text += suffix;
  return text;
}

void check_fields(const Pairs& pairs, std::size_t source_size, const char* what) {
  if (pairs.size() > server::request_fields_max) finding("more fields than the cap", what);
  std::size_t bytes = 0;
  for (const auto& [k, v] : pairs) bytes += k.size() + v.size();
  if (bytes > source_size) finding("fields hold more bytes than their source", what);
}

template <class Parse>
void refused_or_parsed(Parse&& parse) {
  try {
    parse();
  } catch (const BadRequest&) {
  } catch (const OverLimit&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = grown(fuzzing::bytes_of(data, size));

  refused_or_parsed([&] { check_fields(server::parse_urlencoded(text), text.size(), "form"); });
  refused_or_parsed(
      [&] { check_fields(server::parse_multipart_form(text, "B"), text.size(), "multipart B"); });
  refused_or_parsed([&] {
    // The text as a Content-Type, and as a body framed by the boundary it names.
    const std::string boundary = server::multipart_boundary(text);
    check_fields(server::parse_multipart_form(text, boundary), text.size(), "multipart own");
  });
  refused_or_parsed([&] {
    server::Request req;
    req.method = "POST";
    req.target = "/x?" + text.substr(0, kTargetMax);
    req.set_header("Content-Type", "multipart/form-data; boundary=B");
    const auto values = server::RequestValues::from_request(req, text);
    check_fields(values.form(), text.size(), "request form");
    (void)values.dump();
  });
  {
    server::Request req;
    req.set_header("Cookie", text.substr(0, 64 * 1024));
    (void)server::read_web_session(req, "fuzz-key");
  }
  (void)server::decoded_path(text.substr(0, kTargetMax));
  return 0;
}
