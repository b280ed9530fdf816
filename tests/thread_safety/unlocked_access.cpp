// Refused: the store's table reached by a function that does not require the lock, even one
// handed a StoreLock (which it might have kept past its scope).
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

bool village_exists(const StoreLock& lock)
#ifndef TARNHOLM_REFUSED
    TARNHOLM_REQUIRES_STORE
#endif
{
  return save_table(lock).contains("100000001");  // refused
}

}  // namespace tarnholm::village_store
