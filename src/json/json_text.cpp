#include "json/json_text.hpp"

#include <fstream>
#include <stdexcept>

namespace tarnholm::json {
namespace {

// Line and column (both from 1) of a byte offset, for messages a player can act on.
std::string position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1) +
         " (char " + std::to_string(offset) + ")";
}

}  // namespace

boost::json::value parse_json(std::string_view text) {
  // A byte-order mark is not JSON; rejecting it here keeps the message clear instead of
  // Boost's generic syntax error at char 0.
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw std::runtime_error("unexpected UTF-8 byte-order mark at line 1 column 1 (char 0)");
  }
  boost::json::stream_parser parser;
  boost::system::error_code ec;
  std::size_t consumed = parser.write(text.data(), text.size(), ec);
  if (!ec) parser.finish(ec);
  if (ec) {
    throw std::runtime_error(ec.message() + " at " + position_of(text, consumed));
  }
  return parser.release();
}

std::string read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("cannot read " + path.string() + ": it is a folder");
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string text;
  const std::streamoff size = in.tellg();
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
    // The file may have shrunk between tellg and read; keep what was really read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  }
  return text;
}

boost::json::value read_json_file(const std::filesystem::path& path) {
  std::string text = read_text_file(path);
  try {
    return parse_json(text);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path.string() + " is not valid JSON: " + e.what());
  }
}

}  // namespace tarnholm::json
