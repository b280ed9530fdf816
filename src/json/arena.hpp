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
// The first `prefault` bytes' pages are put in place on another core while the document is made.
boost::json::storage_ptr make_document_arena(std::size_t bytes, std::size_t prefault = 0);

// Memory for a document that lives as long as its village and changes a little with every batch
// (a save). Its parse fills one region taken whole from the system, sized from the text, so a save
// of many entries costs one system call instead of a page fault per page. A block given back is
// kept on a free list of its size and taken again by the next block of that size, so a document
// changed all session long takes no more memory than its largest contents; blocks larger than
// any list's go to the heap. One thread at a time: the document's owner. The handle may go once
// the document is parsed; the storage keeps the pool for as long as the document holds it.
class DocumentPool {
 public:
  explicit DocumentPool(std::size_t text_bytes);
  ~DocumentPool();
  DocumentPool(const DocumentPool&) = delete;
  DocumentPool& operator=(const DocumentPool&) = delete;

  const boost::json::storage_ptr& storage() const noexcept { return storage_; }
  // Gives back the part of the region that the parse left untouched; call it once the document
  // is parsed (it stays as it is).
  void give_back_unused() noexcept;
  // Bytes held for pooled blocks: the region and the heap chunks carved after it.
  std::size_t bytes_held() const noexcept;

  class Blocks;  // the pool itself, defined with the arena's code

 private:
  Blocks* blocks_;  // owned by storage_
  boost::json::storage_ptr storage_;
};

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
