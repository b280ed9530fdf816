// The store's two tables and the village template, shared by the files of the village store only.
// Guarded by the store lock (or start-up's single thread), like everything in village_store.hpp.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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

VillageTable& static_neighbour_table();
VillageTable& save_table();

}  // namespace tarnholm::village_store
