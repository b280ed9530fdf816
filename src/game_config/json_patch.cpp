#include "game_config/json_patch.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/values.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

using Tokens = std::vector<std::string>;

std::string quote(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

// Splits an RFC 6901 pointer into its unescaped reference tokens; "" is the whole document.
Tokens parse_pointer(std::string_view pointer) {
  Tokens tokens;
  if (pointer.empty()) return tokens;
  if (pointer.front() != '/') {
    throw JsonPatchError("pointer " + quote(pointer) + " does not start with \"/\"");
  }
  std::string token;
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    if (pointer[i] != '~') {
      token += pointer[i];
      continue;
    }
    char next = i + 1 < pointer.size() ? pointer[i + 1] : '\0';
    if (next != '0' && next != '1') {
      throw JsonPatchError("pointer " + quote(pointer) + " has a \"~\" not followed by 0 or 1");
    }
    token += next == '0' ? '~' : '/';
    ++i;
  }
  return tokens;
}

// An array index token: "0" or digits without a leading zero, naming an element; where an
// element may be added, also the end itself (its size, or "-").
std::optional<std::size_t> parse_index(std::string_view token, std::size_t size, bool allow_end) {
  if (token == "-") return allow_end ? std::optional<std::size_t>(size) : std::nullopt;
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    if (index > size) return std::nullopt;  // already out of range; also keeps it from overflowing
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  if (allow_end ? index > size : index >= size) return std::nullopt;
  return index;
}

value* child(value& parent, const std::string& token) {
  if (auto* obj = parent.if_object()) return obj->if_contains(token);
  if (auto* arr = parent.if_array()) {
    auto index = parse_index(token, arr->size(), false);
    return index ? &(*arr)[*index] : nullptr;
  }
  return nullptr;
}

value* resolve(value& doc, const Tokens& tokens, std::size_t count) {
  value* current = &doc;
  for (std::size_t i = 0; i < count && current; ++i) current = child(*current, tokens[i]);
  return current;
}

value& existing(value& doc, const Tokens& tokens, std::string_view pointer) {
  value* target = resolve(doc, tokens, tokens.size());
  if (!target) throw JsonPatchError("path " + quote(pointer) + " does not exist");
  return *target;
}

// The container that holds the last token of a non-empty pointer.
value& parent_of(value& doc, const Tokens& tokens, std::string_view pointer) {
  value* parent = resolve(doc, tokens, tokens.size() - 1);
  if (!parent) throw JsonPatchError("the parent of " + quote(pointer) + " does not exist");
  if (!parent->is_object() && !parent->is_array()) {
    throw JsonPatchError("the parent of " + quote(pointer) + " is neither an object nor an array");
  }
  return *parent;
}

void add(value& doc, std::string_view pointer, value item) {
  Tokens tokens = parse_pointer(pointer);
  if (tokens.empty()) {
    doc = std::move(item);
    return;
  }
  value& parent = parent_of(doc, tokens, pointer);
  const std::string& last = tokens.back();
  if (auto* obj = parent.if_object()) {
    // Assignment through operator[] keeps an existing member where it stands.
    (*obj)[last] = std::move(item);
    return;
  }
  array& arr = parent.as_array();
  auto index = parse_index(last, arr.size(), true);
  if (!index) {
    throw JsonPatchError(quote(last) + " is not a position to add at in an array of " +
                         std::to_string(arr.size()) + " elements (" + quote(pointer) + ")");
  }
  arr.insert(arr.begin() + static_cast<std::ptrdiff_t>(*index), std::move(item));
}

// Where a removed value stood, so that a failed move can put it back exactly.
struct Removed {
  value item;
  value* parent = nullptr;
  std::string key;
  std::size_t position = 0;
};

Removed take(value& doc, std::string_view pointer) {
  Tokens tokens = parse_pointer(pointer);
  if (tokens.empty()) throw JsonPatchError("the whole document cannot be removed");
  value& parent = parent_of(doc, tokens, pointer);
  Removed removed{value(), &parent, tokens.back(), 0};
  if (auto* obj = parent.if_object()) {
    auto it = obj->find(removed.key);
    if (it == obj->end()) throw JsonPatchError("path " + quote(pointer) + " does not exist");
    removed.position = static_cast<std::size_t>(it - obj->begin());
    removed.item = std::move(it->value());
    obj->stable_erase(it);  // erase() would move the last member into the hole
    return removed;
  }
  array& arr = parent.as_array();
  auto index = parse_index(removed.key, arr.size(), false);
  if (!index) throw JsonPatchError("path " + quote(pointer) + " does not exist");
  removed.position = *index;
  removed.item = std::move(arr[*index]);
  arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*index));
  return removed;
}

