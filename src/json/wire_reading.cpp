#include "json/wire_reading.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "json/limits.hpp"
#include "json/writers.hpp"
#include "platform/memory.hpp"

namespace tarnholm::json {
namespace {

// Thrown inside the reader when the text needs the full path; never leaves read_wire.
struct GiveUp {};

[[noreturn]] void give_up() { throw GiveUp{}; }

// parse_json's nesting limit: one container more and it refuses the text.
constexpr std::size_t max_depth = max_nesting_depth;
// Longer numbers are left to the full path: Boost reads some of them differently (huge
// exponents), and no configuration needs them.
constexpr std::size_t max_number_length = 40;
constexpr std::size_t max_exponent_digits = 3;

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const KeptArray* kept_array(const KeptParts& parts, std::string_view name) {
  for (const KeptArray& array : parts.arrays) {
    if (array.name == name) return &array;
  }
  return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<bool, 256> blank_bytes = [] {
  std::array<bool, 256> blank{};
  for (const char c : {' ', '\n', '\r', '\t'}) blank[static_cast<unsigned char>(c)] = true;
  return blank;
}();

bool is_blank(char c) { return blank_bytes[static_cast<unsigned char>(c)]; }

// Bytes a plain text copies as they stand: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool is_plain(char c) { return plain_bytes[static_cast<unsigned char>(c)]; }

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void store8(char* p, std::uint64_t word) { std::memcpy(p, &word, sizeof word); }

std::uint32_t load4(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void store4(char* p, std::uint32_t word) { std::memcpy(p, &word, sizeof word); }

constexpr std::uint64_t byte_ones = 0x0101010101010101;
constexpr std::uint64_t byte_highs = 0x8080808080808080;

// The high bit of each byte of `word` that is zero. A borrow can only flag bytes above a zero
// byte, so the lowest flag is always exact, which is all a scan asks of it.
std::uint64_t zero_bytes(std::uint64_t word) { return (word - byte_ones) & ~word & byte_highs; }

// The bytes of eight that end a plain run (`is_plain` false), flagged as zero_bytes does; on a
// little-endian machine the lowest flag is the first such byte in the text.
std::uint64_t unplain_bytes(std::uint64_t word) {
  const std::uint64_t controls = (word - byte_ones * 0x20) & ~word & byte_highs;
  return controls | zero_bytes(word ^ (byte_ones * '"')) | zero_bytes(word ^ (byte_ones * '\\')) |
         zero_bytes(word ^ (byte_ones * 0x7F)) | (word & byte_highs);
}

constexpr bool scan_by_words = std::endian::native == std::endian::little;

// memcpy for the short pieces the reader moves (texts, members): no call for up to 32 bytes.
// The two ranges do not overlap.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      const std::uint64_t head = load8(from);
      const std::uint64_t tail = load8(from + n - 8);
      store8(to, head);
      store8(to + n - 8, tail);
      return;
    }
    if (n >= 4) {
      const std::uint32_t head = load4(from);
      const std::uint32_t tail = load4(from + n - 4);
      store4(to, head);
      store4(to + n - 4, tail);
      return;
    }
    if (n != 0) {
      // One to three bytes: the first, the middle and the last cover them all.
      const char first = from[0];
      const char middle = from[n / 2];
      const char last = from[n - 1];
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
    return;
  }
  if (n <= 32) {
    const std::uint64_t a = load8(from);
    const std::uint64_t b = load8(from + 8);
    const std::uint64_t c = load8(from + n - 16);
    const std::uint64_t d = load8(from + n - 8);
    store8(to, a);
    store8(to + 8, b);
    store8(to + n - 16, c);
    store8(to + n - 8, d);
    return;
  }
  std::memcpy(to, from, n);
}

[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n < 4) {
    for (std::size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }
  if (n <= 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t k = 0; k + 8 < n; k += 8) {
    if (load8(a + k) != load8(b + k)) return false;
  }
  return load8(a + n - 8) == load8(b + n - 8);
}

// A fraction without exponent whose spelling is already its wire spelling: at most 15
// significant digits (so no other spelling of as few digits reads as the same double, and the
// shortest round trip gives back these digits), no trailing zero but in ".0", no leading zero
// but a lone "0" before the point, and at most three zeros after "0." (from 0.0001 down the
// wire spells an exponent).
bool spelled_as_wire(std::string_view whole, std::string_view fraction) {
  if (fraction == "0") return whole.size() <= 15;
  if (fraction.back() == '0') return false;
  if (whole != "0") return whole.size() + fraction.size() <= 15;
  const std::size_t zeros = fraction.find_first_not_of('0');
  return zeros <= 3 && fraction.size() - zeros <= 15;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  const auto byte = [&](char32_t b) { out.push_back(static_cast<char>(b)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

// The characters of a JSON text as read: `plain` when the spelling in the source is already the
// wire spelling (printable ASCII, no escapes), so it can be copied as it stands.
struct Text {
  std::string_view chars;
  bool plain = false;
};

// One recursive-descent pass over the text. Every value is written in wire form as it is read;
// an object's members are written in source order and put in key order when the object closes
// (the root's are put in order while the answer is assembled, so the largest move happens once).
// Kept values are built as Boost documents at the same time.
class Reader {
 public:
  Reader(std::string_view text, const KeptParts& parts, char* out, std::size_t capacity,
         const std::function<void(std::size_t)>* passed)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        parts_(parts),
        out_(out),
        capacity_(capacity),
        passed_(passed) {}

  // Reads the whole text; `kept` becomes the kept parts of a root object, and `spans` where its
  // members stand. The root object's members are left in source order, for answer() to put in
  // key order.
  void read_root(boost::json::value& kept, std::vector<RootMemberSpans>& spans) {
    skip_blanks();
    if (p_ != end_ && *p_ == '{') {
      root_spans_ = &spans;
      object(&kept, nullptr, true);
    } else {
      value(nullptr, nullptr, nullptr);
      kept = nullptr;
    }
    skip_blanks();
    if (p_ != end_) give_up();
  }

  // The finished wire bytes, with their line feed, in the region they were written to.
  SharedBytes answer(BytesInTheMaking& region, bool root_is_object) {
    if (root_is_object) put_root_in_key_order();
    put('\n');
    return std::move(region).share(pos_);
  }

 private:
  struct Member {
    std::string_view key;
    std::size_t start;  // `"key":value` in the output
    std::size_t end;
  };

  // The keys of an object as they came. Objects of one kind (the elements of a table) repeat
  // the keys of the last object at their depth, so its key order and its kept members are found
  // once for all of them; an element and the objects inside it keep apart.
  struct Shape {
    std::string keys;                // end to end, a copy: the text they came from may be let go
    std::vector<std::size_t> ends;   // of each key in `keys`
    std::vector<std::size_t> order;  // their positions in key order
    bool sorted = true;              // `order` is the order they came in
    const std::span<const std::string_view>* kept_for = nullptr;  // what `kept` answers
    std::vector<char> kept;   // whether each key is one of *kept_for
    std::vector<char> plain;  // whether each key has only plain characters

    std::size_t size() const { return ends.size(); }
    std::string_view key(std::size_t k) const {
      const std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return {keys.data() + begin, ends[k] - begin};
    }
    bool is(std::size_t k, std::string_view name) const {
      const std::size_t begin = k == 0 ? 0 : ends[k - 1];
      return ends[k] - begin == name.size() &&
             same_bytes(keys.data() + begin, name.data(), name.size());
    }
  };

  // The root's members are moved into key order where they stand. All but the largest are
  // copied aside first; the largest (the item table, usually) moves once, by memmove, to its
  // place, and the others are copied back around it. The text keeps its length.
  void put_root_in_key_order() {
    if (members_.empty()) return;  // "{}", closed as it was read
    learn_shape(shapes_[0], 0, nullptr);
    const std::vector<std::size_t>& order = shapes_[0].order;
    room(1);
    std::size_t largest = 0;
    for (std::size_t k = 1; k < members_.size(); ++k) {
      if (length(members_[k]) > length(members_[largest])) largest = k;
    }
    std::vector<std::size_t> aside(members_.size());
    scratch_.clear();
    for (std::size_t k = 0; k < members_.size(); ++k) {
      if (k == largest) continue;
      aside[k] = scratch_.size();
      scratch_.append(out_ + members_[k].start, length(members_[k]));
    }
    std::vector<std::size_t> place(members_.size());
    std::size_t at = members_.front().start;
    for (const std::size_t k : order) {
      place[k] = at;
      at += length(members_[k]) + 1;
    }
    std::memmove(out_ + place[largest], out_ + members_[largest].start, length(members_[largest]));
    for (std::size_t k = 0; k < members_.size(); ++k) {
      if (k != largest)
        std::memcpy(out_ + place[k], scratch_.data() + aside[k], length(members_[k]));
      const std::size_t after = place[k] + length(members_[k]);
      out_[after] = after + 1 == at ? '}' : ',';
      shift_wire_spans((*root_spans_)[k], members_[k].start, place[k]);
    }
    pos_ = at;
  }

  // A root member moved from `from` to `to` in the answer: its wire offsets move with it.
  static void shift_wire_spans(RootMemberSpans& spans, std::size_t from, std::size_t to) {
    const auto shift = [&](ValueSpan& span) {
      span.wire_begin = span.wire_begin - from + to;
      span.wire_end = span.wire_end - from + to;
    };
    shift(spans.value);
    for (ValueSpan& element : spans.elements) shift(element);
  }

  // A value read by `read`, with where it stood in the text and in the answer.
  template <class Read>
  ValueSpan spanned(Read read) {
    skip_blanks();
    ValueSpan span;
    span.text_begin = static_cast<std::size_t>(p_ - begin_);
    span.wire_begin = pos_;
    read();
    span.text_end = static_cast<std::size_t>(p_ - begin_);
    span.wire_end = pos_;
    return span;
  }

  static std::size_t length(const Member& member) { return member.end - member.start; }

  static char* copy_member(char* at, const char* from, const Member& member) {
    const std::size_t length = member.end - member.start;
    std::memcpy(at, from + member.start, length);
    return at + length;
  }

  void skip_blanks() {
    if (p_ == end_ || !is_blank(*p_)) return;
    const char* p = p_ + 1;
    while (p != end_ && is_blank(*p)) ++p;
    p_ = p;
  }

  // The caller is done with the text before p_.
  void report_passed() {
    if (passed_) (*passed_)(static_cast<std::size_t>(p_ - begin_));
  }

  void expect(char c) {
    if (p_ == end_ || *p_ != c) give_up();
    ++p_;
  }

  char* room(std::size_t n) {
    if (capacity_ - pos_ < n) give_up();
    return out_ + pos_;
  }
  void put(std::string_view s) {
    copy_bytes(room(s.size()), s.data(), s.size());
    pos_ += s.size();
  }
  void put(char c) {
    *room(1) = c;
    ++pos_;
  }

  void enter() {
    if (++depth_ > max_depth) give_up();
  }

  // `kept`: where the value goes when kept (nullptr: not kept). `members`: an object keeps only
  // these members; `element_members`: an array's object elements keep only these.
  // `elements`: where an array's elements stand is recorded there (nullptr: not recorded).
  [[gnu::always_inline]] inline void value(boost::json::value* kept,
                                           const std::span<const std::string_view>* members,
                                           const std::span<const std::string_view>* element_members,
                                           std::vector<ValueSpan>* elements = nullptr) {
    skip_blanks();
    if (p_ == end_) give_up();
    switch (*p_) {
      case '{': object(kept, members, false); return;
      case '[': array(kept, element_members, elements); return;
      case '"': {
        const char* const open = p_;
        const Text text = read_text();
        if (text.plain) {
          // The source spelling, quotes included, is the wire spelling.
          const auto size = static_cast<std::size_t>(p_ - open);
          copy_bytes(room(size), open, size);
          pos_ += size;
        } else {
          write_text(text);
        }
        if (kept) kept->emplace_string().assign(text.chars);
        return;
      }
      case 't': literal("true", kept, true); return;
      case 'f': literal("false", kept, false); return;
      case 'n':
        literal("null", nullptr, false);
        if (kept) kept->emplace_null();
        return;
      default: number(kept); return;
    }
  }

  template <std::size_t size>
  void literal(const char (&word)[size], boost::json::value* kept, bool truth) {
    constexpr std::size_t length = size - 1;
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) {
      give_up();
    }
    p_ += length;
    std::memcpy(room(length), word, length);
    pos_ += length;
    if (kept) kept->emplace_bool() = truth;
  }

  void array(boost::json::value* kept, const std::span<const std::string_view>* element_members,
             std::vector<ValueSpan>* elements) {
    enter();
    // The root, or a member of the root object (whose elements are recorded).
    const bool reports = passed_ && (elements || depth_ == 1);
    ++p_;
    put('[');
    boost::json::array* kept_elements = kept ? &kept->emplace_array() : nullptr;
    skip_blanks();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      while (true) {
        boost::json::value* element =
            kept_elements ? &kept_elements->emplace_back(nullptr) : nullptr;
        if (elements) {
          elements->push_back(spanned([&] { value(element, element_members, nullptr); }));
        } else {
          value(element, element_members, nullptr);
        }
        if (reports) report_passed();
        skip_blanks();
        if (p_ == end_) give_up();
        if (*p_ == ']') {
          ++p_;
          break;
        }
        expect(',');
        put(',');
      }
    }
    put(']');
    --depth_;
  }

  // The root object (`root`) keeps members by the reader's parts and is put in key order by
  // answer(); other objects keep `members` (all when null) and are put in order here.
  void object(boost::json::value* kept, const std::span<const std::string_view>* members,
              bool root) {
    enter();
    ++p_;
    put('{');
    const std::size_t base = members_.size();
    const std::size_t body = pos_;
    boost::json::object* kept_members = kept ? &kept->emplace_object() : nullptr;
    if (kept_members && members) kept_members->reserve(members->size());
    skip_blanks();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      put('}');
      --depth_;
      return;
    }
    Shape& shape = shapes_[depth_];
    // Whether the shape knows which of its keys are `members`.
    const bool kept_by_shape = members && shape.kept_for == members;
    // Whether the keys so far are the first keys of the shape, in its order.
    bool as_shape = !root;
    std::size_t count = 0;
    while (true) {
      skip_blanks();
      if (p_ == end_ || *p_ != '"') give_up();
      // The key the shape expects is looked for first, written plain.
      Text key;
      if (as_shape && count < shape.size() && shape.plain[count] != 0) {
        key = expected_key(shape.key(count));
      }
      if (!key.plain) {
        key = read_text();
        as_shape = as_shape && count < shape.size() && shape.is(count, key.chars);
      }
      // The root's keys are sorted when the text is done with: they are kept apart too.
      if (!key.plain || root) key.chars = escaped_keys_.emplace_back(key.chars);
      skip_blanks();
      expect(':');
      const std::size_t start = pos_;
      if (key.plain) {
        const std::size_t size = key.chars.size();
        char* at = room(size + 3);
        at[0] = '"';
        copy_bytes(at + 1, key.chars.data(), size);
        at[size + 1] = '"';
        at[size + 2] = ':';
        pos_ += size + 3;
      } else {
        write_text(key);
        put(':');
      }

      boost::json::value* slot = nullptr;
      const std::span<const std::string_view>* element_members = nullptr;
      bool keep = false;
      if (root) {
        const KeptArray* in_part = kept_array(parts_, key.chars);
        element_members = in_part ? &in_part->members : nullptr;
        keep = in_part || listed(parts_.whole, key.chars);
      } else if (kept_members) {
        keep = !members ||
               (as_shape && kept_by_shape ? shape.kept[count] != 0 : listed(*members, key.chars));
      }
      if (keep) {
        const auto [place, fresh] = kept_members->emplace(key.chars, nullptr);
        if (!fresh) give_up();  // a repeated key: the full path decides which value stays
        slot = &place->value();
      }
      if (root) {
        RootMemberSpans& spans = root_spans_->emplace_back();
        spans.key = key.chars;
        spans.value = spanned([&] { value(slot, nullptr, element_members, &spans.elements); });
        report_passed();
      } else {
        value(slot, nullptr, element_members);
      }
      members_.push_back({key.chars, start, pos_});
      ++count;

      skip_blanks();
      if (p_ == end_) give_up();
      if (*p_ == '}') {
        ++p_;
        break;
      }
      expect(',');
      put(',');
    }
    --depth_;
    if (root) return;
    if (!as_shape || count != shape.size()) learn_shape(shape, base, members);
    if (!shape.sorted) {
      // Written again from a copy, member by member in key order; the total length stays.
      scratch_.assign(out_ + body, pos_ - body);
      char* at = out_ + body;
      for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) *at++ = ',';
        const Member& member = members_[base + shape.order[k]];
        copy_bytes(at, scratch_.data() + (member.start - body), length(member));
        at += length(member);
      }
    }
    members_.resize(base);
    put('}');
  }

