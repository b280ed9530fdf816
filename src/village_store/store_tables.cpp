#include "village_store/store_tables.hpp"

namespace tarnholm::village_store {

boost::json::value* VillageTable::find(std::string_view id) {
  auto it = positions_.find(std::string(id));
  return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

bool VillageTable::contains(std::string_view id) const {
  return positions_.contains(std::string(id));
}

boost::json::value& VillageTable::store(std::string id, boost::json::value record) {
  if (auto it = positions_.find(id); it != positions_.end()) {
    auto& slot = entries_[it->second].second;
    slot = std::move(record);
    return slot;
  }
  positions_.emplace(id, entries_.size());
  entries_.emplace_back(std::move(id), std::move(record));
  return entries_.back().second;
}

void VillageTable::clear() {
  entries_.clear();
  positions_.clear();
}

VillageTable& static_neighbour_table(const StoreLock&) {
  static VillageTable table;
  return table;
}

VillageTable& save_table(const StoreLock&) {
  static VillageTable table;
  return table;
}

}  // namespace tarnholm::village_store
