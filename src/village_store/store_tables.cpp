/*
 * Keeps records in insertion order and finds them through a hash map from normalized id to index.
 * One index i ties together entries_[i], stamps_[i] and the value in positions_, so each method
 * that adds or removes a record updates all three. Single removals happen only at the end, so
 * stored indexes never shift.
 */
#include "village_store/store_tables.hpp"

namespace tarnholm::village_store {

boost::json::value* VillageTable::find(std::string_view id) {
  auto it = positions_.find(key(id));
  if (it == positions_.end()) return nullptr;
  stamps_[it->second] = new_stamp();
  return &entries_[it->second].second;
}

VillageTable::Entries& VillageTable::entries() {
  // Stamps are drawn now, before the caller changes anything; a later change through a kept
  // reference draws none.
  for (auto& stamp : stamps_) stamp = new_stamp();
  return entries_;
}

const boost::json::value* VillageTable::read(std::string_view id) const {
  auto it = positions_.find(key(id));
  return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

std::uint64_t VillageTable::change_stamp(std::string_view id) const {
  auto it = positions_.find(key(id));
  return it == positions_.end() ? 0 : stamps_[it->second];
}

bool VillageTable::contains(std::string_view id) const { return positions_.contains(key(id)); }

boost::json::value& VillageTable::store(std::string id, boost::json::value record) {
  std::string id_key = key(id);
  if (auto it = positions_.find(id_key); it != positions_.end()) {
    stamps_[it->second] = new_stamp();
    auto& [entry_id, slot] = entries_[it->second];
    entry_id = std::move(id);
    slot = std::move(record);
    return slot;
  }
  // The size before the append is the new index: with two entries, the third gets 2.
  positions_.emplace(std::move(id_key), entries_.size());
  entries_.emplace_back(std::move(id), std::move(record));
  stamps_.push_back(new_stamp());
  return entries_.back().second;
}

bool VillageTable::drop_last(std::string_view id) {
  if (entries_.empty() || key(entries_.back().first) != key(id)) return false;
  // Must precede pop_back, which destroys the id read here.
  positions_.erase(key(entries_.back().first));
  entries_.pop_back();
  stamps_.pop_back();
  return true;
}

void VillageTable::clear() {
  entries_.clear();
  stamps_.clear();
  positions_.clear();
}

}  // namespace tarnholm::village_store
