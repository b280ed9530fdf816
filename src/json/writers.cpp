#include "json/writers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "json/limits.hpp"

namespace tarnholm::json {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  char buf[6] = {'\\',
                 'u',
                 hex_digits[(unit >> 12) & 0xF],
                 hex_digits[(unit >> 8) & 0xF],
                 hex_digits[(unit >> 4) & 0xF],
                 hex_digits[unit & 0xF]};
  out.append(buf, 6);
}

// Decodes one UTF-8 sequence starting at s[i]; advances i. Texts from the parser are valid
// UTF-8, but texts built by our own code (request values, say) may not be: a malformed byte
// becomes U+FFFD so the writers never emit something that is not JSON.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// A JSON text with every character outside space..tilde escaped, as an ASCII-only writer does.
void append_ascii_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs no escape in one go: most texts are plain ASCII.
    std::size_t run = i;
    while (run < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        ++i;
        continue;
      case '\\':
        out.append("\\\\");
        ++i;
        continue;
      case '\b':
        out.append("\\b");
        ++i;
        continue;
      case '\f':
        out.append("\\f");
        ++i;
        continue;
      case '\n':
        out.append("\\n");
        ++i;
        continue;
      case '\r':
        out.append("\\r");
        ++i;
        continue;
      case '\t':
        out.append("\\t");
        ++i;
        continue;
      default: break;
    }
    const char32_t cp = next_code_point(s, i);
    if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      append_u_escape(out, 0xD800 | (v >> 10));
      append_u_escape(out, 0xDC00 | (v & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// Appends Python's repr of a finite double.
void append_finite_repr(std::string& out, double d) {
  // Shortest round-trip digits come from to_chars in scientific form ("d.ddde±XX"); the layout
  // is then chosen by Python's rule: positional for exponents -4..15, scientific otherwise.
  char sci[32];
  const auto end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  std::string_view text(sci, static_cast<std::size_t>(end - sci));
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e_pos = text.find('e');
  char digits[24];
  std::size_t n_digits = 0;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits[n_digits++] = c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+'), text.data() + text.size(),
                  exponent);

  if (negative) out.push_back('-');
  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (n_digits > 1) {
      out.push_back('.');
      out.append(digits + 1, n_digits - 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    append_integer(out, magnitude);
  } else if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, n_digits);
  } else {
    const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
    if (n_digits <= int_digits) {
      out.append(digits, n_digits);
      out.append(int_digits - n_digits, '0');
      out.append(".0");
    } else {
      out.append(digits, int_digits);
      out.push_back('.');
      out.append(digits + int_digits, n_digits - int_digits);
    }
  }
}

// A non-finite double has no JSON spelling: writing one would make a save that no reader
// accepts, so the write fails instead.
void append_json_double(std::string& out, double d) {
  if (!std::isfinite(d)) throw NonFiniteNumber("a number beyond the range JSON can hold");
  append_finite_repr(out, d);
}

// Appends the scalars both writers share; false for containers.
bool append_scalar(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("null"); return true;
    case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); return true;
    case boost::json::kind::int64: append_integer(out, v.get_int64()); return true;
    case boost::json::kind::uint64: append_integer(out, v.get_uint64()); return true;
    case boost::json::kind::double_: append_json_double(out, v.get_double()); return true;
    case boost::json::kind::string: append_ascii_string(out, v.get_string()); return true;
    default: return false;
  }
}

// Writes into `out` as a raw buffer from its start: `out` only grows (its bytes past the text are
// left as they are), so a buffer kept from save to save is neither cleared nor zero-filled again.
// Rare forms (fractions, texts that need escapes) are formatted by the shared helpers into a
// scratch text first.
class SaveWriter {
 public:
  SaveWriter(std::string& out, std::string_view line_end)
      : out_(out), line_end_size_(line_end.size()), breaks_(",") {
    breaks_.append(line_end);
    breaks_.append(64, ' ');
  }

  std::string_view text() const { return std::string_view(out_.data(), pos_); }

  void write(const boost::json::value& v, std::size_t depth) {
    switch (v.kind()) {
      case boost::json::kind::array: write_array(v.get_array(), depth); return;
      case boost::json::kind::object: write_object(v.get_object(), depth); return;
      case boost::json::kind::string: write_string(v.get_string()); return;
      case boost::json::kind::int64: write_whole(v.get_int64()); return;
      case boost::json::kind::uint64: write_whole(v.get_uint64()); return;
      default:
        scratch_.clear();
        append_scalar(scratch_, v);
        put(scratch_);
        return;
    }
  }

 private:
  // Empty containers stay on their member's line; otherwise one element per line.
  void write_array(const boost::json::array& elements, std::size_t depth) {
    check_depth(depth);
    if (elements.empty()) {
      put("[]");
      return;
    }
    put('[');
    bool first = true;
    for (const auto& element : elements) {
      line_break(!first, depth + 1);
      write(element, depth + 1);
      first = false;
    }
    line_break(false, depth);
    put(']');
  }

  void write_object(const boost::json::object& members, std::size_t depth) {
    check_depth(depth);
    if (members.empty()) {
      put("{}");
      return;
    }
    put('{');
    bool first = true;
    for (const auto& member : members) {
      line_break(!first, depth + 1);
      first = false;
      write_string(member.key());
      put(": ");
      write(member.value(), depth + 1);
    }
    line_break(false, depth);
    put('}');
  }

