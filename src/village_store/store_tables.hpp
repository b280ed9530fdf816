// The store's two tables, shared by the files of the village store (and tests that fill them).
// Guarded by the store lock, like everything in village_store.hpp: reaching a table takes the lock.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "village_store/store_lock.hpp"

namespace tarnholm::village_store {

// An ordered map id -> record. Records live in a deque so that pointers handed out by
// session() stay valid when a new village is appended.
class VillageTable {
 public:
  boost::json::value* find(std::string_view id);
  bool contains(std::string_view id) const;
  // Replaces the record of an existing id in its place, or appends a new entry.
  boost::json::value& store(std::string id, boost::json::value record);
  void clear();

  std::deque<std::pair<std::string, boost::json::value>>& entries() { return entries_; }

 private:
  std::deque<std::pair<std::string, boost::json::value>> entries_;
  std::unordered_map<std::string, std::size_t> positions_;
};

VillageTable& static_neighbour_table(const StoreLock& lock);
VillageTable& save_table(const StoreLock& lock);

}  // namespace tarnholm::village_store
