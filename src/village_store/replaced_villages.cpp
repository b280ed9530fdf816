#include "village_store/replaced_villages.hpp"

#include <string>
#include <unordered_set>

namespace tarnholm::village_store {
namespace {

// Guarded by the store lock. Holds only villages replaced since their game last read them: a few
// ids at most, each gone at the next read.
std::unordered_set<std::string>& replaced(const StoreLock&) {
  static std::unordered_set<std::string> ids;
  return ids;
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
