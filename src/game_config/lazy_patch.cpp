/*
 * Carries out a patch's operations one by one on the lazy tree, keeping the running wire size in
 * step with each edit. A pointer is split into tokens, and each token opens one container on the
 * way to its target. Replace, copy and test need the target itself, add and remove its parent;
 * copy and move are built from the same steps as add and remove. Problems inside an operation end
 * in NeedsFullDocument with the tree possibly half changed, so the caller must then drop it. The
 * size is checked once after each operation.
 */
#include "game_config/lazy_patch.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "game_config/json_patch.hpp"
#include "game_config/json_pointer.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::object;
using boost::json::value;

[[noreturn]] void give_up() { throw NeedsFullDocument{}; }

class Patcher {
 public:
  Patcher(LazyNode& root, TextPool& pool, ConfigSize& size)
      : root_(root), pool_(pool), size_(size) {}

  void apply(const object& operation) {
    const std::string_view op = text_member(operation, "op");
    const std::string_view path = text_member(operation, "path");
    if (op == "add") return add(path, node_of(member(operation, "value")));
    if (op == "remove") {
      take(path);
      return;
    }
    if (op == "replace") {
      LazyNode replacement = node_of(member(operation, "value"));
      // The path's containers are opened but the target is not, so an untouched value is measured
      // and replaced without being parsed. It must be measured before the assignment overwrites
      // it.
      LazyNode& old = existing(path);
      size_.replace(node_wire_size(old), node_wire_size(replacement));
      old = std::move(replacement);
      return;
    }
    if (op == "move") return move(text_member(operation, "from"), path);
    if (op == "copy") {
      const std::string_view from = text_member(operation, "from");
      // Cloned before add runs: the insertion may move the nodes of the same container, and the
      // copy has to be independent of its source.
      LazyNode copied = clone_node(existing(from), pool_);
      return add(path, std::move(copied));
    }
    if (op == "test") {
      const value& expected = member(operation, "value");
      if (!json::json_equal(node_value(existing(path)), expected)) give_up();
      return;
    }
    give_up();
  }

 private:
  static const value& member(const object& operation, std::string_view name) {
    const value* found = operation.if_contains(name);
    if (!found) give_up();
    return *found;
  }

  static std::string_view text_member(const object& operation, std::string_view name) {
    const value& found = member(operation, name);
    if (!found.is_string()) give_up();
    return found.get_string();
  }

  static PointerTokens tokens_of(std::string_view pointer) {
    try {
      return parse_pointer(pointer);
    } catch (const JsonPatchError&) {
      // Must not escape as JsonPatchError: apply_steps in lazy_stage.cpp reports that type as the
      // final failure instead of falling back to the full document.
      give_up();
    }
  }

  LazyNode node_of(const value& item) {
    try {
      return node_of_value(item, pool_);
    } catch (const json::NonFiniteNumber&) {
      give_up();  // the full document keeps it and fails the answer instead
    }
  }

  // Null for a scalar parent, a missing key or an unusable index. The pointer leads into the
  // parent's children, so it holds only until that list changes.
  static LazyNode* child(LazyNode& parent, const std::string& token) {
    LazyContainer* container = open_node(parent);
    if (!container) return nullptr;
    if (container->object) {
      const std::size_t at = container->find(token);
      return at == std::string_view::npos ? nullptr : &container->children[at];
    }
    const auto index = parse_array_index(token, container->children.size(), false);
    return index ? &container->children[*index] : nullptr;
  }

  LazyNode* resolve(const PointerTokens& tokens, std::size_t count) {
    LazyNode* current = &root_;
    for (std::size_t i = 0; i < count && current; ++i) current = child(*current, tokens[i]);
    return current;
  }

  LazyNode& existing(std::string_view pointer) {
    const PointerTokens tokens = tokens_of(pointer);
    LazyNode* target = resolve(tokens, tokens.size());
    if (!target) give_up();
    return *target;
  }

