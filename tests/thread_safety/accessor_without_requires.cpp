// Refused: a method that does its whole use of guarded state inside (the form every accessor of
// the store took, so that no reference to that state leaves the lock) marked as needing no lock.
// Handing the reference out instead would not be refused: the analysis does not follow a returned
// reference, which is why nothing of the store returns one.
#include <cstddef>
#include <string>
#include <vector>

#include "common/thread_annotations.hpp"
#include "village_store/store_lock.hpp"

namespace tarnholm::village_store {

class Table {
 public:
  std::size_t count() const
#ifndef TARNHOLM_REFUSED
      TARNHOLM_REQUIRES(mutex_)
#endif
  {
    return ids_.size();  // refused
  }

 private:
  StoreMutex mutex_;
  std::vector<std::string> ids_ TARNHOLM_GUARDED_BY(mutex_);
};

}  // namespace tarnholm::village_store
