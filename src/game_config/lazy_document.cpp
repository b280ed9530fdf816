/*
 * Holds a JSON document as a tree whose nodes keep two texts of their value, as written and in
 * wire form, and are split into children only when something has to reach inside. Opening a node
 * gives its children views into those texts, found by scanning or from places the reader recorded;
 * from then on the children count and the node's own texts are no longer read. Writing copies the
 * texts of unopened nodes whole and spells out only the opened ones. The buffers, file and
 * TextPool behind the views must outlive the nodes.
 */
#include "game_config/lazy_document.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "json/json_text.hpp"
#include "json/wire_size.hpp"
#include "json/writers.hpp"

namespace tarnholm::game_config {
namespace {

// The text scanners below trust their input: every view was accepted by the one-pass reader or
// written by our own writers.

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* skip_blanks(const char* p, const char* end) {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// From an opening quote to just after its closing quote.
const char* skip_string(const char* p, const char* end) {
  ++p;
  while (true) {
    const auto* quote =
        static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    // A quote closes the string only after an even number of backslashes: in a\" the single one
    // escapes the quote, in a\\" the two escape each other and the string ends.
    std::size_t backslashes = 0;
    while (quote - backslashes > p &&
           quote[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 0) return quote + 1;
    p = quote + 1;
  }
}

// `p` stands on the value's first character; the result is just after its last. A number or
// literal ends at a comma, a closing bracket, a blank or the end of the text.
const char* skip_value(const char* p, const char* end) {
  if (*p == '"') return skip_string(p, end);
  if (*p != '{' && *p != '[') {
    while (p != end && *p != ',' && *p != '}' && *p != ']' && !is_blank(*p)) ++p;
    return p;
  }
  std::size_t depth = 0;
  while (true) {
    switch (*p) {
      // Strings are jumped over whole, so a bracket inside one, as in {"a":"}"}, does not change
      // the depth.
      case '"': p = skip_string(p, end); continue;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return p + 1;
        break;
      default: break;
    }
    ++p;
  }
}

// Both are views into the text that was split, which has to stay in place while they are used.
struct Piece {
  std::string_view key;  // between the quotes, escapes as written; objects only
  std::string_view value;
};

// The members or elements of an object or array text.
std::vector<Piece> split(std::string_view text) {
  std::vector<Piece> pieces;
  const char* p = text.data() + 1;
  const char* end = text.data() + text.size();
  const bool object = text.front() == '{';
  p = skip_blanks(p, end);
  if (*p == '}' || *p == ']') return pieces;
  while (true) {
    Piece piece;
    if (object) {
      const char* key_end = skip_string(p, end);
      // `key_end` is past the closing quote, so both quotes come off the length: "ab" spans 4
      // characters and leaves 2.
      piece.key = std::string_view(p + 1, static_cast<std::size_t>(key_end - p - 2));
      p = skip_blanks(key_end, end) + 1;  // the colon
      p = skip_blanks(p, end);
    }
    const char* value_end = skip_value(p, end);
    piece.value = std::string_view(p, static_cast<std::size_t>(value_end - p));
    pieces.push_back(piece);
    p = skip_blanks(value_end, end);
    if (*p != ',') return pieces;
    p = skip_blanks(p + 1, end);
  }
}

// A key with an escape goes through the JSON parser as a quoted text, so that different spellings
// of one key compare equal; a plain key is merely copied.
std::string decode_key(std::string_view spelled) {
  if (spelled.find('\\') == std::string_view::npos) return std::string(spelled);
  std::string quoted = "\"";
  quoted.append(spelled);
  quoted += '"';
  return std::string(json::parse_json(quoted).get_string());
}

// Hands back the table's own view and not `name`, because the Origin that keeps it outlives the
// caller's key.
bool listed(std::span<const std::string_view> names, std::string_view name,
            std::string_view* found) {
  for (std::string_view candidate : names) {
    if (candidate == name) {
      *found = candidate;
      return true;
    }
  }
  return false;
}

// The Origin of a member of the original root: names from the parts' own tables.
Origin root_member_origin(const json::KeptParts& parts, std::string_view key) {
  Origin origin;
  if (listed(parts.whole, key, &origin.key)) return origin;
  for (const json::KeptArray& array : parts.arrays) {
    if (array.name == key) {
      origin.key = array.name;
      origin.array = array.name;
    }
  }
  return origin;
}

// Sorts positions instead of the keys themselves, which leaves the container in its written order:
// keys b, a give the order 1, 0.
std::vector<std::size_t> key_order(const LazyContainer& container) {
  std::vector<std::size_t> order(container.keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return container.keys[a] < container.keys[b]; });
  return order;
}

// The file FileReadBack names, while one lives; none otherwise. Start-up thread only.
struct ReadBackSource {
  const platform::FileText* file = nullptr;
  TextPool* pool = nullptr;
};
ReadBackSource read_back;

// Compares addresses only and reads none of the text. Without a source, and for texts kept in the
// pool, the answer is false.
bool in_file(std::string_view text) {
  if (read_back.file == nullptr) return false;
  const std::string_view all = read_back.file->view();
  return text.data() >= all.data() && text.data() < all.data() + all.size();
}

// `text`, which lies in the file, appended to `out` from the file.
void append_from_file(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + text.size());
  // The view serves only to work out the offset of `text` in the file; the bytes themselves come
  // through copy_out.
  read_back.file->copy_out(static_cast<std::size_t>(text.data() - read_back.file->view().data()),
                           text.size(), out.data() + at);
}

std::string from_file(std::string_view text) {
  std::string copy;
  append_from_file(copy, text);
  return copy;
}

char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Patches mostly add elements to the tables they open: room for a quarter more means the first
// add does not move a table of thousands of nodes into fresh memory. Room never used takes no
// memory: a large vector's untouched pages are never faulted in.
void reserve_room_to_grow(std::vector<LazyNode>& children, std::size_t count) {
  // A table of 1000 gets room for 1254; the added 4 gives small and empty arrays some room too.
  children.reserve(count + count / 4 + 4);
}

// Spans are offsets into the layout's two buffers, so the views made here hold only while those
// buffers stay where they are.
std::string_view text_of(const RecordedLayout& layout, const json::ValueSpan& span) {
  return std::string_view(layout.text + span.text_begin, span.text_end - span.text_begin);
}

std::string_view wire_of(const RecordedLayout& layout, const json::ValueSpan& span) {
  return std::string_view(layout.wire + span.wire_begin, span.wire_end - span.wire_begin);
}

// Opens the original root object, or an array member of it, from the places the reader
// recorded: the same children as split() finds, without reading either text again.
std::unique_ptr<LazyContainer> open_recorded(const LazyNode& node) {
  const RecordedLayout& layout = *node.layout;
  auto container = std::make_unique<LazyContainer>();
  // Recorded elements mark an array member; a layout without them belongs to the root object.
  if (node.elements) {
    // Only direct elements of a kept array get an origin, with the array's name and their position
    // k. An element's origin is marked as such, so an array opened further down does not pass for
    // the kept one.
    const bool elements_of_kept_array = !node.origin.array.empty() && !node.origin.element;
    reserve_room_to_grow(container->children, node.elements->size());
    container->children.resize(node.elements->size());
    for (std::size_t k = 0; k < node.elements->size(); ++k) {
      LazyNode& child = container->children[k];
      child.text = text_of(layout, (*node.elements)[k]);
      child.wire = wire_of(layout, (*node.elements)[k]);
      if (elements_of_kept_array) child.origin = {{}, node.origin.array, k, true};
    }
    return container;
  }
  container->object = true;
  container->keys.reserve(layout.members.size());
  container->children.resize(layout.members.size());
  for (std::size_t k = 0; k < layout.members.size(); ++k) {
    const json::RootMemberSpans& member = layout.members[k];
    LazyNode& child = container->children[k];
    child.text = text_of(layout, member.value);
    child.wire = wire_of(layout, member.value);
    if (node.parts) child.origin = root_member_origin(*node.parts, member.key);
    // Only arrays take the layout along: an object member carrying it without elements would be
    // opened as if it were the root. Such members are opened by split() instead.
    if (child.wire.front() == '[') {
      child.layout = &layout;
      child.elements = &member.elements;
    }
    container->keys.push_back(member.key);
  }
  return container;
}

// The node's wire form in order: `emit` gets every piece, `copied` each unopened node's wire
// form after `emit` has had it. One walk for writing and for listing, so both meet the same order.
template <class Emit, class Copied>
void walk_wire(const LazyNode& node, Emit&& emit, Copied&& copied) {
  if (!node.open) {
    emit(node.wire);
    copied(node.wire);
    return;
  }
  const LazyContainer& container = *node.open;
  if (!container.object) {
    emit("[");
    for (std::size_t k = 0; k < container.children.size(); ++k) {
      if (k != 0) emit(",");
      walk_wire(container.children[k], emit, copied);
    }
    emit("]");
    return;
  }
  emit("{");
  std::string key;
  bool first = true;
  // The wire form orders members by key, whatever order the container holds them in.
  for (const std::size_t k : key_order(container)) {
    if (!first) emit(",");
    first = false;
    key.clear();
    json::append_json_text(key, container.keys[k]);
    key += ':';
    emit(key);
    walk_wire(container.children[k], emit, copied);
  }
  emit("}");
}

}  // namespace

// A linear search, as the keys stand in written order and are not sorted. An absent key gives
// npos.
std::size_t LazyContainer::find(std::string_view key) const {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == key) return k;
  }
  return std::string_view::npos;
}

