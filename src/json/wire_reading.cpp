#include "json/wire_reading.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "json/writers.hpp"
#include "platform/memory.hpp"

namespace tarnholm::json {
namespace {

// Thrown inside the reader when the text needs the full path; never leaves read_wire.
struct GiveUp {};

[[noreturn]] void give_up() { throw GiveUp{}; }

// parse_json's nesting limit: one container more and it refuses the text.
constexpr std::size_t max_depth = 32;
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
  bool plain;
};

// One recursive-descent pass over the text. Every value is written in wire form as it is read;
// an object's members are written in source order and put in key order when the object closes
// (the root's are put in order while the answer is assembled, so the largest move happens once).
// Kept values are built as Boost documents at the same time.
class Reader {
 public:
  Reader(std::string_view text, const KeptParts& parts, char* out, std::size_t capacity)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        parts_(parts),
        out_(out),
        capacity_(capacity) {}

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

  // The root's members are moved into key order where they stand. All but the largest are
  // copied aside first; the largest (the item table, usually) moves once, by memmove, to its
  // place, and the others are copied back around it. The text keeps its length.
  void put_root_in_key_order() {
    if (members_.empty()) return;  // "{}", closed as it was read
    const std::vector<std::size_t>& order = key_order(0);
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
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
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
    std::memcpy(room(s.size()), s.data(), s.size());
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
  void value(boost::json::value* kept, const std::span<const std::string_view>* members,
             const std::span<const std::string_view>* element_members,
             std::vector<ValueSpan>* elements = nullptr) {
    skip_blanks();
    if (p_ == end_) give_up();
    switch (*p_) {
      case '{': object(kept, members, false); return;
      case '[': array(kept, element_members, elements); return;
      case '"': {
        const Text text = read_text();
        write_text(text);
        if (kept) *kept = text.chars;
        return;
      }
      case 't': literal("true", kept, true); return;
      case 'f': literal("false", kept, false); return;
      case 'n':
        literal("null", nullptr, false);
        if (kept) *kept = nullptr;
        return;
      default: number(kept); return;
    }
  }

  void literal(std::string_view word, boost::json::value* kept, bool truth) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      give_up();
    }
    p_ += word.size();
    put(word);
    if (kept) *kept = truth;
  }

  void array(boost::json::value* kept, const std::span<const std::string_view>* element_members,
             std::vector<ValueSpan>* elements) {
    enter();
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
    while (true) {
      skip_blanks();
      if (p_ == end_ || *p_ != '"') give_up();
      Text key = read_text();
      if (!key.plain) key.chars = escaped_keys_.emplace_back(key.chars);
      skip_blanks();
      expect(':');
      const std::size_t start = pos_;
      write_text(key);
      put(':');

      boost::json::value* slot = nullptr;
      const std::span<const std::string_view>* element_members = nullptr;
      bool keep = kept_members && (!members || listed(*members, key.chars));
      if (root) {
        const KeptArray* in_part = kept_array(parts_, key.chars);
        element_members = in_part ? &in_part->members : nullptr;
        keep = in_part || listed(parts_.whole, key.chars);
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
      } else {
        value(slot, nullptr, element_members);
      }
      members_.push_back({key.chars, start, pos_});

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
    if (!in_key_order(base)) {
      // Written again from a copy, member by member in key order; the total length stays.
      const std::vector<std::size_t>& order = key_order(base);
      scratch_.assign(out_ + body, pos_ - body);
      char* at = out_ + body;
      for (std::size_t k = 0; k < order.size(); ++k) {
        if (k != 0) *at++ = ',';
        Member shifted = members_[base + order[k]];
        shifted.start -= body;
        shifted.end -= body;
        at = copy_member(at, scratch_.data(), shifted);
      }
    }
    members_.resize(base);
    put('}');
  }

  bool in_key_order(std::size_t base) const {
    for (std::size_t k = base + 1; k < members_.size(); ++k) {
      if (!(members_[k - 1].key < members_[k].key)) return false;
    }
    return true;
  }

  // The positions of the members from `base` up, in key order. Objects of one kind (the elements
  // of a table) repeat their keys in the same order, so the last order found at the same depth
  // is tried first: an element and the objects inside it keep apart.
  const std::vector<std::size_t>& key_order(std::size_t base) {
    KeyOrder& last = key_orders_[depth_];
    const std::size_t count = members_.size() - base;
    bool same_keys = count == last.keys.size();
    for (std::size_t k = 0; k < count && same_keys; ++k) {
      same_keys = last.keys[k] == members_[base + k].key;
    }
    if (same_keys) return last.order;
    last.keys.clear();
    last.order.clear();
    for (std::size_t k = 0; k < count; ++k) {
      last.keys.push_back(members_[base + k].key);
      last.order.push_back(k);
    }
    std::sort(last.order.begin(), last.order.end(),
              [&](std::size_t a, std::size_t b) { return last.keys[a] < last.keys[b]; });
    // A repeated key: the full path decides which value stays.
    for (std::size_t k = 1; k < count; ++k) {
      if (last.keys[last.order[k - 1]] == last.keys[last.order[k]]) give_up();
    }
    return last.order;
  }

  void write_text(const Text& text) {
    if (text.plain) {
      char* at = room(text.chars.size() + 2);
      at[0] = '"';
      std::memcpy(at + 1, text.chars.data(), text.chars.size());
      at[text.chars.size() + 1] = '"';
      pos_ += text.chars.size() + 2;
      return;
    }
    scratch_.clear();
    append_json_text(scratch_, text.chars);
    put(scratch_);
  }

  // A text at p_ (on its opening quote). Plain texts are views of the source; others are decoded
  // into decoded_, valid until the next text is read.
  Text read_text() {
    ++p_;
    const char* start = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return {std::string_view(start, static_cast<std::size_t>(p_ - 1 - start)), true};
      }
      if (c == '\\' || c < 0x20 || c > 0x7E) break;
      ++p_;
    }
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

