// A memory resource for large documents that live as long as the process (the configuration):
// one reserved region backed by transparent huge pages where the system offers them, carved
// monotonically. Page faults, not parsing, dominate loading a document of many megabytes; huge
// pages take them down by two orders of magnitude. Not thread-safe while being filled; reading
// the finished document from any thread is fine.
#pragma once
#include <boost/json/storage_ptr.hpp>
#include <cstddef>

namespace tarnholm::json {

// An arena reserving `bytes` of address space (touched pages only count as memory); allocations
// beyond it go to the default heap. Falls back to the default heap when nothing can be reserved.
boost::json::storage_ptr make_document_arena(std::size_t bytes);

}  // namespace tarnholm::json