// The view points at the text the pool now holds, so a node that keeps it must not outlive the
// pool.
std::string_view TextPool::keep(std::string text) { return texts_.emplace_back(std::move(text)); }

// For a file that is not mapped no source is set, and its text is then read directly through the
// views. The addresses of both arguments are stored, so both must outlive this object.
FileReadBack::FileReadBack(const platform::FileText& file, TextPool& pool) {
  if (file.is_mapped()) read_back = {&file, &pool};
}

// Clears the source whichever object set it, so two of these must not overlap.
FileReadBack::~FileReadBack() { read_back = {}; }

LazyNode original_root(std::string_view text, std::string_view wire, const json::KeptParts& parts,
                       const RecordedLayout* layout) {
  // Blanks around the document are trimmed because later steps take the first character of the
  // text for the start of the value. The wire form is used as given.
  const char* start = skip_blanks(text.data(), text.data() + text.size());
  const char* end = text.data() + text.size();
  while (end != start && is_blank(end[-1])) --end;
  LazyNode root;
  root.text = std::string_view(start, static_cast<std::size_t>(end - start));
  root.wire = wire;
  root.parts = &parts;
  // The reader records members only of a root object.
  if (root.text.front() == '{') root.layout = layout;
  return root;
}

// The wire form tells as well as the text, and is in memory.
bool is_container(const LazyNode& node) {
  return node.open || node.wire.front() == '{' || node.wire.front() == '[';
}

