#include "game_config/lazy_stage.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/console.hpp"
#include "game_config/config_size.hpp"
#include "game_config/id_key.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_document.hpp"
#include "game_config/lazy_patch.hpp"
#include "json/json_text.hpp"
#include "platform/memory.hpp"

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
      patch = json::parse_json(json::without_utf8_bom(json::read_text_file(step.file)));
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

// The id of an element of the patched items, or nullptr when it has none: read from the kept
// parts for an unchanged original item, from the element's own text otherwise (the few a patch
// wrote or changed; `made` holds those).
const value* id_of(const LazyNode& element, const value& original_kept, std::deque<value>& made) {
  if (const value* known = original_element(element, "items", original_kept)) {
    return member_of(*known, "id");
  }
  std::optional<value> id = member_value(element, "id");
  return id ? &made.emplace_back(std::move(*id)) : nullptr;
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
  std::deque<value> made;
  std::vector<const value*> ids;
  ids.reserve(elements.size());
  for (const LazyNode& element : elements) {
    const value* id = id_of(element, original_kept, made);
    if (!id) give_up();  // the full document names the item
    ids.push_back(id);
  }
  const std::vector<bool> keep = last_of_each_id(ids);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) elements[kept] = std::move(elements[i]);
    ++kept;
  }
  const std::size_t removed = elements.size() - kept;
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(kept), elements.end());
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

// How a member of the patched root becomes its kept part: not kept; the reader's own kept value
// for the original member `origin.key`, whole or (the same array) already slimmed; element by
// element from the reader's kept elements where they are unchanged; or built from its text.
enum class KeptWay { none, original_member, by_element, built };

struct KeptPlan {
  KeptWay way = KeptWay::none;
  const json::KeptArray* in_part = nullptr;  // the array's slimming, when kept in part
};

KeptPlan plan_kept(std::string_view key, const LazyNode& node, const json::KeptParts& parts) {
  KeptPlan plan;
  for (const json::KeptArray& candidate : parts.arrays) {
    if (candidate.name == key) plan.in_part = &candidate;
  }
  if (!plan.in_part && !listed(parts.whole, key)) return plan;
  const bool unchanged = !node.open && !node.origin.key.empty();
  if (unchanged &&
      (node.origin.key == key || (!plan.in_part && listed(parts.whole, node.origin.key)))) {
    plan.way = KeptWay::original_member;
  } else if (plan.in_part && node.open && !node.open->object) {
    plan.way = KeptWay::by_element;
  } else {
    plan.way = KeptWay::built;
  }
  return plan;
}

// The reader's kept parts, handed over value by value to the patched document's: moved at the
// last use (within the one storage, so nothing is copied), copied for the uses before it when a
// patch made the same original value appear more than once. The uses are counted first, by the
// same plans that take them.
class KeptSource {
 public:
  KeptSource(value& kept, const json::KeptParts& parts) : kept_(kept.as_object()) {
    for (const json::KeptArray& array : parts.arrays) {
      const value* elements = kept_.if_contains(array.name);
      element_uses_.emplace_back(elements && elements->is_array() ? elements->get_array().size()
                                                                  : 0);
    }
  }

  boost::json::storage_ptr storage() const { return kept_.storage(); }

  void count_member(std::string_view key) { ++member_uses_[key]; }
  void count_element(std::size_t which, std::size_t position) { ++element_uses_[which][position]; }

  value take_member(std::string_view key) { return take(kept_.at(key), member_uses_[key]); }

  // `which`: the array's position in the parts' table; `elements` its kept value.
  value take_element(std::size_t which, boost::json::array& elements, std::size_t position) {
    return take(elements[position], element_uses_[which][position]);
  }

  // The reader's kept array `name`; nullptr when the original had none.
  boost::json::array* kept_array(std::string_view name) {
    value* found = kept_.if_contains(name);
    return found ? found->if_array() : nullptr;
  }

 private:
  value take(value& original, std::uint32_t& uses) {
    if (--uses > 0) return value(original, kept_.storage());
    return std::move(original);
  }

  boost::json::object& kept_;
  std::map<std::string_view, std::uint32_t> member_uses_;
  std::vector<std::vector<std::uint32_t>> element_uses_;  // by position in parts.arrays
};

std::size_t array_position(const json::KeptParts& parts, const json::KeptArray* array) {
  return static_cast<std::size_t>(array - parts.arrays.data());
}

void count_kept_uses(const LazyNode& root, KeptSource& original, const json::KeptParts& parts) {
  const LazyContainer& top = *root.open;
  for (std::size_t k = 0; k < top.keys.size(); ++k) {
    const std::string& key = top.keys[k];
    const LazyNode& node = top.children[k];
    const KeptPlan plan = plan_kept(key, node, parts);
    if (plan.way == KeptWay::original_member) original.count_member(node.origin.key);
    if (plan.way != KeptWay::by_element) continue;
    const std::size_t which = array_position(parts, plan.in_part);
    for (const LazyNode& element : node.open->children) {
      if (is_original_element(element, key)) original.count_element(which, element.origin.position);
    }
  }
}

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

