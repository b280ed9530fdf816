#include "platform/memory.hpp"

#include <sys/mman.h>

namespace tarnholm::platform {

void* reserve_memory(std::size_t bytes) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(region, bytes, MADV_HUGEPAGE);  // advice only: without huge pages it is plain memory
#endif
  return region;
}

void release_memory(void* region, std::size_t bytes) noexcept { munmap(region, bytes); }

}  // namespace tarnholm::platform