  // The keys of the members from `base` up become `shape`, with their key order and which of
  // them are `members` (when given).
  void learn_shape(Shape& shape, std::size_t base,
                   const std::span<const std::string_view>* members) {
    const std::size_t count = members_.size() - base;
    shape.keys.clear();
    shape.ends.clear();
    shape.order.clear();
    shape.kept.clear();
    shape.plain.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view key = members_[base + k].key;
      shape.plain.push_back(std::all_of(key.begin(), key.end(), is_plain));
      shape.keys.append(key);
      shape.ends.push_back(shape.keys.size());
      shape.order.push_back(k);
    }
    std::sort(shape.order.begin(), shape.order.end(),
              [&](std::size_t a, std::size_t b) { return shape.key(a) < shape.key(b); });
    // A repeated key: the full path decides which value stays.
    for (std::size_t k = 1; k < count; ++k) {
      if (shape.key(shape.order[k - 1]) == shape.key(shape.order[k])) give_up();
    }
    shape.sorted = std::is_sorted(shape.order.begin(), shape.order.end());
    shape.kept_for = members;
    if (members) {
      for (std::size_t k = 0; k < count; ++k) shape.kept.push_back(listed(*members, shape.key(k)));
    }
  }

  void write_text(const Text& text) {
    if (text.plain) {
      char* at = room(text.chars.size() + 2);
      at[0] = '"';
      copy_bytes(at + 1, text.chars.data(), text.chars.size());
      at[text.chars.size() + 1] = '"';
      pos_ += text.chars.size() + 2;
      return;
    }
    scratch_.clear();
    append_json_text(scratch_, text.chars);
    put(scratch_);
  }

  // The key at p_ (on its opening quote) when it is `expected`, written plain: read as read_text
  // would read it, with one comparison. Otherwise p_ stays, and the key is not plain.
  Text expected_key(std::string_view expected) {
    const char* const start = p_ + 1;
    const std::size_t size = expected.size();
    if (static_cast<std::size_t>(end_ - start) > size && start[size] == '"' &&
        same_bytes(start, expected.data(), size)) {
      p_ = start + size + 1;
      return {std::string_view(start, size), true};
    }
    return {{}, false};
  }

  // A text at p_ (on its opening quote). Plain texts are views of the source; others are decoded
  // into decoded_, valid until the next text is read.
  Text read_text() {
    const char* const start = p_ + 1;
    const char* const p = plain_run(start);
    if (p != end_ && *p == '"') {
      p_ = p + 1;
      return {std::string_view(start, static_cast<std::size_t>(p - start)), true};
    }
    return decoded_text(start, p);
  }

  // The rest of read_text, for a text that is not plain: from `start` (after the quote) to
  // `p` it is.
  [[gnu::noinline]] Text decoded_text(const char* start, const char* p) {
    p_ = p;
    decoded_.assign(start, p_);
    while (true) {
      if (p_ == end_) give_up();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return {decoded_, false};
      }
      if (c < 0x20) give_up();
      if (c == '\\') {
        escape();
      } else if (c < 0x80) {
        decoded_.push_back(static_cast<char>(c));
        ++p_;
      } else {
        utf8_sequence();
      }
    }
  }

  // The end of the run of plain bytes from `p`: eight at a time while eight are left.
  const char* plain_run(const char* p) const {
    if constexpr (scan_by_words) {
      while (end_ - p >= 8) {
        const std::uint64_t ends = unplain_bytes(load8(p));
        if (ends != 0) return p + std::countr_zero(ends) / 8;
        p += 8;
      }
    }
    while (p != end_ && is_plain(*p)) ++p;
    return p;
  }

  void escape() {
    ++p_;
    if (p_ == end_) give_up();
    const char e = *p_++;
    switch (e) {
      case '"': decoded_.push_back('"'); return;
      case '\\': decoded_.push_back('\\'); return;
      case '/': decoded_.push_back('/'); return;
      case 'b': decoded_.push_back('\b'); return;
      case 'f': decoded_.push_back('\f'); return;
      case 'n': decoded_.push_back('\n'); return;
      case 'r': decoded_.push_back('\r'); return;
      case 't': decoded_.push_back('\t'); return;
      case 'u': break;
      default: give_up();
    }
    char32_t unit = hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) give_up();  // a lone low surrogate
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      expect('\\');
      expect('u');
      const char32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) give_up();
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(decoded_, unit);
  }

  char32_t hex4() {
    if (end_ - p_ < 4) give_up();
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hex_value(*p_++);
      if (digit < 0) give_up();
      unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return unit;
  }

  // Copies one well-formed UTF-8 sequence (no overlong forms, no surrogates, nothing above
  // U+10FFFF); anything else is left to the full path, which refuses it.
  void utf8_sequence() {
    const auto b0 = static_cast<unsigned char>(*p_);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      give_up();
    }
    if (static_cast<std::size_t>(end_ - p_) < length) give_up();
    const auto b1 = static_cast<unsigned char>(p_[1]);
    if (b1 < low || b1 > high) give_up();
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(p_[k]);
      if (b < 0x80 || b > 0xBF) give_up();
    }
    decoded_.append(p_, length);
    p_ += length;
  }

  // The digits from p_ (at least one); p_ moves past them.
  std::string_view digits() {
    const char* const start = p_;
    const char* p = p_;
    while (p != end_ && is_digit(*p)) ++p;
    if (p == start) give_up();
    p_ = p;
    return {start, static_cast<std::size_t>(p - start)};
  }

  // The most common number by far, a whole one of at most 18 digits (within int64 whatever they
  // are), is read here; any other by rare_number.
  void number(boost::json::value* kept) {
    const char* const start = p_;
    const char* const first = start + (*start == '-' ? 1 : 0);
    const char* p = first;
    while (p != end_ && is_digit(*p)) ++p;
    const auto count = static_cast<std::size_t>(p - first);
    if (count == 0 || count > 18 || (count > 1 && *first == '0') ||
        (p != end_ && (*p == '.' || *p == 'e' || *p == 'E'))) {
      rare_number(kept);
      return;
    }
    p_ = p;
    if (*first == '0') {
      put('0');  // minus zero too
    } else {
      const auto size = static_cast<std::size_t>(p - start);
      copy_bytes(room(size), start, size);
      pos_ += size;
    }
    if (kept) {
      std::int64_t magnitude = 0;
      for (const char* digit = first; digit != p; ++digit)
        magnitude = magnitude * 10 + (*digit - '0');
      kept->emplace_int64() = first == start ? magnitude : -magnitude;
    }
  }

  // Whole numbers become int64, then uint64, then a fraction, as in parse_json; fractions are
  // read with the same correctly rounded conversion.
  [[gnu::noinline]] void rare_number(boost::json::value* kept) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    std::string_view whole_digits;
    if (p_ != end_ && *p_ == '0') {
      whole_digits = std::string_view(p_, 1);
      ++p_;
    } else {
      whole_digits = digits();
    }
    std::string_view fraction_digits;
    bool exponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      fraction_digits = digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits().size() > max_exponent_digits) give_up();
    }
    const auto length = static_cast<std::size_t>(p_ - start);
    if (length > max_number_length) give_up();
    const std::string_view spelled(start, length);

    if (!exponent && fraction_digits.empty()) {
      if (whole_digits.size() <= 18) {
        // Within int64 whatever the digits; the source spelling is the wire spelling, but for
        // minus zero.
        put(spelled == "-0" ? std::string_view("0") : spelled);
        if (kept) {
          std::int64_t magnitude = 0;
          for (const char digit : whole_digits) magnitude = magnitude * 10 + (digit - '0');
          kept->emplace_int64() = negative ? -magnitude : magnitude;
        }
        return;
      }
      std::int64_t signed_whole = 0;
      if (const auto [end, ec] = std::from_chars(start, p_, signed_whole);
          ec == std::errc() && end == p_) {
        put(spelled);
        if (kept) kept->emplace_int64() = signed_whole;
        return;
      }
      std::uint64_t unsigned_whole = 0;
      if (const auto [end, ec] = std::from_chars(start, p_, unsigned_whole);
          !negative && ec == std::errc() && end == p_) {
        put(spelled);
        if (kept) kept->emplace_uint64() = unsigned_whole;
        return;
      }
    }
    if (!exponent && !fraction_digits.empty() && spelled_as_wire(whole_digits, fraction_digits)) {
      put(spelled);
      if (kept) kept->emplace_double() = read_fraction(start);
      return;
    }
    const double fraction = read_fraction(start);
    scratch_.clear();
    append_json_fraction(scratch_, fraction);
    put(scratch_);
    if (kept) kept->emplace_double() = fraction;
  }

  // The number from `start` to p_, as a double.
  double read_fraction(const char* start) const {
    double fraction = 0;
    const auto [end, ec] = std::from_chars(start, p_, fraction);
    if (ec != std::errc() || end != p_ || !std::isfinite(fraction)) give_up();
    return fraction;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const KeptParts& parts_;
  char* out_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::vector<Member> members_;  // of every open object, innermost last
  std::string decoded_;
  std::deque<std::string> escaped_keys_;  // keys that had escapes, and the root's: stable
  // The last object closed at each depth (the root's at 0).
  std::array<Shape, max_depth + 1> shapes_;
  std::string scratch_;
  std::vector<RootMemberSpans>* root_spans_ = nullptr;  // a root object's members
  const std::function<void(std::size_t)>* passed_;      // null: nobody asks
};

}  // namespace