void put_back(Removed& removed) {
  if (auto* arr = removed.parent->if_array()) {
    arr->insert(arr->begin() + static_cast<std::ptrdiff_t>(removed.position),
                std::move(removed.item));
    return;
  }
  // Objects cannot insert at a position: rebuild, which only happens on a failing move.
  object& obj = removed.parent->as_object();
  object rebuilt(obj.storage());
  rebuilt.reserve(obj.size() + 1);
  std::size_t i = 0;
  for (auto& member : obj) {
    if (i++ == removed.position) rebuilt.emplace(removed.key, std::move(removed.item));
    rebuilt.emplace(member.key(), std::move(member.value()));
  }
  if (i == removed.position) rebuilt.emplace(removed.key, std::move(removed.item));
  obj = std::move(rebuilt);
}

void move(value& doc, std::string_view from, std::string_view pointer) {
  if (from == pointer) {
    existing(doc, parse_pointer(from), from);
    return;
  }
  if (pointer.size() > from.size() && pointer.substr(0, from.size()) == from &&
      pointer[from.size()] == '/') {
    throw JsonPatchError("cannot move " + quote(from) + " into its own child " + quote(pointer));
  }
  Removed removed = take(doc, from);
  try {
    add(doc, pointer, removed.item);
  } catch (const JsonPatchError&) {
    put_back(removed);
    throw;
  }
}

const value& member(const object& operation, std::string_view name) {
  const value* found = operation.if_contains(name);
  if (!found) throw JsonPatchError("the operation has no \"" + std::string(name) + "\"");
  return *found;
}

std::string_view text_member(const object& operation, std::string_view name) {
  const value& found = member(operation, name);
  if (!found.is_string()) {
    throw JsonPatchError("the operation's \"" + std::string(name) + "\" is not a text");
  }
  return found.get_string();
}

void apply_operation(value& doc, const object& operation) {
  std::string_view op = text_member(operation, "op");
  std::string_view path = text_member(operation, "path");
  if (op == "add") return add(doc, path, member(operation, "value"));
  if (op == "remove") {
    take(doc, path);
    return;
  }
  if (op == "replace") {
    const value& replacement = member(operation, "value");
    existing(doc, parse_pointer(path), path) = replacement;
    return;
  }
  if (op == "move") return move(doc, text_member(operation, "from"), path);
  if (op == "copy") {
    std::string_view from = text_member(operation, "from");
    value copied = existing(doc, parse_pointer(from), from);
    return add(doc, path, std::move(copied));
  }
  if (op == "test") {
    const value& expected = member(operation, "value");
    if (!json::json_equal(existing(doc, parse_pointer(path), path), expected)) {
      throw JsonPatchError("the value at " + quote(path) + " is not the one expected");
    }
    return;
  }
  throw JsonPatchError("unknown operation " + quote(op));
}

// Names an operation in an error without dumping its (possibly large) value.
std::string describe(std::size_t number, const value& operation) {
  std::string text = "operation " + std::to_string(number);
  const object* obj = operation.if_object();
  if (!obj) return text;
  for (const char* name : {"op", "from", "path"}) {
    const value* field = obj->if_contains(name);
    if (field && field->is_string()) {
      text += std::string(" ") + name + "=" + quote(field->get_string());
    }
  }
  return text;
}

}  // namespace

void apply_json_patch(value& doc, const value& patch) {
  const array* operations = patch.if_array();
  if (!operations) throw JsonPatchError("a JSON Patch must be an array of operations");
  std::size_t number = 0;
  for (const value& operation : *operations) {
    ++number;
    try {
      const object* obj = operation.if_object();
      if (!obj) throw JsonPatchError("an operation must be an object");
      apply_operation(doc, *obj);
    } catch (const JsonPatchError& error) {
      throw JsonPatchError(describe(number, operation) + ": " + error.what());
    }
  }
}

value* resolve_pointer(value& doc, std::string_view pointer) {
  Tokens tokens = parse_pointer(pointer);
  return resolve(doc, tokens, tokens.size());
}

}  // namespace tarnholm::game_config
