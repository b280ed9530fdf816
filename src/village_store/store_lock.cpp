/*
 * Pairs the mutex with the id of its holder, so that a thread locking twice gets an exception
 * instead of waiting for itself.
 */
#include "village_store/store_lock.hpp"

#include <stdexcept>

namespace tarnholm::village_store {

void StoreMutex::lock() {
  if (held_by_this_thread()) {
    throw std::logic_error("the store lock is already held by this thread");
  }
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
}

void StoreMutex::unlock() {
  // Cleared while the mutex is still held; afterwards it could wipe out the id of the next holder.
  owner_.store(std::thread::id{});
  mutex_.unlock();
}

bool StoreMutex::held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

StoreLock::StoreLock(StoreMutex& mutex, Key) : mutex_(mutex) { mutex_.lock(); }

StoreLock::~StoreLock() { mutex_.unlock(); }

}  // namespace tarnholm::village_store