  // Needs at least one token, since the subtraction would wrap on an empty list; add and take deal
  // with the root pointer first. For /a/b/0 it resolves a and b, then opens b.
  LazyContainer& parent_of(const PointerTokens& tokens) {
    LazyNode* parent = resolve(tokens, tokens.size() - 1);
    LazyContainer* container = parent ? open_node(*parent) : nullptr;
    if (!container) give_up();
    return *container;
  }

  void add(std::string_view pointer, LazyNode item) {
    const PointerTokens tokens = tokens_of(pointer);
    if (tokens.empty()) {
      size_.replace(node_wire_size(root_), node_wire_size(item));
      root_ = std::move(item);
      return;
    }
    LazyContainer& parent = parent_of(tokens);
    const std::string& last = tokens.back();
    if (parent.object) {
      const std::size_t at = parent.find(last);
      if (at != std::string_view::npos) {
        // An existing member keeps its place.
        size_.replace(node_wire_size(parent.children[at]), node_wire_size(item));
        parent.children[at] = std::move(item);
        return;
      }
      // The size is told the member count as it was before the insertion. Key and child are then
      // appended together, because find's position in keys also indexes children.
      size_.insert_member(last, node_wire_size(item), parent.children.size());
      parent.keys.push_back(last);
      parent.children.push_back(std::move(item));
      return;
    }
    const auto index = parse_array_index(last, parent.children.size(), true);
    if (!index) give_up();
    size_.insert_element(node_wire_size(item), parent.children.size());
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(*index),
                           std::move(item));
  }

  LazyNode take(std::string_view pointer) {
    const PointerTokens tokens = tokens_of(pointer);
    if (tokens.empty()) give_up();
    LazyContainer& parent = parent_of(tokens);
    const std::string& last = tokens.back();
    std::size_t at = 0;
    if (parent.object) {
      at = parent.find(last);
      if (at == std::string_view::npos) give_up();
      // Counted while the node and its siblings are still in place; afterwards both the key and
      // the child at this position go, keeping the two lists aligned.
      size_.erase_member(last, node_wire_size(parent.children[at]), parent.children.size());
      parent.keys.erase(parent.keys.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const auto index = parse_array_index(last, parent.children.size(), false);
      if (!index) give_up();
      at = *index;
      size_.erase_element(node_wire_size(parent.children[at]), parent.children.size());
    }
    LazyNode removed = std::move(parent.children[at]);
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(at));
    return removed;
  }

  void move(std::string_view from, std::string_view pointer) {
    // Only checks that the value exists. Taking and adding it again would send an object member to
    // the end of its object.
    if (from == pointer) {
      existing(from);
      return;
    }
    // Without this, moving /list/0 to /list/0/x could land in the wrong element, as index 0 names
    // the next one after the take. The target path is resolved after the removal: in [a, b, c],
    // moving /0 to /1 leaves [b, c], then gives [b, a, c].
    if (is_inside(pointer, from)) give_up();
    // A failing add leaves the document half moved; the full document starts over anyway.
    add(pointer, take(from));
  }

  LazyNode& root_;
  TextPool& pool_;
  ConfigSize& size_;
};

}  // namespace

void apply_lazy_patch(LazyNode& root, const value& patch, TextPool& pool, ConfigSize& size) {
  const boost::json::array* operations = patch.if_array();
  if (!operations) give_up();
  Patcher patcher(root, pool, size);
  std::size_t number = 0;
  for (const value& operation : *operations) {
    ++number;
    const object* obj = operation.if_object();
    if (!obj) give_up();
    patcher.apply(*obj);
    try {
      // Checked after the whole operation, so a move is not judged between its two halves, yet a
      // later operation that shrinks the configuration cannot excuse an earlier one over the
      // limit.
      size.check();
    } catch (const JsonPatchError& error) {
      throw JsonPatchError(describe_operation(number, operation) + ": " + error.what());
    }
  }
}

}  // namespace tarnholm::game_config
