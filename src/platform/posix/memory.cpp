#include "platform/memory.hpp"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

namespace tarnholm::platform {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;

std::size_t whole_pages(std::size_t bytes) {
  return (bytes + small_page - 1) / small_page * small_page;
}

}  // namespace

// A region of a huge page or more starts on a 2 MiB boundary: the kernel backs only the aligned
// 2 MiB blocks inside a region with huge pages, and faulting the rest page by page would cost
// more than what is written there. Callers reserve more than they write, so the region's last,
// partial block is seldom touched.
void* reserve_memory(std::size_t bytes) {
  const std::size_t size = whole_pages(bytes);
  const std::size_t slack = size >= huge_page ? huge_page : 0;
  void* mapped =
      mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* first = static_cast<unsigned char*>(mapped);
  if (slack > 0) {
    // Keep the aligned part; the rest of the mapping goes back at once.
    const auto address = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t head = (huge_page - address % huge_page) % huge_page;
    if (head > 0) munmap(first, head);
    if (slack > head) munmap(first + head + size, slack - head);
    first += head;
  }
#ifdef MADV_HUGEPAGE
  madvise(first, size, MADV_HUGEPAGE);  // advice only: without huge pages it is plain memory
#endif
  return first;
}

// MAP_POPULATE maps every page in one call (about a tenth of faulting them in one by one here);
// a system that cannot populate still gives plain memory, which faults in as it is touched.
void* take_populated_memory(std::size_t bytes) {
  void* mapped = mmap(nullptr, whole_pages(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

// The kernel splits a huge page cut through, so the tail of the last one takes no memory either.
void shrink_memory(void* region, std::size_t bytes, std::size_t kept) noexcept {
  const std::size_t from = whole_pages(kept);
  const std::size_t to = whole_pages(bytes);
  if (from < to) munmap(static_cast<unsigned char*>(region) + from, to - from);
}

void forget_pages(void* begin, std::size_t bytes) noexcept {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t from = (first + small_page - 1) / small_page * small_page;
  const std::uintptr_t to = (first + bytes) / small_page * small_page;
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool prefault_pages(void* begin, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto first = reinterpret_cast<std::uintptr_t>(begin) / small_page * small_page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(begin) + bytes;
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

void release_memory(void* region, std::size_t bytes) noexcept {
  munmap(region, whole_pages(bytes));
}

void return_free_heap() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace tarnholm::platform
