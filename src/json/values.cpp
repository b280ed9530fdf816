/*
 * Reads, compares and renders JSON values. The try and parse forms return an empty optional on
 * failure, while the read forms throw a RequestFailure that spells the value out through the
 * rendering functions here. Equality goes by numeric value whatever the number's kind, and
 * rendering walks a value recursively, appending to one string in Python's spelling.
 */
#include "json/values.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "json/writers.hpp"

namespace tarnholm::json {
namespace {

// 2^63 as a double, exactly: every double below it (and at least -2^63) fits in int64.
constexpr double two_pow_63 = 9223372036854775808.0;
// One past the largest uint64. That maximum itself has no exact double, so range checks use this
// bound with >=.
constexpr double two_pow_64 = 18446744073709551616.0;

const char* kind_name(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "a number";
    case boost::json::kind::string: return "a text";
    case boost::json::kind::array: return "an array";
    case boost::json::kind::object: return "an object";
  }
  return "a value";
}

// Drops the fraction toward zero, so -3.9 gives -3. The range check comes before the cast, which
// is undefined for a value outside int64: -2^63 passes, 2^63 does not.
std::optional<std::int64_t> truncate_double(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double whole = std::trunc(d);
  if (whole < -two_pow_63 || whole >= two_pow_63) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Exact comparison of an integer with a double: the double must be whole and in range, and then
// the comparison happens in the integer type, never by rounding the integer to a double.
bool int_equals_double(std::int64_t i, double d) {
  if (!std::isfinite(d) || std::trunc(d) != d || d < -two_pow_63 || d >= two_pow_63) return false;
  return static_cast<std::int64_t>(d) == i;
}

bool uint_equals_double(std::uint64_t u, double d) {
  if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= two_pow_64) return false;
  return static_cast<std::uint64_t>(d) == u;
}

// Both values must be numbers. Mixed pairs are swapped at most once, until the integer (int64
// before uint64) stands first. 9007199254740993 differs from 9007199254740992.0 here, though
// rounding the integer to double would make them equal.
bool numbers_equal(const boost::json::value& a, const boost::json::value& b) {
  using boost::json::kind;
  switch (a.kind()) {
    case kind::int64: {
      const std::int64_t i = a.get_int64();
      if (b.is_int64()) return i == b.get_int64();
      // Without the sign test, -1 would convert to 2^64 - 1 and equal that unsigned value.
      if (b.is_uint64()) return i >= 0 && static_cast<std::uint64_t>(i) == b.get_uint64();
      return int_equals_double(i, b.get_double());
    }
    case kind::uint64: {
      const std::uint64_t u = a.get_uint64();
      if (b.is_int64()) return numbers_equal(b, a);
      if (b.is_uint64()) return u == b.get_uint64();
      return uint_equals_double(u, b.get_double());
    }
    default: {
      if (!b.is_double()) return numbers_equal(b, a);
      // Plain double comparison, so a NaN is not equal even to itself.
      return a.get_double() == b.get_double();
    }
  }
}

// Python's repr of a text: single quotes unless the text holds ' and no ".
void append_quoted_text(std::string& out, std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // The text it's is put in double quotes and needs no escape; a text holding both kinds gets
  // single quotes, with its own single ones escaped by a backslash.
  const char quote = has_single && !has_double ? '"' : '\'';
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\x");
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      // U+0080..U+009F, the second block of control characters, is not printable either.
      const unsigned char cont = static_cast<unsigned char>(s[++i]);
      // U+0085 is stored as the bytes C2 85, and its second byte equals the code point, giving
      // \x85. That byte was consumed by the ++i above, so the loop does not write it again.
      out.append("\\x");
      out.push_back(hex[cont >> 4]);
      out.push_back(hex[cont & 0xF]);
    } else {
      // Bytes of other multi-byte UTF-8 characters pass through one by one, unchanged.
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back(quote);
}

void append_number(std::string& out, const boost::json::value& v) {
  // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
  // characters, so to_chars cannot run out of room.
  char buf[24];
  if (v.is_int64()) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v.get_int64()).ptr);
  } else if (v.is_uint64()) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v.get_uint64()).ptr);
  } else {
    out.append(float_repr(v.get_double()));
  }
}

template <class Container, class AppendElement>
void append_joined(std::string& out, char open, char close, const Container& elements,
                   AppendElement append_element) {
  out.push_back(open);
  bool first = true;
  for (const auto& element : elements) {
    if (!first) out.append(", ");
    first = false;
    append_element(element);
  }
  out.push_back(close);
}

// Calls itself for each nested value, so stack use grows with the depth of the document. An object
// with member a holding [1, null] becomes {'a': [1, None]}.
void append_quoted(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("None"); return;
    case boost::json::kind::bool_: out.append(v.get_bool() ? "True" : "False"); return;
    case boost::json::kind::string: append_quoted_text(out, v.get_string()); return;
    case boost::json::kind::array:
      append_joined(out, '[', ']', v.get_array(),
                    [&](const boost::json::value& element) { append_quoted(out, element); });
      return;
    case boost::json::kind::object:
      append_joined(out, '{', '}', v.get_object(), [&](const boost::json::key_value_pair& m) {
        append_quoted_text(out, m.key());
        out.append(": ");
        append_quoted(out, m.value());
      });
      return;
    default: append_number(out, v); return;
  }
}

}  // namespace

