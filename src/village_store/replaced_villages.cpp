#include "village_store/replaced_villages.hpp"

#include <string>
#include <unordered_set>

namespace tarnholm::village_store {
namespace {

// Holds only villages replaced since their game last read them.
std::unordered_set<std::string>& replaced(const StoreLock& lock) TARNHOLM_REQUIRES_STORE {
  return VillageStore::instance().replaced(lock);
}

}  // namespace

void mark_replaced(const StoreLock& lock, std::string_view userid) {
  replaced(lock).emplace(userid);
}

void mark_read_by_game(const StoreLock& lock, std::string_view userid) {
  replaced(lock).erase(std::string(userid));
}

bool awaits_read_by_game(const StoreLock& lock, std::string_view userid) {
  return replaced(lock).contains(std::string(userid));
}

}  // namespace tarnholm::village_store
