/*
 * Flattens Transfer-Encoding values into one list of codings to judge, and scans raw bytes for
 * bare line feeds; neither function keeps state.
 */
#include "server/request_framing.hpp"

#include "common/text.hpp"

namespace tarnholm::server {

std::optional<int> transfer_coding_refusal(const std::vector<std::string_view>& values) {
  if (values.empty()) return std::nullopt;
  std::vector<std::string_view> codings;
  for (std::string_view value : values) {
    while (true) {
      const std::size_t comma = value.find(',');
      // An empty value still adds one empty coding, so a blank header gets 400.
      codings.push_back(trim(value.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  // A "chunked" before the end means the body's end cannot be known, whatever follows.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (equal_ignoring_case(codings[i], "chunked")) return 400;
  }
  for (std::string_view coding : codings) {
    if (coding.empty()) return 400;
  }
  // "gzip, chunked" falls through to 501; "chunked, gzip" already got 400 above.
  if (codings.size() == 1 && equal_ignoring_case(codings.front(), "chunked")) return std::nullopt;
  return 501;
}

bool has_bare_line_feed(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    // A line feed at index 0 counts as bare, whatever came before `bytes`.
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

}  // namespace tarnholm::server
