#include "village_store/store_lock.hpp"

namespace tarnholm::village_store {
namespace {

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

StoreLock::StoreLock() : held_(store_mutex()) {}

}  // namespace tarnholm::village_store
