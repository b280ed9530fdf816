// Refused: a village's handle used after the lock that found it was let go.
#include <optional>

#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

bool village_is_object(std::string_view userid) {
  const StoreLock lock = lock_store();
  const VillageView village = read_session(lock, userid);
#ifdef TARNHOLM_REFUSED
  VillageStore::instance().mutex().unlock();
#endif
  const bool answer = village && village->is_object();  // refused
#ifdef TARNHOLM_REFUSED
  VillageStore::instance().mutex().lock();
#endif
  return answer;
}

}  // namespace tarnholm::village_store
