// The store lock: one mutex over a village store and every record in it, and the StoreLock
// that proves it is held. Only the store makes a StoreLock (VillageStore::lock); it holds the
// mutex for exactly its own life, so a StoreLock in hand means the lock is held. Nothing else can
// lock or unlock the mutex. Taking the lock again on a thread that holds it throws instead of
// hanging. clang checks the rest: the store's state is TARNHOLM_GUARDED_BY its mutex and its
// methods TARNHOLM_REQUIRES it (cmake/thread_safety.cmake).
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "common/thread_annotations.hpp"

namespace tarnholm::village_store {

class StoreLock;

class TARNHOLM_CAPABILITY("mutex") StoreMutex {
 public:
  bool held_by_this_thread() const;

 private:
  friend class StoreLock;
  // Waits until no other thread holds the lock. Throws std::logic_error when this thread holds
  // it already: waiting would never end.
  void lock() TARNHOLM_ACQUIRE();
  void unlock() TARNHOLM_RELEASE();

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

class VillageStore;

class TARNHOLM_SCOPED_CAPABILITY StoreLock {
 public:
  // What only the store can make: a StoreLock cannot be made elsewhere, not even in place.
  class Key {
    friend class VillageStore;
    Key() = default;
  };
  StoreLock(StoreMutex& mutex, Key) TARNHOLM_ACQUIRE(mutex);
  ~StoreLock() TARNHOLM_RELEASE();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  StoreMutex& mutex_;
};

}  // namespace tarnholm::village_store
