/*
 * Edits a boost::json document in place by running a list of patch operations one after another.
 * Each operation resolves its pointers afresh against the document as the operations before it
 * left it, so no reference is carried from one to the next. Adding, copying and moving share one
 * insertion routine; removing and moving share one extraction routine that remembers where the
 * value stood. Each edit reports its size change to the optional counter. Failures travel as
 * JsonPatchError, which the outer loop catches to prefix the operation's number and texts.
 */
#include "game_config/json_patch.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "game_config/config_size.hpp"
#include "game_config/json_pointer.hpp"
#include "json/values.hpp"
#include "json/wire_size.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// The document being patched and the size count its edits go to (none: not counted).
struct Target {
  value& doc;
  ConfigSize* size;

  // Must run before the assignment it reports: afterwards the old value is gone and, in add, the
  // new one has been moved from.
  void replaced(const value& old_value, const value& new_value) const {
    if (size) size->replace(json::wire_size(old_value), json::wire_size(new_value));
  }
};

// A scalar has no children and gives nullptr, as does an absent key or a bad position. The `false`
// makes "-" name nothing here, since no element stands at the end.
value* child(value& parent, const std::string& token) {
  if (auto* obj = parent.if_object()) return obj->if_contains(token);
  if (auto* arr = parent.if_array()) {
    auto index = parse_array_index(token, arr->size(), false);
    return index ? &(*arr)[*index] : nullptr;
  }
  return nullptr;
}

// Walks only the first `count` tokens: all of them for a target, all but the last for its parent,
// none for the document itself. The walk stops at the first token that names nothing.
value* resolve(value& doc, const PointerTokens& tokens, std::size_t count) {
  value* current = &doc;
  for (std::size_t i = 0; i < count && current; ++i) current = child(*current, tokens[i]);
  return current;
}

value& existing(value& doc, const PointerTokens& tokens, std::string_view pointer) {
  value* target = resolve(doc, tokens, tokens.size());
  if (!target) throw JsonPatchError("path " + quote(pointer) + " does not exist");
  return *target;
}

// The container that holds the last token of a non-empty pointer.
value& parent_of(value& doc, const PointerTokens& tokens, std::string_view pointer) {
  // With no tokens, size() - 1 would wrap round, so add and take deal with the empty pointer
  // before they call this.
  value* parent = resolve(doc, tokens, tokens.size() - 1);
  if (!parent) throw JsonPatchError("the parent of " + quote(pointer) + " does not exist");
  if (!parent->is_object() && !parent->is_array()) {
    throw JsonPatchError("the parent of " + quote(pointer) + " is neither an object nor an array");
  }
  return *parent;
}

// The pointer, parent and position checks come before the first change, and move relies on that
// when it has to put a value back. An object member is overwritten, but an array element is
// inserted: adding x at /1 in [a,b] gives [a,x,b].
void add(const Target& target, std::string_view pointer, value item) {
  PointerTokens tokens = parse_pointer(pointer);
  if (tokens.empty()) {
    target.replaced(target.doc, item);
    target.doc = std::move(item);
    return;
  }
  value& parent = parent_of(target.doc, tokens, pointer);
  const std::string& last = tokens.back();
  if (auto* obj = parent.if_object()) {
    if (value* old = obj->if_contains(last)) {
      target.replaced(*old, item);
    } else if (target.size) {
      // The member count handed over is the one before the insertion, so this call has to precede
      // the assignment below.
      target.size->insert_member(last, json::wire_size(item), obj->size());
    }
    // Assignment through operator[] keeps an existing member where it stands.
    (*obj)[last] = std::move(item);
    return;
  }
  array& arr = parent.as_array();
  auto index = parse_array_index(last, arr.size(), true);
  if (!index) {
    throw JsonPatchError(quote(last) + " is not a position to add at in an array of " +
                         std::to_string(arr.size()) + " elements (" + quote(pointer) + ")");
  }
  if (target.size) target.size->insert_element(json::wire_size(item), arr.size());
  arr.insert(arr.begin() + static_cast<std::ptrdiff_t>(*index), std::move(item));
}

// Where a removed value stood, so that a failed move can put it back exactly.
struct Removed {
  value item;
  value* parent = nullptr;
  std::string key;
  std::size_t position = 0;
};