value built_part(const LazyNode& node, const json::KeptArray* in_part,
                 const boost::json::storage_ptr& storage) {
  value whole = node_value(node, storage);
  if (!in_part || !whole.is_array()) return whole;
  array elements(storage);
  elements.reserve(whole.get_array().size());
  for (const value& element : whole.get_array()) {
    elements.push_back(slim_element(element, in_part->members, storage));
  }
  return elements;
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
    const KeptPlan plan = plan_kept(key, node, parts);
    switch (plan.way) {
      case KeptWay::none: continue;
      case KeptWay::original_member:
        kept.emplace(key, original.take_member(node.origin.key));
        continue;
      case KeptWay::built: kept.emplace(key, built_part(node, plan.in_part, storage)); continue;
      case KeptWay::by_element: break;
    }
    const std::size_t which = array_position(parts, plan.in_part);
    // Only unchanged original elements are taken from it, so it is there when they are.
    boost::json::array* original_elements = original.kept_array(key);
    array elements(storage);
    elements.reserve(node.open->children.size());
    for (const LazyNode& element : node.open->children) {
      if (is_original_element(element, key)) {
        elements.push_back(
            original.take_element(which, *original_elements, element.origin.position));
      } else {
        elements.push_back(slim_element(node_value(element), plan.in_part->members, storage));
      }
    }
    kept.emplace(key, std::move(elements));
  }
  return kept;
}

// The pages of the original wire form that the answer's writer has read for the last time stop
// taking memory while it writes, so the two are never whole in memory together. The writer reads
// the original mostly front to back, but a patch can make it go back (a value copied or moved
// to a later place): a page goes only once no copy still to come starts before its end. Done
// only while the stage holds the original alone; once any page has gone, the stage lets go of
// the original whatever happens, so that nothing reads what was forgotten.
class OriginalWirePages {
 public:
  OriginalWirePages(const LazyNode& root, json::SharedBytes& original) : original_(original) {
    if (original_.use_count() != 1) return;
    list_copied_wire(root, [&](std::string_view copied) {
      if (const auto offset = offset_in_original(copied)) lowest_ahead_.push_back(*offset);
    });
    // Each copy's entry becomes the lowest start among the copies after it.
    std::size_t lowest = original_->size();
    for (std::size_t i = lowest_ahead_.size(); i-- > 0;) {
      std::swap(lowest, lowest_ahead_[i]);
      lowest = std::min(lowest, lowest_ahead_[i]);
    }
  }
  ~OriginalWirePages() {
    if (started_) original_.reset();
  }
  OriginalWirePages(const OriginalWirePages&) = delete;
  OriginalWirePages& operator=(const OriginalWirePages&) = delete;

  void copied(std::string_view bytes) {
    if (next_ == lowest_ahead_.size() || !offset_in_original(bytes)) return;
    const std::size_t done = lowest_ahead_[next_++];
    // In steps of a quarter megabyte: a system call for every page would cost more than it saves.
    if (done - forgotten_ < step && done != original_->size()) return;
    char* first = const_cast<char*>(original_->data());
    platform::forget_pages(first + forgotten_, done - forgotten_);
    started_ = true;
    // The page `done` falls in is still read; it goes with the next step.
    const auto end = reinterpret_cast<std::uintptr_t>(first + done);
    forgotten_ = done - end % page;
  }

 private:
  std::optional<std::size_t> offset_in_original(std::string_view bytes) const {
    const auto first = reinterpret_cast<std::uintptr_t>(original_->data());
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (at < first || at - first >= original_->size()) return std::nullopt;
    return at - first;
  }

  static constexpr std::size_t step = std::size_t{256} << 10;
  static constexpr std::size_t page = 4096;  // at least: forget_pages keeps partial pages
  json::SharedBytes& original_;
  std::vector<std::size_t> lowest_ahead_;  // by copy, in the writer's order
  std::size_t next_ = 0;
  std::size_t forgotten_ = 0;  // every whole page before it is gone
  bool started_ = false;
};

json::SharedBytes answer_of(const LazyNode& root, json::SharedBytes& original_wire) {
  const std::size_t size = node_wire_size(root);
  json::BytesInTheMaking region(size + 1);
  OriginalWirePages original(root, original_wire);
  char* end =
      write_node_wire(root, region.data(), [&](std::string_view bytes) { original.copied(bytes); });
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
  // The reader let the file's pages go: what the operations and the kept parts read of it
  // comes from the file until it goes.
  std::optional<FileReadBack> read_back(std::in_place, text, pool);
  try {
    apply_steps(root, steps, pool, size, out);
    remove_duplicate_items(root, reading.kept, out);
  } catch (const NeedsFullDocument&) {
    return std::nullopt;
  }
  KeptSource original(reading.kept, parts);
  count_kept_uses(root, original, parts);
  // Constructed, never assigned: assignment would copy the kept parts out of their storage.
  PatchedConfig patched{kept_parts(root, original, parts), {}};
  read_back.reset();
  text = platform::FileText();  // from here on only the wire views and the pool are read
  patched.answer = answer_of(root, reading.wire);
  out.show();
  return patched;
}

}  // namespace tarnholm::game_config