// Gives nullptr for a scalar and the existing container for a node already open, so repeated calls
// do not discard edits made to the children.
LazyContainer* open_node(LazyNode& node) {
  if (node.open || !is_container(node)) return node.open.get();
  if (node.layout) {
    node.open = open_recorded(node);
    return node.open.get();
  }
  // Must come before the text is read below. The children then view the pooled copy, so opening
  // them does not go back to the file.
  if (in_file(node.text)) node.text = read_back.pool->keep(from_file(node.text));
  auto container = std::make_unique<LazyContainer>();
  container->object = node.text.front() == '{';
  const std::vector<Piece> written = split(node.text);
  const std::vector<Piece> wired = split(node.wire);
  if (!container->object) reserve_room_to_grow(container->children, written.size());
  container->children.resize(written.size());
  if (container->object) {
    // The wire form has the same members sorted by key: each is found by its key.
    std::vector<std::pair<std::string, std::string_view>> by_key;
    by_key.reserve(wired.size());
    // Keys are decoded on both sides, since the written text may spell with an escape what the
    // wire form spells plainly.
    for (const Piece& piece : wired) by_key.emplace_back(decode_key(piece.key), piece.value);
    container->keys.reserve(written.size());
    // Children keep the written order and look up their wire form: for {"b":1,"a":2} with wire
    // form {"a":2,"b":1}, the first child is b and finds its 1 at the second place. The search
    // result is used unchecked, which relies on both texts having the same keys.
    for (std::size_t k = 0; k < written.size(); ++k) {
      std::string key = decode_key(written[k].key);
      const auto found = std::lower_bound(
          by_key.begin(), by_key.end(), key,
          [](const auto& member, const std::string& wanted) { return member.first < wanted; });
      LazyNode& child = container->children[k];
      child.text = written[k].value;
      child.wire = found->second;
      if (node.parts) child.origin = root_member_origin(*node.parts, key);
      container->keys.push_back(std::move(key));
    }
  } else {
    const bool elements_of_kept_array = !node.origin.array.empty() && !node.origin.element;
    for (std::size_t k = 0; k < written.size(); ++k) {
      LazyNode& child = container->children[k];
      child.text = written[k].value;
      child.wire = wired[k].value;
      if (elements_of_kept_array) child.origin = {{}, node.origin.array, k, true};
    }
  }
  // Attached last, so an exception on the way leaves the node unopened with both its texts usable.
  node.open = std::move(container);
  return node.open.get();
}

