// A memory resource for large documents that live as long as the process (the configuration):
// one reserved region backed by transparent huge pages where the system offers them, carved
// monotonically. Page faults, not parsing, dominate loading a document of many megabytes; huge
// pages take them down by two orders of magnitude. Not thread-safe while being filled; reading
// the finished document from any thread is fine.
#pragma once
#include <boost/json/storage_ptr.hpp>
#include <cstddef>
#include <memory>

namespace tarnholm::json {

// An arena reserving `bytes` of address space (touched pages only count as memory); allocations
// beyond it go to the default heap. Falls back to the default heap when nothing can be reserved.
boost::json::storage_ptr make_document_arena(std::size_t bytes);

// Memory for short-lived documents that are built again and again (the rollback copy of a save):
// a region kept from one use to the next, carved monotonically, so that a copy of several MB lands
// on pages that are already mapped. An allocation beyond the region goes to the heap, and the
// region grows to cover it on the next use. One user at a time; the caller serialises the uses.
class ReusableArena {
 public:
  ReusableArena();
  ~ReusableArena();

  // A resource carving the kept region from its start; documents made from it must be gone
  // before the next call. Freeing them is free: nothing is given back element by element.
  boost::json::storage_ptr begin_use();

  class Region;  // the memory resource itself, defined with the arena's code

 private:
  std::unique_ptr<Region> region_;
};

}  // namespace tarnholm::json
