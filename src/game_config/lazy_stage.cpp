#include "game_config/lazy_stage.hpp"

#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "common/console.hpp"
#include "game_config/config_size.hpp"
#include "game_config/id_key.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_document.hpp"
#include "game_config/lazy_patch.hpp"
#include "json/json_text.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// What the stage would print, held back until it is sure to finish.
class HeldOutput {
 public:
  void line(std::string text) { lines_.push_back({false, std::move(text)}); }
  void warning(std::string text) { lines_.push_back({true, std::move(text)}); }
  void show() const {
    for (const auto& [to_stderr, text] : lines_) {
      if (to_stderr) {
        std::cerr << text << std::endl;
      } else {
        console::print_line(text);
      }
    }
  }

 private:
  std::vector<std::pair<bool, std::string>> lines_;
};

[[noreturn]] void give_up() { throw NeedsFullDocument{}; }

void apply_steps(LazyNode& root, const std::vector<PatchStep>& steps, TextPool& pool,
                 ConfigSize& size, HeldOutput& out) {
  for (const PatchStep& step : steps) {
    switch (step.kind) {
      case PatchStep::Kind::fail: give_up();
      case PatchStep::Kind::warn: out.warning(step.line); continue;
      case PatchStep::Kind::apply: break;
    }
    value patch;
    try {
      patch = json::parse_json(json::read_text_file(step.file));
    } catch (const std::exception&) {
      give_up();
    }
    try {
      apply_lazy_patch(root, patch, pool, size);
    } catch (const JsonPatchError& error) {
      out.show();
      throw patch_failure(step.file, error.what());
    }
    out.line(step.line);
  }
}

const value* member_of(const value& doc, std::string_view name) {
  const object* obj = doc.if_object();
  return obj ? obj->if_contains(name) : nullptr;
}

// An unchanged element of the kept array `array_name`, of which the one-pass reader made kept
// parts.
bool is_original_element(const LazyNode& node, std::string_view array_name) {
  return !node.open && node.origin.element && node.origin.array == array_name;
}

// The kept parts the one-pass reader made of an unchanged element of a kept array.
const value* original_element(const LazyNode& node, std::string_view array_name,
                              const value& original_kept) {
  if (!is_original_element(node, array_name)) return nullptr;
  const value* elements = member_of(original_kept, array_name);
  return elements ? &elements->as_array()[node.origin.position] : nullptr;
}

void remove_duplicate_items(LazyNode& root, const value& original_kept, HeldOutput& out) {
  LazyContainer* top = open_node(root);
  if (!top || !top->object) give_up();
  const std::size_t at = top->find("items");
  if (at == std::string_view::npos) give_up();
  LazyNode& items = top->children[at];
  const value* original_items = member_of(original_kept, "items");
  if (!items.open && items.origin.key == "items" && original_items && original_items->is_array() &&
      ids_all_distinct(original_items->as_array())) {
    return;  // the file's own items, unchanged and without a repeated id
  }
  LazyContainer* list = open_node(items);
  if (!list || list->object) give_up();
  std::vector<LazyNode>& elements = list->children;
  // Walking from the end meets the survivor of every id first.
  std::vector<bool> keep(elements.size(), false);
  IdKeySet seen;
  seen.reserve(elements.size());
  for (std::size_t i = elements.size(); i-- > 0;) {
    const value* known = original_element(elements[i], "items", original_kept);
    const value built = known ? value() : node_value(elements[i]);
    const value* id = member_of(known ? *known : built, "id");
    if (!id) give_up();  // the full document names the item
    keep[i] = seen.insert(id_key(*id)).second;
  }
  std::vector<LazyNode> survivors;
  survivors.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (keep[i]) survivors.push_back(std::move(elements[i]));
  }
  const std::size_t removed = elements.size() - survivors.size();
  elements = std::move(survivors);
  if (removed > 0) {
    out.line(" * Removed " + std::to_string(removed) + " duplicate items from config patches");
  }
}

