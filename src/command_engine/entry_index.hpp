// Where item entries stand on a map, for the first-matching-entry lookups of the map item rules:
// on a map of tens of thousands of entries a batch would otherwise walk the whole `items` array
// for nearly every command.
// The index lives for one batch (EntryIndexScope) and follows only the changes made through
// the functions below; outside a batch every lookup walks the array as before. Each index also
// checks, on every use, that its array still has the size and storage it recorded, and is built
// anew when not. Guarded by the store lock: only a batch holding it turns the index on, and the
// functions below are reached from that batch's rules alone.
#pragma once
#include <boost/json.hpp>
#include <cstddef>

#include "village_store/store_lock.hpp"

namespace tarnholm::command_engine {

// Turns the index on for the life of the object (one batch); it is dropped at the end, after a
// good batch or a failed one (the rollback replaces the arrays it described).
class EntryIndexScope {
 public:
  explicit EntryIndexScope(const village_store::StoreLock& lock);
  ~EntryIndexScope();
  EntryIndexScope(const EntryIndexScope&) = delete;
  EntryIndexScope& operator=(const EntryIndexScope&) = delete;
};

// Position of the first entry whose x and y (and id, when given) equal the values by JSON
// equality; items.size() when none does. Entries too short to compare never match.
std::size_t indexed_first_match(const boost::json::array& items, const boost::json::value* id,
                                const boost::json::value& x, const boost::json::value& y);

// The changes of `items` that rules make, each keeping the index in step.
void push_entry(boost::json::array& items, boost::json::array entry);
void erase_entry(boost::json::array& items, std::size_t position);
void set_entry_position(boost::json::array& items, std::size_t position, const boost::json::value& x,
                        const boost::json::value& y);

}  // namespace tarnholm::command_engine
