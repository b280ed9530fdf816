#include "json/json_text.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "json/limits.hpp"
#include "platform/paths.hpp"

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

// Builds the document like Boost's own parser, except for fractions: Boost 1.81 reads some
// 17-digit numbers one unit in the last place off, which would change saved values on their next
// write. Fractions are therefore read again from their text with a correctly rounded conversion.
struct PreciseNumberHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  boost::json::value_stack stack;
  std::string number_text;  // a number split over several parser calls
  NumberRange range = NumberRange::any;
  bool out_of_range = false;  // why the parser stopped, when it stopped for a number

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number_text.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    number_text.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    number_text.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, string_view s, error_code& error) {
    number_text.append(s.data(), s.size());
    double exact = 0;
    const char* first = number_text.data();
    const char* last = first + number_text.size();
    const auto [end, ec] = std::from_chars(first, last, exact);
    // Out of range (1e400, 1e-400) keeps Boost's reading: infinity or zero, as other readers do.
    const double read = ec == std::errc() && end == last ? exact : d;
    // Boost hands integers beyond 64 bits over as doubles; their text has no fraction part.
    const bool whole_spelling = number_text.find_first_of(".eE") == std::string::npos;
    number_text.clear();
    if ((range != NumberRange::any && !std::isfinite(read)) ||
        (range == NumberRange::storable && whole_spelling)) {
      out_of_range = true;
      error = boost::json::error::exponent_overflow;
      return false;
    }
    stack.push_double(read);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

std::string_view without_utf8_bom(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

boost::json::value parse_json(std::string_view text, boost::json::storage_ptr storage,
                              NumberRange range) {
  // A byte-order mark is not JSON; naming it makes the message clearer than a syntax error.
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw std::runtime_error("unexpected UTF-8 byte-order mark at line 1 column 1 (char 0)");
  }
  boost::json::parse_options options;
  options.max_depth = max_nesting_depth;
  boost::json::basic_parser<PreciseNumberHandler> parser{options};
  parser.handler().stack.reset(std::move(storage));
  parser.handler().range = range;
  boost::system::error_code ec;
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one complete document; anything after it but blanks is an error.
  if (!ec && consumed != text.size()) ec = boost::json::error::extra_data;
  if (parser.handler().out_of_range) {
    throw std::runtime_error("number out of range at " + position_of(text, consumed));
  }
  if (ec) throw std::runtime_error(ec.message() + " at " + position_of(text, consumed));
  return parser.handler().stack.release();
}

platform::FileText read_file_text(platform::FileSystem& files, const std::filesystem::path& path,
                                  platform::FileText&& reuse, std::uint64_t max_bytes) {
  if (files.kind_of(path) == platform::EntryKind::folder) {
    throw std::runtime_error("cannot read " + platform::utf8_text(path) + ": it is a folder");
  }
  try {
    return files.read_whole_file(path, std::move(reuse), max_bytes);
  } catch (const platform::FileTooLarge&) {
    throw;
  } catch (const platform::FileError& error) {
    const char* failed = error.step == "open" ? "cannot open " : "cannot read ";
    throw std::runtime_error(failed + platform::utf8_text(path));
  }
}

platform::FileText read_file_text(const std::filesystem::path& path, platform::FileText&& reuse,
                                  std::uint64_t max_bytes) {
  return read_file_text(platform::system_files(), path, std::move(reuse), max_bytes);
}

std::string read_text_file(platform::FileSystem& files, const std::filesystem::path& path) {
  return std::string(read_file_text(files, path).view());
}

std::string read_text_file(const std::filesystem::path& path) {
  return read_text_file(platform::system_files(), path);
}

boost::json::value read_json_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  NumberRange range) {
  const platform::FileText text = read_file_text(files, path);
  try {
    return parse_json(text, {}, range);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(platform::utf8_text(path) + " is not valid JSON: " + e.what());
  }
}

boost::json::value read_json_file(const std::filesystem::path& path, NumberRange range) {
  return read_json_file(platform::system_files(), path, range);
}

}  // namespace tarnholm::json
