#include "village_store/store_object.hpp"

#include <stdexcept>
#include <utility>

#include "platform/files.hpp"
#include "village_store/read_ahead.hpp"

namespace tarnholm::village_store {

// The tables draw their stamps from the store's counter; both live and die with the store.
VillageStore::VillageStore(StorePaths paths, HistoryPolicy policy, platform::FileSystem& files)
    : paths_(std::move(paths)),
      static_neighbours_(last_stamp_),
      saves_(last_stamp_),
      history_policy_(policy),
      files_(files) {}

// Nothing else can hold the lock while the store goes. A read-ahead never taken is waited for,
// and the claim on the saves folder is let go with the store.
VillageStore::~VillageStore() TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  if (pending_read_ahead_) pending_read_ahead_->done.wait();
  if (folder_lock_.handle >= 0) platform::close_lock(folder_lock_.handle);
}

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

}  // namespace tarnholm::village_store
