// The store lock: one mutex over the village store and every record in it. A StoreLock is the
// proof of holding it: every function that reads or changes the store's tables takes one, so
// code that forgets to lock cannot compile. Request handlers that touch the store hold one for
// their whole run; start-up holds one while it loads (one thread, so it never waits).
#pragma once
#include <mutex>

namespace tarnholm::village_store {

class StoreLock {
 public:
  StoreLock();  // waits until no other request holds the lock
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  std::lock_guard<std::mutex> held_;
};

}  // namespace tarnholm::village_store