// Accepts blanks around the number and one sign directly before the digits: " -42 " gives -42. "+
// 5", "--5", "1.5" and a text of blanks alone give nothing.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude unsigned so that the most negative int64 still parses.
  std::uint64_t magnitude = 0;
  // For an unsigned target from_chars takes no sign, which rejects a second one. It also stops
  // quietly at the first non-digit, so the end pointer must be checked as well.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t max_positive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative side reaches one further, to 2^63. Subtracting from 0 wraps in unsigned
    // arithmetic, so 5 becomes 2^64 - 5, which converts to -5, and 2^63 becomes the smallest int64
    // without a signed overflow.
    if (magnitude > max_positive + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > max_positive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Numbers and texts differ on fractions: the number 3.7 is truncated to 3, the text "3.7" gives
// nothing. Flags, null and containers give nothing either.
std::optional<std::int64_t> try_read_as_integer(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64: return v.get_int64();
    case boost::json::kind::uint64:
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(v.get_uint64());
    case boost::json::kind::double_: return truncate_double(v.get_double());
    case boost::json::kind::string: return parse_whole_number(v.get_string());
    default: return std::nullopt;
  }
}

// The value is examined again only after a failure, to choose the wording. Texts are shown in
// quotes, so that blanks or an empty text can be seen in the message.
std::int64_t read_as_integer(const boost::json::value& v) {
  if (auto n = try_read_as_integer(v)) return *n;
  if (v.is_string()) {
    throw RequestFailure("cannot read " + quoted(v) + " as an integer: not a whole decimal number");
  }
  if (v.is_number()) {
    throw RequestFailure("cannot read " + plain_text(v) + " as an integer: out of range");
  }
  throw RequestFailure(std::string("cannot read ") + kind_name(v) + " (" + plain_text(v) +
                       ") as an integer");
}

// A text comes back without quotes or escapes and a number in its usual spelling; flags, null and
// containers are refused rather than rendered.
std::string read_as_text(const boost::json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_number()) {
    std::string out;
    append_number(out, v);
    return out;
  }
  throw RequestFailure(std::string("cannot read ") + kind_name(v) + " (" + plain_text(v) +
                       ") as text");
}

// Emptiness decides for texts and containers, not content: the text "0" and the array [0] are
// true, while an empty object is false.
bool is_truthy(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return false;
    case boost::json::kind::bool_: return v.get_bool();
    case boost::json::kind::int64: return v.get_int64() != 0;
    case boost::json::kind::uint64: return v.get_uint64() != 0;
    case boost::json::kind::double_: return v.get_double() != 0.0;  // NaN counts as true
    case boost::json::kind::string: return !v.get_string().empty();
    case boost::json::kind::array: return !v.get_array().empty();
    case boost::json::kind::object: return !v.get_object().empty();
  }
  return true;
}

bool json_equal_general(const boost::json::value& a, const boost::json::value& b) {
  // Numbers go first because equal ones may differ in kind: 1 equals 1.0. The kind test that
  // follows then keeps true from equalling 1.
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case boost::json::kind::null: return true;
    case boost::json::kind::bool_: return a.get_bool() == b.get_bool();
    case boost::json::kind::string: return a.get_string() == b.get_string();
    case boost::json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case boost::json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      // Keys are unique within an object, so with equal sizes, finding each member of x in y is
      // enough; member order does not matter.
      if (x.size() != y.size()) return false;
      for (const auto& member : x) {
        const auto* other = y.if_contains(member.key());
        if (other == nullptr || !json_equal(member.value(), *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

// Only a text at the top loses its quotes: the text a gives a, but an array holding it gives
// ['a'].
std::string plain_text(const boost::json::value& v) {
  if (v.is_string()) return std::string(v.get_string());
  return quoted(v);
}

// A null pointer reads the same as a JSON null, so a caller can pass the result of a lookup
// directly.
std::string plain_text(const boost::json::value* v) {
  return v == nullptr ? std::string("None") : plain_text(*v);
}

// A negative position counts from the end: with size 3, -1 gives 2 and -3 gives 0, while -4 and 3
// give nothing. With size 0 no position resolves. The addition cannot overflow, as it joins a
// negative number to a count.
std::optional<std::size_t> resolve_position(std::size_t size, std::int64_t position) {
  const auto count = static_cast<std::int64_t>(size);
  const std::int64_t resolved = position < 0 ? position + count : position;
  if (resolved < 0 || resolved >= count) return std::nullopt;
  return static_cast<std::size_t>(resolved);
}

std::string quoted(const boost::json::value& v) {
  std::string out;
  append_quoted(out, v);
  return out;
}

// Renders the array in place, so the caller need not wrap or copy it into a value first; the
// result matches that of a value holding the same array.
std::string quoted(const boost::json::array& elements) {
  std::string out;
  append_joined(out, '[', ']', elements,
                [&](const boost::json::value& element) { append_quoted(out, element); });
  return out;
}

}  // namespace tarnholm::json
