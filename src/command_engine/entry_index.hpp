// Where item entries stand on a map, for the first-matching-entry lookups of the map item rules:
// on a map of tens of thousands of entries a batch would otherwise walk the whole `items` array
// for nearly every command.
// The index is on during a batch (EntryIndexScope) and follows only the changes made through
// the functions below; outside a batch every lookup walks the array as before. It is kept from
// one good batch to the next of the same save, but only while the save's change stamp (see
// village_store::save_change_stamp) is the one read at the end of the last good batch: anything
// that reached the save for change in between (a single command, an import, a restore, a reload,
// a new village over it) drew a new stamp, and the next batch builds the index anew. A failed
// batch drops it, so a rollback never sees it. Each index also checks, on every use, that its
// array still has the size and storage it recorded, and is built anew when not. The store holds
// the index in its cache slot: only a batch holding the lock turns it on, for the thread that runs
// it, and the functions below are reached from that batch's rules alone (each checks that the
// lock is still held on its thread).
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "village_store/store_object.hpp"

namespace tarnholm::command_engine {

// Turns the index on for the life of the object (one batch of `userid`'s save). Made before the
// batch first reaches the save; the index kept from an earlier batch is used only when the save
// is unchanged since. At the end it is dropped, unless keep() was called: a failed batch never
// calls it (the rollback replaces the arrays the index described).
class EntryIndexScope {
 public:
  EntryIndexScope(village_store::VillageStore& store, const village_store::StoreLock& lock,
                  std::string_view userid) TARNHOLM_REQUIRES(store.mutex());
  ~EntryIndexScope();
  EntryIndexScope(const EntryIndexScope&) = delete;
  EntryIndexScope& operator=(const EntryIndexScope&) = delete;

  // The batch is done and written: the index describes the save as it now stands. Nothing may
  // change the save after this call through a pointer found before it.
  void keep();

 private:
  village_store::VillageStore& store_;
  const village_store::StoreLock& lock_;
  std::string userid_;
  // The indexes, taken from the store for the batch and given back at its end.
  std::unique_ptr<village_store::RecordCache> cache_;
  bool kept_ = false;
};

// Position of the first entry whose x and y (and id, when given) equal the values by JSON
// equality; items.size() when none does. Entries too short to compare never match.
std::size_t indexed_first_match(const boost::json::array& items, const boost::json::value* id,
                                const boost::json::value& x, const boost::json::value& y);

// The changes of `items` that rules make, each keeping the index in step.
void push_entry(boost::json::array& items, boost::json::array entry);
void erase_entry(boost::json::array& items, std::size_t position);
void set_entry_position(boost::json::array& items, std::size_t position,
                        const boost::json::value& x, const boost::json::value& y);

}  // namespace tarnholm::command_engine
