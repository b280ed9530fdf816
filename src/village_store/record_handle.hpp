// The way to one record of the store: a handle that can be used only while the store lock that
// found it is held. It cannot be copied or moved, so it lives in the scope that asked for it (a
// function's local or a temporary) and is not kept in a member or a container; under clang each
// use is checked to happen under the lock. Empty when the record does not exist.
#pragma once
#include <cstddef>

#include "village_store/store_object.hpp"

namespace tarnholm::village_store {

template <typename Record>
class RecordHandle {
 public:
  RecordHandle(const StoreLock&, Record* record) : record_(record) {}
  RecordHandle(const RecordHandle&) = delete;
  RecordHandle& operator=(const RecordHandle&) = delete;

  explicit operator bool() const { return record_ != nullptr; }
  bool operator==(std::nullptr_t) const { return record_ == nullptr; }
  Record& operator*() const TARNHOLM_REQUIRES_STORE { return *record_; }
  Record* operator->() const TARNHOLM_REQUIRES_STORE { return record_; }

 private:
  Record* record_;
};

}  // namespace tarnholm::village_store
