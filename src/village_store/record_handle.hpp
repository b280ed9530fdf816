// The way to one record of a store: a handle that can be used only while the store lock that
// found it is held. It cannot be copied or moved, so it lives in the scope that asked for it (a
// function's local or a temporary) and is not kept in a member or a container. Only the store
// makes one, in a method that requires its lock (clang checks that); every use checks that the
// calling thread still holds that lock and throws std::logic_error when not. Empty when the
// record does not exist.
#pragma once
#include <cstddef>
#include <stdexcept>

#include "village_store/store_lock.hpp"

namespace tarnholm::village_store {

template <typename Record>
class RecordHandle {
 public:
  RecordHandle(const RecordHandle&) = delete;
  RecordHandle& operator=(const RecordHandle&) = delete;

  explicit operator bool() const { return record_ != nullptr; }
  bool operator==(std::nullptr_t) const { return record_ == nullptr; }
  Record& operator*() const { return *checked(); }
  Record* operator->() const { return checked(); }

 private:
  friend class VillageStore;
  RecordHandle(const StoreMutex& mutex, Record* record) : mutex_(mutex), record_(record) {}

  Record* checked() const {
    if (!mutex_.held_by_this_thread()) {
      throw std::logic_error("a record of the store was used without its lock");
    }
    return record_;
  }

  const StoreMutex& mutex_;
  Record* record_;
};

}  // namespace tarnholm::village_store