// Gives an unopened node without an origin, since the value does not come from the original
// document.
LazyNode node_of_value(const boost::json::value& value, TextPool& pool) {
  std::string text;
  json::dump_compact_to(value, text);
  std::string wire;
  json::dump_wire_to(value, wire);
  LazyNode node;
  node.text = pool.keep(std::move(text));
  node.wire = pool.keep(std::move(wire));
  return node;
}

// An unopened node is copied by sharing its views and keeps its origin. An opened one is written
// out into new pooled texts, and its copy is unopened and has no origin, as its content may have
// changed.
LazyNode clone_node(const LazyNode& node, TextPool& pool) {
  LazyNode copy;
  if (!node.open) {
    copy.text = node.text;
    copy.wire = node.wire;
    copy.origin = node.origin;
    copy.parts = node.parts;
    copy.layout = node.layout;
    copy.elements = node.elements;
    return copy;
  }
  std::string text;
  write_node_text(node, text);
  // Sized exactly beforehand, because the writer checks no bounds.
  std::string wire(node_wire_size(node), '\0');
  write_node_wire(node, wire.data());
  copy.text = pool.keep(std::move(text));
  copy.wire = pool.keep(std::move(wire));
  return copy;
}

// Must agree byte for byte with what walk_wire emits. For {"a":1,"b":22}: 2 braces and 1 comma,
// then 3+1+1 and 3+1+2 for the members, 14 in all.
std::size_t node_wire_size(const LazyNode& node) {
  if (!node.open) return node.wire.size();
  const LazyContainer& container = *node.open;
  const std::size_t count = container.children.size();
  // Without the test for zero, count - 1 would wrap and an empty container would come to 1 byte
  // instead of 2.
  std::size_t size = 2 + (count == 0 ? 0 : count - 1);
  for (std::size_t k = 0; k < count; ++k) {
    if (container.object) size += json::wire_text_size(container.keys[k]) + 1;
    size += node_wire_size(container.children[k]);
  }
  return size;
}

// Parses the written text and not the wire form, so that members keep their written order.
boost::json::value node_value(const LazyNode& node, boost::json::storage_ptr storage) {
  if (!node.open) {
    if (in_file(node.text)) return json::parse_json(from_file(node.text), std::move(storage));
    return json::parse_json(node.text, std::move(storage));
  }
  std::string text;
  write_node_text(node, text);
  return json::parse_json(text, std::move(storage));
}

// Does not open the node: an unopened object is searched in its wire form and only the member
// found is parsed. A node that is not an object gives nullopt, like an absent key.
std::optional<boost::json::value> member_value(const LazyNode& node, std::string_view key) {
  if (node.open) {
    const std::size_t at = node.open->object ? node.open->find(key) : std::string_view::npos;
    if (at == std::string_view::npos) return std::nullopt;
    const LazyNode& member = node.open->children[at];
    return member.open ? node_value(member) : json::parse_json(member.wire);
  }
  if (node.wire.front() != '{') return std::nullopt;
  for (const Piece& member : split(node.wire)) {
    if (decode_key(member.key) == key) return json::parse_json(member.value);
  }
  return std::nullopt;
}

// `out` needs room for node_wire_size(node) bytes; the result points just after the last one
// written.
char* write_node_wire(const LazyNode& node, char* out) {
  walk_wire(
      node, [&](std::string_view bytes) { out = put(out, bytes); }, [](std::string_view) {});
  return out;
}

char* write_node_wire(const LazyNode& node, char* out,
                      const std::function<void(std::string_view)>& copied) {
  walk_wire(
      node, [&](std::string_view bytes) { out = put(out, bytes); }, copied);
  return out;
}

// Reports the same views in the same order as the writer above, without needing a buffer.
void list_copied_wire(const LazyNode& node, const std::function<void(std::string_view)>& copied) {
  walk_wire(
      node, [](std::string_view) {}, copied);
}

// Members come out in the order they are held, not sorted as in the wire form. Unopened parts keep
// their original blanks, while opened ones are written without.
void write_node_text(const LazyNode& node, std::string& out) {
  if (!node.open) {
    if (in_file(node.text)) {
      append_from_file(out, node.text);
    } else {
      out.append(node.text);
    }
    return;
  }
  const LazyContainer& container = *node.open;
  out += container.object ? '{' : '[';
  for (std::size_t k = 0; k < container.children.size(); ++k) {
    if (k != 0) out += ',';
    if (container.object) {
      json::append_json_text(out, container.keys[k]);
      out += ':';
    }
    write_node_text(container.children[k], out);
  }
  out += container.object ? '}' : ']';
}

}  // namespace tarnholm::game_config
