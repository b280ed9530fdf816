#include "village_store/store_object.hpp"

#include <stdexcept>

namespace tarnholm::village_store {

VillageStore& VillageStore::instance() {
  static VillageStore store;
  return store;
}

// The tables draw their stamps from the store's counter; both live and die with the store.
VillageStore::VillageStore() : static_neighbours_(last_stamp_), saves_(last_stamp_) {}

// The lock is handed to the caller, which the analysis cannot follow out of this function.
StoreLock VillageStore::lock() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  return StoreLock(mutex_, StoreLock::Key());
}

void VillageStore::lock_into(std::optional<StoreLock>& slot) TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  slot.emplace(mutex_, StoreLock::Key());
}

void VillageStore::assert_held() const {
  if (!mutex_.held_by_this_thread()) {
    throw std::logic_error("the store lock is not held by this thread");
  }
}

StoreLock lock_store() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  return VillageStore::instance().lock();
}

VillageTable& static_neighbour_table(const StoreLock& lock) {
  return VillageStore::instance().static_neighbours(lock);
}

VillageTable& save_table(const StoreLock& lock) { return VillageStore::instance().saves(lock); }

}  // namespace tarnholm::village_store