  void digits() {
    if (p_ == end_ || !is_digit(*p_)) give_up();
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }

  // Whole numbers become int64, then uint64, then a fraction, as in parse_json; fractions are
  // read with the same correctly rounded conversion.
  void number(boost::json::value* kept) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* exponent = p_;
      digits();
      if (static_cast<std::size_t>(p_ - exponent) > max_exponent_digits) give_up();
    }
    const auto length = static_cast<std::size_t>(p_ - start);
    if (length > max_number_length) give_up();
    const std::string_view spelled(start, length);

    if (whole) {
      std::int64_t signed_whole = 0;
      if (const auto [end, ec] = std::from_chars(start, p_, signed_whole);
          ec == std::errc() && end == p_) {
        // The source spelling is the wire spelling, but for minus zero.
        put(spelled == "-0" ? std::string_view("0") : spelled);
        if (kept) *kept = signed_whole;
        return;
      }
      std::uint64_t unsigned_whole = 0;
      if (const auto [end, ec] = std::from_chars(start, p_, unsigned_whole);
          !negative && ec == std::errc() && end == p_) {
        put(spelled);
        if (kept) *kept = unsigned_whole;
        return;
      }
    }
    double fraction = 0;
    const auto [end, ec] = std::from_chars(start, p_, fraction);
    if (ec != std::errc() || end != p_ || !std::isfinite(fraction)) give_up();
    scratch_.clear();
    append_json_fraction(scratch_, fraction);
    put(scratch_);
    if (kept) *kept = fraction;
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
  std::deque<std::string> escaped_keys_;  // keys that had escapes, stable while they are sorted
  struct KeyOrder {
    std::vector<std::string_view> keys;  // as they came
    std::vector<std::size_t> order;      // their positions in key order
  };
  std::array<KeyOrder, max_depth + 1> key_orders_;  // the last one sorted at each depth
  std::string scratch_;
  std::vector<RootMemberSpans>* root_spans_ = nullptr;  // a root object's members
};

}  // namespace

std::optional<WireReading> read_wire(std::string_view text, const KeptParts& parts,
                                     boost::json::storage_ptr storage) {
  // No wire spelling is more than 4.5 times its source ("1e15" is "1000000000000000.0"); the
  // region only takes memory where it is written.
  BytesInTheMaking region(5 * text.size() + (1 << 16));
  try {
    Reader reader(text, parts, region.data(), region.capacity());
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
