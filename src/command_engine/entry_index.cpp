#include "command_engine/entry_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "json/values.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::command_engine {
namespace {

using boost::json::value;

constexpr std::size_t x_field = 1;
constexpr std::size_t y_field = 2;

// Whole numbers below 2^53 in magnitude, of any number kind, are exactly the keys: such a value
// equals a number only when that number is the same whole value, and equals nothing else (no
// text, no fraction, nothing larger). Entries whose x or y is anything else are left out of the
// chains, and a lookup for such an x or y walks the array instead.
constexpr std::int64_t exact_limit = std::int64_t{1} << 53;

std::optional<std::int64_t> small_whole(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64: {
      const std::int64_t i = v.get_int64();
      if (i > -exact_limit && i < exact_limit) return i;
      return std::nullopt;
    }
    case boost::json::kind::uint64: {
      const std::uint64_t u = v.get_uint64();
      if (u < static_cast<std::uint64_t>(exact_limit)) return static_cast<std::int64_t>(u);
      return std::nullopt;
    }
    case boost::json::kind::double_: {
      const double d = v.get_double();
      const double limit = static_cast<double>(exact_limit);
      if (d > -limit && d < limit && d == std::trunc(d)) return static_cast<std::int64_t>(d);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

struct Key {
  std::int64_t x;
  std::int64_t y;
  bool operator==(const Key&) const = default;
};

std::optional<Key> key_of(const value& x, const value& y) {
  const auto kx = small_whole(x);
  const auto ky = small_whole(y);
  if (!kx || !ky) return std::nullopt;
  return Key{*kx, *ky};
}

std::optional<Key> entry_key(const value& entry) {
  const auto* fields = entry.if_array();
  if (!fields || fields->size() < 3) return std::nullopt;
  return key_of((*fields)[x_field], (*fields)[y_field]);
}

bool entry_matches(const value& element, const value* id, const value& x, const value& y) {
  const auto* entry = element.if_array();
  if (!entry || entry->size() < 3) return false;
  if (id && !json::json_equal((*entry)[0], *id)) return false;
  return json::json_equal((*entry)[x_field], x) && json::json_equal((*entry)[y_field], y);
}

std::size_t walk_first_match(const boost::json::array& items, const value* id, const value& x,
                             const value& y) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (entry_matches(items[i], id, x, y)) return i;
  }
  return items.size();
}

// One map's entries. Every entry gets a node, numbered in the order entries joined the array;
// since entries only join at the end and leave from anywhere, the numbers of the entries still
// there ascend with their positions, and a position is a binary search away. Nodes whose entry
// has a key hang in a hash chain of that key.
class MapIndex {
 public:
  explicit MapIndex(const boost::json::array& items) : items_(&items) { rebuild(); }

  const boost::json::array* items() const { return items_; }

  // False when the array changed in a way the index did not follow.
  bool in_step() const { return items_->size() == live_.size() && items_->data() == data_; }

  void rebuild() {
    nodes_.clear();
    live_.clear();
    nodes_.reserve(items_->size() + 64);
    live_.reserve(items_->size() + 64);
    heads_.assign(table_size_for(items_->size()), no_node);
    for (const auto& entry : *items_) add_node(entry_key(entry));
    data_ = items_->data();
  }

  std::size_t first_match(const value* id, const value& x, const value& y) const {
    const auto key = key_of(x, y);
    if (!key) return walk_first_match(*items_, id, x, y);
    std::size_t best = items_->size();
    for (std::int32_t n = heads_[slot(*key)]; n != no_node; n = nodes_[n].next) {
      if (!(nodes_[n].key == *key)) continue;
      const std::size_t position = position_of(static_cast<std::uint32_t>(n));
      if (position < best && entry_matches((*items_)[position], id, x, y)) best = position;
    }
    return best;
  }

  void appended() {
    add_node(entry_key(items_->back()));
    data_ = items_->data();
    // Nodes of entries that left stay behind; an index kept over many batches of building and
    // selling would grow without end, so it starts afresh once they outnumber the entries.
    if (nodes_.size() > 2 * live_.size() + 64) {
      rebuild();
    } else if (nodes_.size() * 2 > heads_.size()) {
      rehash();
    }
  }

  // Call before the entry leaves the array.
  void erasing(std::size_t position) {
    unlink(live_[position]);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(position));
  }

  void erased() { data_ = items_->data(); }

  // Call after the entry at `position` took a new x and y.
  void moved(std::size_t position) {
    const std::uint32_t n = live_[position];
    unlink(n);
    nodes_[n].key = entry_key((*items_)[position]);
    link(n);
  }

 private:
  static constexpr std::int32_t no_node = -1;

  struct Node {
    std::optional<Key> key;
    std::int32_t next = no_node;
    bool linked = false;
  };

  static std::size_t table_size_for(std::size_t entries) {
    std::size_t size = 64;
    while (size < entries * 2) size *= 2;
    return size;
  }

