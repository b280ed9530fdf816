/*
 * Adds up the length of a value's wire form recursively: texts and finite fractions are spelled by
 * the shared writers into a temporary string and measured, while brackets, commas and colons are
 * only counted.
 */
#include "json/wire_size.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "json/writers.hpp"

namespace tarnholm::json {
namespace {

template <typename Whole>
std::size_t whole_size(Whole number) {
  // The longest 64-bit numbers take 20 characters, sign included, so to_chars cannot run out of
  // room and `ec` needs no check.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  return static_cast<std::size_t>(end - digits);
}

std::size_t fraction_size(double d) {
  // append_json_fraction throws on infinity and NaN.
  if (!std::isfinite(d)) return float_repr(d).size();
  std::string spelled;
  append_json_fraction(spelled, d);
  return spelled.size();
}

}  // namespace

std::size_t wire_text_size(std::string_view text) {
  std::string spelled;
  append_json_text(spelled, text);
  return spelled.size();
}

std::size_t wire_size(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return 4;
    case boost::json::kind::bool_: return v.get_bool() ? 4 : 5;
    case boost::json::kind::int64: return whole_size(v.get_int64());
    case boost::json::kind::uint64: return whole_size(v.get_uint64());
    case boost::json::kind::double_: return fraction_size(v.get_double());
    case boost::json::kind::string: return wire_text_size(v.get_string());
    case boost::json::kind::array: {
      const boost::json::array& elements = v.get_array();
      // Three elements give 2 brackets + 2 commas = 4; the empty check keeps size() - 1 from
      // wrapping around.
      std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
      for (const boost::json::value& element : elements) size += wire_size(element);
      return size;
    }
    case boost::json::kind::object: {
      const boost::json::object& members = v.get_object();
      std::size_t size = 2 + (members.empty() ? 0 : members.size() - 1);
      for (const auto& member : members) {
        // The 1 is the colon. Members need no sorting here, since order does not change the sum.
        size += wire_text_size(member.key()) + 1 + wire_size(member.value());
      }
      return size;
    }
  }
  return 0;
}

}  // namespace tarnholm::json