std::optional<WireReading> read_wire(std::string_view text, const KeptParts& parts,
                                     boost::json::storage_ptr storage,
                                     const std::function<void(std::size_t)>& passed) {
  // No wire spelling is more than 4.5 times its source ("1e15" is "1000000000000000.0"); the
  // region only takes memory where it is written. An answer is mostly about as long as its text:
  // that much has its pages put in place on the other core meanwhile, for a text large enough to
  // be worth a thread (a small one is read in less time than a thread takes to start).
  constexpr std::size_t worth_a_thread = std::size_t{1} << 20;
  BytesInTheMaking region(5 * text.size() + (1 << 16),
                          text.size() >= worth_a_thread ? text.size() : 0);
  try {
    Reader reader(text, parts, region.data(), region.capacity(), passed ? &passed : nullptr);
    WireReading reading{nullptr, boost::json::value(std::move(storage)), {}};
    reader.read_root(reading.kept, reading.root_members);
    reading.wire = reader.answer(region, reading.kept.is_object());
    return reading;
  } catch (const GiveUp&) {
    return std::nullopt;
  }
}

boost::json::value kept_parts_of(const boost::json::value& doc, const KeptParts& parts) {
  if (!doc.is_object()) return nullptr;
  boost::json::object kept;
  for (const auto& member : doc.get_object()) {
    const KeptArray* in_part = kept_array(parts, member.key());
    if (in_part && member.value().is_array()) {
      boost::json::array elements;
      for (const boost::json::value& element : member.value().get_array()) {
        if (!element.is_object()) {
          elements.push_back(element);
          continue;
        }
        boost::json::object slim;
        for (const auto& attribute : element.get_object()) {
          if (listed(in_part->members, attribute.key()))
            slim.emplace(attribute.key(), attribute.value());
        }
        elements.push_back(std::move(slim));
      }
      kept.emplace(member.key(), std::move(elements));
    } else if (in_part || listed(parts.whole, member.key())) {
      kept.emplace(member.key(), member.value());
    }
  }
  return kept;
}

}  // namespace tarnholm::json