// The value's size and position are read before it is moved out, as its slot no longer holds it
// afterwards. The `parent` pointer in the result holds only until another edit moves that
// container.
Removed take(const Target& target, std::string_view pointer) {
  PointerTokens tokens = parse_pointer(pointer);
  if (tokens.empty()) throw JsonPatchError("the whole document cannot be removed");
  value& parent = parent_of(target.doc, tokens, pointer);
  Removed removed{value(), &parent, tokens.back(), 0};
  if (auto* obj = parent.if_object()) {
    auto it = obj->find(removed.key);
    if (it == obj->end()) throw JsonPatchError("path " + quote(pointer) + " does not exist");
    if (target.size) {
      target.size->erase_member(removed.key, json::wire_size(it->value()), obj->size());
    }
    removed.position = static_cast<std::size_t>(it - obj->begin());
    removed.item = std::move(it->value());
    obj->stable_erase(it);  // erase() would move the last member into the hole
    return removed;
  }
  array& arr = parent.as_array();
  auto index = parse_array_index(removed.key, arr.size(), false);
  if (!index) throw JsonPatchError("path " + quote(pointer) + " does not exist");
  if (target.size) target.size->erase_element(json::wire_size(arr[*index]), arr.size());
  removed.position = *index;
  removed.item = std::move(arr[*index]);
  arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(*index));
  return removed;
}

// `parent` still points at the right container, because the add that failed changed nothing after
// the removal.
void put_back(Removed& removed) {
  if (auto* arr = removed.parent->if_array()) {
    arr->insert(arr->begin() + static_cast<std::ptrdiff_t>(removed.position),
                std::move(removed.item));
    return;
  }
  // Objects cannot insert at a position: rebuild, which only happens on a failing move.
  object& obj = removed.parent->as_object();
  // Sharing the original's storage lets the members be moved across and back instead of copied.
  object rebuilt(obj.storage());
  rebuilt.reserve(obj.size() + 1);
  std::size_t i = 0;
  // Putting b back at position 1 of {a,c}: a is moved at i = 0, then b goes in ahead of c at i =
  // 1. A value that stood last meets no member at its position and is appended after the loop.
  for (auto& member : obj) {
    if (i++ == removed.position) rebuilt.emplace(removed.key, std::move(removed.item));
    rebuilt.emplace(member.key(), std::move(member.value()));
  }
  if (i == removed.position) rebuilt.emplace(removed.key, std::move(removed.item));
  obj = std::move(rebuilt);
}

void move(const Target& target, std::string_view from, std::string_view pointer) {
  // The source must exist even when nothing moves. Taking a member out and adding it again would
  // shift it to the end of its object.
  if (from == pointer) {
    existing(target.doc, parse_pointer(from), from);
    return;
  }
  if (is_inside(pointer, from)) {
    throw JsonPatchError("cannot move " + quote(from) + " into its own child " + quote(pointer));
  }
  Removed removed = take(target, from);
  try {
    // Passes a copy, so that `removed.item` is still whole if the add fails. The destination is
    // resolved after the removal: moving /0 to /2 in [a,b,c] first leaves [b,c], then gives
    // [b,c,a].
    add(target, pointer, removed.item);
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

void apply_operation(const Target& target, const object& operation) {
  std::string_view op = text_member(operation, "op");
  std::string_view path = text_member(operation, "path");
  if (op == "add") return add(target, path, member(operation, "value"));
  if (op == "remove") {
    take(target, path);
    return;
  }
  if (op == "replace") {
    const value& replacement = member(operation, "value");
    // Unlike add, this demands an existing target. Assigning through the reference serves a
    // member, an element and the whole document alike.
    value& old = existing(target.doc, parse_pointer(path), path);
    target.replaced(old, replacement);
    old = replacement;
    return;
  }
  if (op == "move") return move(target, text_member(operation, "from"), path);
  if (op == "copy") {
    std::string_view from = text_member(operation, "from");
    // The value is copied before add touches the document, as the insertion may move the source's
    // container, or go into the source itself (from /a to /a/b).
    value copied = existing(target.doc, parse_pointer(from), from);
    return add(target, path, std::move(copied));
  }
  if (op == "test") {
    const value& expected = member(operation, "value");
    if (!json::json_equal(existing(target.doc, parse_pointer(path), path), expected)) {
      throw JsonPatchError("the value at " + quote(path) + " is not the one expected");
    }
    return;
  }
  throw JsonPatchError("unknown operation " + quote(op));
}

}  // namespace

void apply_json_patch(value& doc, const value& patch, ConfigSize* size) {
  const array* operations = patch.if_array();
  if (!operations) throw JsonPatchError("a JSON Patch must be an array of operations");
  const Target target{doc, size};
  std::size_t number = 0;
  for (const value& operation : *operations) {
    ++number;
    try {
      const object* obj = operation.if_object();
      if (!obj) throw JsonPatchError("an operation must be an object");
      apply_operation(target, *obj);
      // Checked once per operation and not inside each edit, so a move is judged by its final
      // size.
      if (size) size->check();
    } catch (const JsonPatchError& error) {
      throw JsonPatchError(describe_operation(number, operation) + ": " + error.what());
    }
  }
}

// An absent path is an ordinary answer here, not an error as in `existing`. The pointer holds only
// until an edit moves or removes the value.
value* resolve_pointer(value& doc, std::string_view pointer) {
  PointerTokens tokens = parse_pointer(pointer);
  return resolve(doc, tokens, tokens.size());
}

}  // namespace tarnholm::game_config