bool listed(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// The reader's kept parts, handed over value by value to the patched document's: moved at the
// last use (within the one storage, so nothing is copied), copied for the uses before it when a
// patch made the same original value appear more than once. A first walk in counting mode
// finds the uses; it builds nothing in the reader's storage.
class KeptSource {
 public:
  explicit KeptSource(value& kept) : kept_(kept) {}

  void stop_counting() { counting_ = false; }

  boost::json::storage_ptr storage() const {
    return counting_ ? boost::json::storage_ptr() : kept_.storage();
  }

  value take_member(std::string_view key) {
    return take(kept_.as_object().at(key), member_uses_[key]);
  }

  value take_element(std::string_view array_name, std::size_t position) {
    std::vector<std::size_t>& uses = element_uses_[array_name];
    if (uses.empty()) uses.resize(kept_.as_object().at(array_name).as_array().size());
    return take(kept_.as_object().at(array_name).as_array()[position], uses[position]);
  }

 private:
  value take(value& original, std::size_t& uses) {
    if (counting_) {
      ++uses;
      return value();
    }
    if (--uses > 0) return value(original, kept_.storage());
    return std::move(original);
  }

  value& kept_;
  bool counting_ = true;
  std::map<std::string_view, std::size_t> member_uses_;
  std::map<std::string_view, std::vector<std::size_t>> element_uses_;
};

value slim_element(const value& element, std::span<const std::string_view> members,
                   const boost::json::storage_ptr& storage) {
  const object* whole = element.if_object();
  if (!whole) return value(element, storage);
  object slim(storage);
  for (const auto& attribute : *whole) {
    if (listed(members, attribute.key())) slim.emplace(attribute.key(), attribute.value());
  }
  return slim;
}

// kept_parts_of the patched document, taking over what the one-pass reader made of unchanged
// parts. It lives in the reader's storage, which goes on with it.
value kept_parts(const LazyNode& root, KeptSource& original, const json::KeptParts& parts) {
  const boost::json::storage_ptr storage = original.storage();
  object kept(storage);
  const LazyContainer& top = *root.open;
  for (std::size_t k = 0; k < top.keys.size(); ++k) {
    const std::string& key = top.keys[k];
    const LazyNode& node = top.children[k];
    const json::KeptArray* in_part = nullptr;
    for (const json::KeptArray& candidate : parts.arrays) {
      if (candidate.name == key) in_part = &candidate;
    }
    if (!in_part && !listed(parts.whole, key)) continue;
    const bool unchanged = !node.open && !node.origin.key.empty();
    if (unchanged &&
        (node.origin.key == key || (!in_part && listed(parts.whole, node.origin.key)))) {
      // The same value the reader kept: whole, or (same array) already slimmed.
      kept.emplace(key, original.take_member(node.origin.key));
      continue;
    }
    if (!in_part || !node.open) {
      value whole = node_value(node, storage);
      if (!in_part || !whole.is_array()) {
        kept.emplace(key, std::move(whole));
        continue;
      }
      array elements(storage);
      for (const value& element : whole.get_array()) {
        elements.push_back(slim_element(element, in_part->members, storage));
      }
      kept.emplace(key, std::move(elements));
      continue;
    }
    if (node.open->object) {
      kept.emplace(key, node_value(node, storage));
      continue;
    }
    array elements(storage);
    elements.reserve(node.open->children.size());
    for (const LazyNode& element : node.open->children) {
      if (is_original_element(element, key)) {
        elements.push_back(original.take_element(key, element.origin.position));
      } else {
        elements.push_back(slim_element(node_value(element), in_part->members, storage));
      }
    }
    kept.emplace(key, std::move(elements));
  }
  return kept;
}

json::SharedBytes answer_of(const LazyNode& root) {
  const std::size_t size = node_wire_size(root);
  json::BytesInTheMaking region(size + 1);
  char* end = write_node_wire(root, region.data());
  *end++ = '\n';
  return std::move(region).share(static_cast<std::size_t>(end - region.data()));
}

}  // namespace

std::optional<PatchedConfig> patch_lazily(platform::FileText& text, json::WireReading& reading,
                                          const json::KeptParts& parts,
                                          const std::vector<PatchStep>& steps,
                                          std::string_view stage_line) {
  const value* items = member_of(reading.kept, "items");
  if (!items || !items->is_array()) return std::nullopt;  // the full document names it
  std::string_view wire = *reading.wire;
  wire.remove_suffix(1);  // the line feed
  HeldOutput out;
  out.line(std::string(stage_line));
  TextPool pool;
  const RecordedLayout layout{text.view().data(), reading.wire->data(), reading.root_members};
  LazyNode root = original_root(text, wire, parts, &layout);
  ConfigSize size(wire.size());
  try {
    apply_steps(root, steps, pool, size, out);
    remove_duplicate_items(root, reading.kept, out);
  } catch (const NeedsFullDocument&) {
    return std::nullopt;
  }
  PatchedConfig patched;
  KeptSource original(reading.kept);
  kept_parts(root, original, parts);
  original.stop_counting();
  patched.kept = kept_parts(root, original, parts);
  text = platform::FileText();  // from here on only the wire views and the pool are read
  patched.answer = answer_of(root);
  out.show();
  return patched;
}

}  // namespace tarnholm::game_config