  std::size_t slot(const Key& key) const {
    std::uint64_t h = static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h >> 32) & (heads_.size() - 1);
  }

  std::size_t position_of(std::uint32_t n) const {
    return static_cast<std::size_t>(std::lower_bound(live_.begin(), live_.end(), n) -
                                    live_.begin());
  }

  void add_node(std::optional<Key> key) {
    const auto n = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({key});
    live_.push_back(n);
    link(n);
  }

  void link(std::uint32_t n) {
    Node& node = nodes_[n];
    if (!node.key) return;
    std::int32_t& head = heads_[slot(*node.key)];
    node.next = head;
    node.linked = true;
    head = static_cast<std::int32_t>(n);
  }

  void unlink(std::uint32_t n) {
    Node& node = nodes_[n];
    if (!node.linked) return;
    for (std::int32_t* at = &heads_[slot(*node.key)]; *at != no_node; at = &nodes_[*at].next) {
      if (*at == static_cast<std::int32_t>(n)) {
        *at = node.next;
        break;
      }
    }
    node.linked = false;
    node.next = no_node;
  }

  void rehash() {
    heads_.assign(table_size_for(nodes_.size()), no_node);
    for (const std::uint32_t n : live_) {
      nodes_[n].linked = false;
      link(n);
    }
  }

  const boost::json::array* items_;
  const value* data_ = nullptr;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> live_;  // node of each position
  std::vector<std::int32_t> heads_;
};

// The indexes of the running batch, or those kept from the last good batch. The running batch's
// scope holds them; between batches the store does, in its cache slot under its lock, so that
// they go with the store.
struct Batch : village_store::RecordCache {
  bool active = false;
  std::vector<MapIndex> maps;
  // The save's change stamp at the end of the batch that kept `maps`; 0 when none are kept.
  std::uint64_t kept_at = 0;
};

// The batch this thread runs, set by its EntryIndexScope for the batch's life only (the rules
// that reach the index are handed the save, not the store), and the store it runs on.
thread_local Batch* running = nullptr;
thread_local const village_store::VillageStore* running_on = nullptr;

// The running batch, or nothing. A rule applied outside a batch (to a record that is not the
// store's) walks the array. The batch's lock must still be held on this thread.
Batch* active_batch() {
  if (running == nullptr) return nullptr;
  running_on->assert_held();
  return running->active ? running : nullptr;
}

// The index of `items` if one is kept and still in step with it; a stale one is dropped.
MapIndex* kept_index(Batch& batch, const boost::json::array& items) {
  auto& maps = batch.maps;
  for (auto it = maps.begin(); it != maps.end(); ++it) {
    if (it->items() != &items) continue;
    if (it->in_step()) return &*it;
    maps.erase(it);
    return nullptr;
  }
  return nullptr;
}

}  // namespace

EntryIndexScope::EntryIndexScope(village_store::VillageStore& store,
                                 const village_store::StoreLock& lock, std::string_view userid)
    : store_(store), lock_(lock), userid_(userid), cache_(store.take_record_cache(lock)) {
  // Only this file fills the store's slot, always with a Batch.
  if (!cache_) cache_ = std::make_unique<Batch>();
  auto& b = static_cast<Batch&>(*cache_);
  const std::uint64_t stamp = store_.save_change_stamp(lock_, userid_);
  if (b.kept_at == 0 || stamp != b.kept_at) b.maps.clear();
  b.kept_at = 0;
  b.active = true;
  running = &b;
  running_on = &store_;
}

void EntryIndexScope::keep() { kept_ = true; }

// The lock is held for the scope's whole life (its maker required it), which the analysis does
// not carry over to a destructor.
EntryIndexScope::~EntryIndexScope() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  running = nullptr;
  running_on = nullptr;
  auto& b = static_cast<Batch&>(*cache_);
  b.active = false;
  // Read last, after everything the batch did to the save (its write reaches the save too).
  if (kept_) b.kept_at = store_.save_change_stamp(lock_, userid_);
  if (b.kept_at == 0) b.maps.clear();
  store_.give_back_record_cache(lock_, std::move(cache_));
}

std::size_t indexed_first_match(const boost::json::array& items, const value* id, const value& x,
                                const value& y) {
  Batch* b = active_batch();
  if (!b) return walk_first_match(items, id, x, y);
  MapIndex* index = kept_index(*b, items);
  if (!index) index = &b->maps.emplace_back(items);
  return index->first_match(id, x, y);
}

void push_entry(boost::json::array& items, boost::json::array entry) {
  Batch* b = active_batch();
  MapIndex* index = b ? kept_index(*b, items) : nullptr;
  items.push_back(std::move(entry));
  if (index) index->appended();
}

void erase_entry(boost::json::array& items, std::size_t position) {
  Batch* b = active_batch();
  MapIndex* index = b ? kept_index(*b, items) : nullptr;
  if (index) index->erasing(position);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
  if (index) index->erased();
}

void set_entry_position(boost::json::array& items, std::size_t position, const value& x,
                        const value& y) {
  Batch* b = active_batch();
  MapIndex* index = b ? kept_index(*b, items) : nullptr;
  auto& entry = items[position].as_array();
  entry[x_field] = x;
  entry[y_field] = y;
  if (index) index->moved(position);
}

}  // namespace tarnholm::command_engine
