// Refused: the store reached again after the lock was let go. The lock here is kept in a slot, as
// the HTTP layer keeps a request's lock until its log line is out; once the slot lets it go, the
// StoreLock that is left proves nothing, and the store's methods refuse it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

void let_go(const VillageStore& store, std::optional<StoreLock>& slot)
    TARNHOLM_RELEASE(store.mutex()) TARNHOLM_NO_THREAD_SAFETY_ANALYSIS {
  slot.reset();
}

bool village_changed(VillageStore& store, std::string_view userid, std::uint64_t stamp) {
  std::optional<StoreLock> slot;
  store.lock_into(slot);
  const StoreLock& lock = *slot;
  bool changed = store.save_change_stamp(lock, userid) != stamp;
#ifdef TARNHOLM_REFUSED
  let_go(store, slot);
#endif
  changed = changed || !store.read_session(lock, userid);  // refused
#ifndef TARNHOLM_REFUSED
  let_go(store, slot);
#endif
  return changed;
}

}  // namespace tarnholm::village_store
