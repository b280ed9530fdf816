// Refused: a reference to state guarded by the store's mutex taken without holding it (here
// passed on to a function), which would let it be used after the lock goes.
#include <string>

#include "common/thread_annotations.hpp"
#include "village_store/store_lock.hpp"

namespace tarnholm::village_store {

void append_to(std::string& buffer) { buffer += '\n'; }

class Buffered {
 public:
  void finish()
#ifndef TARNHOLM_REFUSED
      TARNHOLM_REQUIRES(mutex_)
#endif
  {
    append_to(buffer_);  // refused
  }

 private:
  StoreMutex mutex_;
  std::string buffer_ TARNHOLM_GUARDED_BY(mutex_);
};

}  // namespace tarnholm::village_store
