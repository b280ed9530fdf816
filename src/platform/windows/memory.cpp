#include "platform/memory.hpp"

#include <windows.h>

#include <cstdint>

namespace tarnholm::platform {

// Committed pages are zeroed on first touch and take no physical memory before it. Large pages
// need a privilege players do not have, so none are asked for.
void* reserve_memory(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Windows has no populating allocation for private memory; committed pages fault in on touch.
void* take_populated_memory(std::size_t bytes) { return reserve_memory(bytes); }

// The reservation stays whole until it is released; the pages past `kept` are decommitted.
void shrink_memory(void* region, std::size_t bytes, std::size_t kept) noexcept {
  constexpr std::size_t page = 4096;
  const std::size_t from = (kept + page - 1) / page * page;
  if (from < bytes) VirtualFree(static_cast<char*>(region) + from, bytes - from, MEM_DECOMMIT);
}

// Decommitted pages would fault if touched; reset ones stay readable and are simply not kept.
void forget_pages(void* begin, std::size_t bytes) noexcept {
  constexpr std::uintptr_t page = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t from = (first + page - 1) / page * page;
  const std::uintptr_t to = (first + bytes) / page * page;
  if (from < to) {
    VirtualAlloc(reinterpret_cast<void*>(from), to - from, MEM_RESET, PAGE_READWRITE);
    VirtualUnlock(reinterpret_cast<void*>(from), to - from);
  }
}

// Windows has no call that faults pages in for writing without writing them.
bool prefault_pages(void*, std::size_t) noexcept { return false; }

void release_memory(void* region, std::size_t) noexcept { VirtualFree(region, 0, MEM_RELEASE); }

void return_free_heap() noexcept {}

}  // namespace tarnholm::platform
