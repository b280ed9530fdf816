// Refused: a village of the store asked for by a function that does not require the store's lock,
// even one handed a StoreLock (which it might have kept past its scope).
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

bool village_exists(const VillageStore& store, const StoreLock& lock)
#ifndef TARNHOLM_REFUSED
    TARNHOLM_REQUIRES(store.mutex())
#endif
{
  return static_cast<bool>(store.read_session(lock, "100000001"));  // refused
}

}  // namespace tarnholm::village_store