  // A container at `depth` (the outermost at 0) is the depth + 1st of its nesting. The refusal is
  // kept out of line: inlined, its message building made the writer's hot loops too large for
  // the compiler to inline room() into them, which every saved byte pays for.
  static void check_depth(std::size_t depth) {
    if (depth + 1 > max_nesting_depth) [[unlikely]]
      refuse_depth();
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void refuse_depth() {
    throw BeyondReadLimits("it would nest deeper than " + std::to_string(max_nesting_depth) +
                           " levels, which no reader takes back");
  }

  // The separator of the previous element (when `comma`), the line end and the indentation of
  // `depth`, cut from one run prepared once (and lengthened for deeper documents).
  void line_break(bool comma, std::size_t depth) {
    const std::size_t length = 1 + line_end_size_ + depth * 4;
    if (length > breaks_.size()) breaks_.resize(length + 64, ' ');
    put(std::string_view(breaks_).substr(comma ? 0 : 1, length - (comma ? 0 : 1)));
  }

  template <class Int>
  void write_whole(Int n) {
    char* const at = room(24);
    pos_ += static_cast<std::size_t>(std::to_chars(at, at + 24, n).ptr - at);
  }

  void write_string(std::string_view s) {
    for (const char ch : s) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        scratch_.clear();
        append_ascii_string(scratch_, s);
        put(scratch_);
        return;
      }
    }
    char* const at = room(s.size() + 2);
    at[0] = '"';
    std::memcpy(at + 1, s.data(), s.size());
    at[s.size() + 1] = '"';
    pos_ += s.size() + 2;
  }

  // Room for `n` more bytes at the end of the text; the buffer at least doubles when it grows.
  char* room(std::size_t n) {
    if (pos_ + n > out_.size()) [[unlikely]]
      grow(n);
    return out_.data() + pos_;
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, pos_ + n + 4096));
  }

  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    pos_ += s.size();
  }

  void put(char c) {
    *room(1) = c;
    ++pos_;
  }

  std::string& out_;
  std::size_t pos_ = 0;
  std::size_t line_end_size_;
  std::string breaks_;   // ",", the line end, then blanks
  std::string scratch_;  // one rare scalar at a time
};

class WireWriter {
 public:
  explicit WireWriter(std::string& out, bool sort_members = true)
      : out_(out), sort_members_(sort_members) {}

  void write(const boost::json::value& v) {
    if (append_scalar(out_, v)) return;
    if (v.is_array()) {
      write(v.get_array());
    } else {
      write(v.get_object());
    }
  }

  void write(const boost::json::array& elements) {
    out_.push_back('[');
    bool first = true;
    for (const auto& element : elements) {
      if (!first) out_.push_back(',');
      first = false;
      write(element);
    }
    out_.push_back(']');
  }

  // Members are sorted through one shared stack of pointers: each object sorts its own slice
  // at the end, and nested objects push above it, so no copies and no per-object vectors.
  void write(const boost::json::object& object) {
    const std::size_t base = members_.size();
    for (const auto& member : object) members_.push_back(&member);
    if (sort_members_) {
      std::sort(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(),
                [](const boost::json::key_value_pair* a, const boost::json::key_value_pair* b) {
                  // Byte order of UTF-8 equals code point order.
                  return a->key() < b->key();
                });
    }
    out_.push_back('{');
    for (std::size_t k = base; k < base + object.size(); ++k) {
      if (k != base) out_.push_back(',');
      const boost::json::key_value_pair* member = members_[k];
      append_ascii_string(out_, member->key());
      out_.push_back(':');
      write(member->value());
    }
    out_.push_back('}');
    members_.resize(base);
  }

 private:
  std::string& out_;
  bool sort_members_;
  std::vector<const boost::json::key_value_pair*> members_;
};

}  // namespace

std::string dump_save(const boost::json::value& doc, std::string_view line_end) {
  std::string out;
  out.resize(dump_save_into(doc, out, line_end).size());
  return out;
}

std::string_view dump_save_into(const boost::json::value& doc, std::string& buffer,
                                std::string_view line_end) {
  SaveWriter writer(buffer, line_end);
  writer.write(doc, 0);
  if (writer.text().size() > max_save_file_bytes) {
    throw BeyondReadLimits("it would take " + std::to_string(writer.text().size()) +
                           " bytes, more than the " + std::to_string(max_save_file_bytes) +
                           " a save file may hold");
  }
  return writer.text();
}

void dump_wire_to(const boost::json::value& doc, std::string& out) { WireWriter(out).write(doc); }
void dump_wire_to(const boost::json::object& doc, std::string& out) { WireWriter(out).write(doc); }
void dump_wire_to(const boost::json::array& doc, std::string& out) { WireWriter(out).write(doc); }

void dump_compact_to(const boost::json::value& doc, std::string& out) {
  WireWriter(out, false).write(doc);
}

namespace {

template <class Doc>
std::string dump_wire_line(const Doc& doc) {
  std::string out;
  out.reserve(1 << 14);
  dump_wire_to(doc, out);
  out.push_back('\n');
  return out;
}

}  // namespace

std::string dump_wire(const boost::json::value& doc) { return dump_wire_line(doc); }
std::string dump_wire(const boost::json::object& doc) { return dump_wire_line(doc); }
std::string dump_wire(const boost::json::array& doc) { return dump_wire_line(doc); }

std::string float_repr(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  append_finite_repr(out, d);
  return out;
}

}  // namespace tarnholm::json

namespace tarnholm::json {

void append_json_text(std::string& out, std::string_view text) { append_ascii_string(out, text); }
void append_json_fraction(std::string& out, double d) { append_json_double(out, d); }

}  // namespace tarnholm::json
