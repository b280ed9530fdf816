// Small shared readings of JSON values used by every rule and lookup: integers, texts, flags,
// equality, and the plain and quoted renderings used in console messages. Pure functions.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnholm::json {

// Read as an integer: a number truncated toward zero, or a text holding a whole decimal number
// (optional sign, surrounding blanks allowed). Anything else throws RequestFailure.
std::int64_t read_as_integer(const boost::json::value& v);
std::optional<std::int64_t> try_read_as_integer(const boost::json::value& v);
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// Read as text: a text unchanged, a number in decimal (fractions as float_repr). Anything else
// throws RequestFailure.
std::string read_as_text(const boost::json::value& v);

// Flag: false for 0, false, null, "", [] and {}; true otherwise (the text "0" included).
bool is_truthy(const boost::json::value& v);

// A position into an array of `size` elements, a negative one counting from the end (-1 is the
// last); nothing when it falls outside. Every array position of the records and the
// configuration is read this way.
std::optional<std::size_t> resolve_position(std::size_t size, std::int64_t position);

// JSON value equality: numbers by numeric value (2 == 2.0), texts by characters, a number never
// equals a text; arrays and objects element by element.
bool json_equal_general(const boost::json::value& a, const boost::json::value& b);
// Inline for the common case of two whole numbers: rules compare item entries field by field
// across maps of thousands of entries.
inline bool json_equal(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
  return json_equal_general(a, b);
}

// A value in plain form for messages: texts without quotes, numbers in decimal (fractions as
// float_repr), True/False/None, arrays and objects as `quoted` renders them.
std::string plain_text(const boost::json::value& v);
// Plain form of an optional lookup result: "None" when there is no value.
std::string plain_text(const boost::json::value* v);

// A value as the console shows argument arrays: texts in single quotes, True/False/None,
// "[a, b]" and "{'k': v}".
std::string quoted(const boost::json::value& v);
std::string quoted(const boost::json::array& elements);  // an argument array, without copying it

}  // namespace tarnholm::json
