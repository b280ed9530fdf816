// Large regions of memory straight from the system, for arenas that live as long as the
// process. Any thread may call.
#pragma once
#include <cstddef>

namespace tarnholm::platform {

// `bytes` of zeroed read-write memory of which only touched pages take physical memory, backed
// by huge pages where the system offers them; nullptr when the system has none to give.
void* reserve_memory(std::size_t bytes);

// Gives back the end of a region from reserve_memory of `bytes`, keeping its first `kept` bytes;
// from here on the region's size is `kept`.
void shrink_memory(void* region, std::size_t bytes, std::size_t kept) noexcept;

// Gives back a region from reserve_memory with the same size.
void release_memory(void* region, std::size_t bytes) noexcept;

}  // namespace tarnholm::platform
